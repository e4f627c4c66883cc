// The window as a person first sees it: controls, texts, menu, tab order, font, the prompts,
// and how it ends.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include "window_fixture.h"

namespace {

// Compares a newly made window with literal tables of places, texts, menu rows, tab stops and
// fonts, then drives it through its menu, buttons and closing. File state is read through probe,
// so a test can tell whether leaving the window also closed what was open. Answers to prompts are
// queued before the action that raises them, and the prompts that came up are looked at afterwards
// in their order. The last test uses the real dialogs instead and answers them from a timer,
// because the call blocks while the box is up.
class MainWindowTest : public WindowTest {
protected:
    // A file open with its first line shown; field No1 is set so the line brings no prompt.
    void OpenSomeFile()
    {
        SetField(1, "1", "1");
        Open(WriteFile("in.txt", "A\n"));
        // ASSERT_TRUE returns only from this helper. A calling test still runs on after a failure
        // here, though the failure is recorded.
        ASSERT_TRUE(probe->Input().IsOpen());
    }
};

TEST_F(MainWindowTest, Caption)
{
    EXPECT_EQ(form->windowTitle().toStdString(), "ＫＥＬＶＡＤ");
}

// Looks each control up by object name and checks its class, place and text against one row of the
// table. Geometry is relative to the central widget, so the numbers don't include the menu bar.
TEST_F(MainWindowTest, ControlsWithTheirPlacesAndInitialTexts)
{
    struct Control {
        const char* name;
        const char* className;
        QRect geometry;
        // Null skips the text check, as for StringGrid, which has no single text. An empty string
        // is compared and means the control must start blank.
        const char* text;
    };
    std::vector<Control> controls = {
        {"Button1", "QPushButton", {445, 5, 50, 31}, "ＮＥＸＴ"},
        {"Button3", "QPushButton", {500, 5, 50, 31}, "BACK"},
        {"Button2", "QPushButton", {570, 5, 50, 31}, "ＴＯＰ"},
        {"Button4", "QPushButton", {185, 35, 55, 31}, "SEARCH"},
        {"Button5", "QPushButton", {355, 35, 51, 31}, "SNext"},
        {"OpenFil", "QLineEdit", {90, 5, 220, 20}, "OpenFil"},
        {"SeeEdit", "QLineEdit", {55, 47, 120, 20}, ""},
        {"Edit1", "QLineEdit", {2, 235, 120, 20}, ""},
        {"SaveFil", "QLineEdit", {90, 510, 226, 20}, "SaveFil"},
        {"Memo1", "QPlainTextEdit", {2, 70, 620, 145}, ""},
        {"Memo9", "QPlainTextEdit", {250, 47, 45, 20}, ""},
        {"Memo11", "QPlainTextEdit", {300, 47, 45, 20}, ""},
        {"Memo6", "QPlainTextEdit", {445, 47, 70, 20}, ""},
        {"Memo7", "QPlainTextEdit", {525, 47, 61, 21}, ""},
        {"Memo2", "QPlainTextEdit", {2, 260, 500, 160}, ""},
        {"Memo10", "QPlainTextEdit", {2, 425, 500, 80}, ""},
        {"Memo3", "QPlainTextEdit", {330, 510, 60, 20}, ""},
        {"Memo4", "QPlainTextEdit", {430, 510, 60, 20}, ""},
        {"Memo5", "QPlainTextEdit", {500, 510, 60, 20}, ""},
        {"Memo8", "QPlainTextEdit", {565, 510, 60, 20}, "+"},
        {"StringGrid", "QTableWidget", {505, 220, 116, 220}, nullptr},
        {"Label1", "QLabel", {5, 10, 76, 12}, "読み込みＦＩＬＥ"},
        {"Label2", "QLabel", {5, 30, 70, 12}, "取込みＤＡＴＡ"},
        {"Label9", "QLabel", {250, 30, 77, 12}, "位置　　　　長さ"},
        {"Label5", "QLabel", {2, 55, 48, 12}, "検索文字"},
        {"Label7",
         "QLabel",
         {185, 220, 282, 12},
         "1    2     3     4     5    6     7     8    9     10   11   12"},
        {"Label8", "QLabel", {130, 240, 48, 12}, "結合順位"},
        {"Label6", "QLabel", {570, 495, 36, 12}, "抽出数"},
        {"Label3", "QLabel", {5, 515, 71, 12}, "書き出しＦＩＬＥ"},
        {"Label4", "QLabel", {400, 515, 17, 16}, "～"},
    };
    // Control keeps bare pointers, so the names need storage that outlives the loop below. A
    // string built inside the loop would leave name dangling.
    static const std::string joinNames[12] = {"Edit2",  "Edit3",  "Edit4",  "Edit5",
                                              "Edit6",  "Edit7",  "Edit8",  "Edit9",
                                              "Edit10", "Edit11", "Edit12", "Edit13"};
    // The edits are 20 wide at a step of 25, leaving gaps of 5: Edit2 starts at x 180 and Edit13
    // at 180 + 25 * 11 = 455.
    for (int i = 0; i < 12; ++i)
        controls.push_back({joinNames[i].c_str(), "QLineEdit", {180 + 25 * i, 235, 20, 20}, "0"});

    QWidget* client = form->centralWidget();
    ASSERT_NE(client, nullptr);
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // Only direct children count, so a control moved into a nested container is reported as
        // not found even if it looks the same on screen.
        auto* widget = client->findChild<QWidget*>(c.name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        if (qobject_cast<QLabel*>(widget)) {
            // A label may grow to show its whole text, never shrink.
            EXPECT_EQ(widget->pos(), c.geometry.topLeft());
            EXPECT_EQ(widget->height(), c.geometry.height());
            EXPECT_GE(widget->width(), c.geometry.width());
        } else {
            EXPECT_EQ(widget->geometry(), c.geometry);
        }
        // Nothing may stick out of the window.
        EXPECT_TRUE(client->rect().contains(widget->geometry())) << client->size().width();
        if (!c.text)
            continue;
        // A widget that none of the four casts match leaves this empty, so a new kind of control
        // with a text needs a branch of its own.
        QString text;
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            text = edit->text();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
            text = memo->toPlainText();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        EXPECT_EQ(text.toStdString(), c.text);
    }
    // The members the commands use are these very controls.
    EXPECT_EQ(client->findChild<QWidget*>("Memo8"), form->Memo8);
    // JoinEdits counts from 0 while the names start at Edit2, so index i is Edit(i + 2) and index
    // 11 is Edit13.
    EXPECT_EQ(client->findChild<QWidget*>("Edit13"), form->JoinEdits[11]);
    EXPECT_EQ(client->findChild<QWidget*>("Button3"), form->Button3);
}

// Row 0 and column 0 are ordinary cells that serve as headings, which is why Qt's own headers must
// be hidden. Thirteen rows of 15 and three columns of 35 take 195 by 105 pixels, within the
// control's 220 by 116.
TEST_F(MainWindowTest, GridHoldsItsHeadingsInItsOwnCells)
{
    QTableWidget* grid = form->StringGrid;
    ASSERT_EQ(grid->rowCount(), 13);
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_TRUE(grid->horizontalHeader()->isHidden());
    EXPECT_TRUE(grid->verticalHeader()->isHidden());
    for (int col = 0; col < 3; ++col)
        EXPECT_EQ(grid->columnWidth(col), 35) << col;
    for (int row = 0; row < 13; ++row)
        EXPECT_EQ(grid->rowHeight(row), 15) << row;

    auto text = [&](int row, int col) {
        return grid->item(row, col) ? grid->item(row, col)->text().toStdString() : "<none>";
    };
    EXPECT_EQ(text(0, 0), "文字No");
    EXPECT_EQ(text(0, 1), "位置");
    EXPECT_EQ(text(0, 2), "長さ");
    for (int row = 1; row < 13; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(text(row, 0), "No" + std::to_string(row));
        EXPECT_EQ(text(row, 1), "");
        EXPECT_EQ(text(row, 2), "");
    }
    for (int row = 0; row < 13; ++row)
        for (int col = 0; col < 3; ++col) {
            SCOPED_TRACE(testing::Message() << row << "," << col);
            ASSERT_NE(grid->item(row, col), nullptr);
            const bool editable = grid->item(row, col)->flags() & Qt::ItemIsEditable;
            // Only cells outside both the heading row and the heading column can be edited: (1, 1)
            // can, (0, 1) and (1, 0) can't.
            EXPECT_EQ(editable, row > 0 && col > 0);
        }
}

TEST_F(MainWindowTest, MenuBar)
{
    // The size is asserted before any indexing, here and for the File menu, since a short list
    // would otherwise be read past its end.
    const QList<QAction*> top = form->menuBar()->actions();
    // File and Quiet, then View for what the window shows beyond the commands.
    ASSERT_EQ(top.size(), 3);
    ASSERT_NE(top[2]->menu(), nullptr);
    EXPECT_EQ(top[2]->menu()->objectName().toStdString(), "View1");
    EXPECT_EQ(top[0]->text().toStdString(), "&File");
    ASSERT_NE(top[0]->menu(), nullptr);
    const QList<QAction*> file = top[0]->menu()->actions();
    // Open and Save, Save as rows after it, then the layout items below them.
    ASSERT_EQ(file.size(), 6);
    // Comparing pointers shows that the action other tests trigger is the very row in the menu,
    // not another with the same text.
    EXPECT_EQ(file[0], form->Open1);
    EXPECT_EQ(file[0]->text().toStdString(), "&Open");
    EXPECT_EQ(file[1], form->Save1);
    EXPECT_EQ(file[1]->text().toStdString(), "&Save");
    EXPECT_EQ(file[2], form->SaveRows1);
    EXPECT_TRUE(file[3]->isSeparator());
    EXPECT_EQ(file[4], form->SaveLayout1);
    EXPECT_EQ(file[5], form->OpenLayout1);
    EXPECT_EQ(top[1], form->Quiet1);
    EXPECT_EQ(top[1]->text().toStdString(), "&Quiet");
    // With no submenu, Quiet acts straight from the menu bar.
    EXPECT_EQ(top[1]->menu(), nullptr);
}

TEST_F(MainWindowTest, TabOrder)
{
    const std::vector<std::string> expected = {
        "Button1",    "Button3", "Button2", "SeeEdit", "Memo9",  "Memo11", "Button4", "Button5",
        "StringGrid", "Edit2",   "Edit3",   "Edit4",   "Edit5",  "Edit6",  "Edit7",   "Edit8",
        "Edit9",      "Edit10",  "Edit11",  "Edit12",  "Edit13", "Memo8"};
    // Every control Tab stops at, once round the chain from Button1.
    std::vector<std::string> stops;
    QWidget* w = form->Button1;
    // The focus chain is a ring that ends where it began, so the body must run once before the
    // comparison with Button1. The cap of 100 stops a walk that keeps collecting stops without
    // coming back to it.
    do {
        // The chain also holds widgets Tab passes over. StrongFocus contains the TabFocus bit and
        // is kept; ClickFocus and NoFocus lack it and are dropped.
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled())
            stops.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != form->Button1 && stops.size() < 100);
    EXPECT_EQ(stops, expected);

    // The list type is spelled out because the members are pointers to different widget classes,
    // from which no common type can be deduced.
    for (QWidget* skipped : std::initializer_list<QWidget*>{
             form->OpenFil, form->Edit1, form->SaveFil, form->Memo1, form->Memo6, form->Memo7,
             form->Memo2, form->Memo10, form->Memo3, form->Memo4, form->Memo5}) {
        SCOPED_TRACE(skipped->objectName().toStdString());
        EXPECT_EQ(skipped->focusPolicy(), Qt::ClickFocus);
    }
    // Tab leaves a memo instead of typing a TAB into it.
    EXPECT_TRUE(form->Memo8->tabChangesFocus());
    EXPECT_TRUE(form->Memo9->tabChangesFocus());
}

TEST_F(MainWindowTest, JapaneseGothicFontTwelvePixels)
{
    EXPECT_EQ(form->font().family().toStdString(), "IPAPGothic");
    EXPECT_EQ(form->font().pixelSize(), 12);
    EXPECT_EQ(form->Memo1->font().pixelSize(), 12);
    QFont tilde = form->centralWidget()->findChild<QLabel*>("Label4")->font();
    EXPECT_TRUE(tilde.bold());
    EXPECT_EQ(tilde.pixelSize(), 16);
    // The checks above read the font asked for, which holds even where it isn't installed.
    // QFontInfo below gives the font actually matched, so that check needs the real one.
    if (!QFontDatabase::families().contains("IPAPGothic"))
        GTEST_SKIP() << "font IPAPGothic not installed (fonts-ipafont-gothic)";
    EXPECT_EQ(QFontInfo(form->Memo1->font()).family().toStdString(), "IPAPGothic");
}

TEST_F(MainWindowTest, QuietClosesTheWindowAndTheFiles)
{
    OpenSomeFile();
    ASSERT_TRUE(probe->Output().Open(PathIn("out.txt")));
    probe->Output().Write("kept\n");
    // Without this the isVisible check below would pass for a window that had never been on
    // screen.
    form->show();
    Trigger(form->Quiet1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(probe->Input().IsOpen());
    EXPECT_FALSE(probe->Output().IsOpen());
    // Read after the close, so the written text must have reached the disk by then.
    EXPECT_EQ(ReadFile(PathIn("out.txt")), "kept\n");
}

TEST_F(MainWindowTest, QuietWithNothingOpenAsksNothing)
{
    form->show();
    Trigger(form->Quiet1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompts.empty());
}

TEST_F(MainWindowTest, CloseBoxClosesTheFilesToo)
{
    OpenSomeFile();
    ASSERT_TRUE(probe->Output().Open(PathIn("out.txt")));
    probe->Output().Write("kept\n");
    form->show();
    // Goes through the window's close event rather than the Quiet command; true means the close
    // was accepted.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(probe->Input().IsOpen());
    EXPECT_FALSE(probe->Output().IsOpen());
    EXPECT_EQ(ReadFile(PathIn("out.txt")), "kept\n");
}

TEST_F(MainWindowTest, ConversionErrorShowsAnErrorBoxAndTheWindowGoesOn)
{
    const std::string path = WriteFile("in.txt", "ABC\nDEF\n");
    // The length "x2" isn't a number, so the conversion fails once the first line is read.
    SetField(1, "1", "x2");
    ExpectOpenChoice(path);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    // Queued third because the error comes after the file is chosen and the reading confirmed. The
    // choice isn't counted in prompts, so the error is prompts[1].
    ExpectConversionError();
    Trigger(form->Open1);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[1].first.find("x2"), std::string::npos) << prompts[1].first;
    EXPECT_EQ(prompts[1].second, "ＫＥＬＶＡＤ");
    // The line is shown even though its field couldn't be cut out.
    EXPECT_EQ(Shown(form->Memo1), "ABC");

    // Position 1 with length 2 takes "DE" from "DEF", which shows that the next line is read
    // normally once the field is mended.
    SetField(1, "1", "2");
    Click(form->Button1);
    EXPECT_EQ(Shown(form->Memo1), "DEF");
    EXPECT_EQ(Shown(form->Memo2), "DE");
    // Still two, so the second line brought no further prompt.
    EXPECT_EQ(prompts.size(), 2u);
}

// The program's own prompt: a message box titled with the caption, with the buttons asked for.
TEST_F(MainWindowTest, PromptIsAMessageBox)
{
    const Dialogs real = app::MainWindow::QtDialogs(form.get());
    struct Case {
        Buttons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::StandardButtons shown;
        int answer;
    } cases[] = {
        {Buttons::YesNo, QMessageBox::Yes, QMessageBox::Yes | QMessageBox::No, kIdYes},
        {Buttons::YesNo, QMessageBox::No, QMessageBox::Yes | QMessageBox::No, kIdNo},
        {Buttons::Ok, QMessageBox::Ok, QMessageBox::Ok, kIdOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.press));
        QString title, text;
        QMessageBox::StandardButtons shown;
        // The prompt runs its own event loop until it is answered, so the timer is set first and
        // fires inside that loop. The locals captured by reference are still alive then.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box";
                return;
            }
            title = box->windowTitle();
            text = box->text();
            shown = box->standardButtons();
            // The click ends the prompt, so the title, text and buttons are copied before it.
            box->button(c.press)->click();
        });
        // This call must come before the checks below, since the timer fills in their values while
        // it runs.
        EXPECT_EQ(real.prompt("選択したfileを読込みます", "FILE選択", c.buttons), c.answer);
        EXPECT_EQ(title.toStdString(), "FILE選択");
        EXPECT_EQ(text.toStdString(), "選択したfileを読込みます");
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
