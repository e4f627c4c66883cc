// The window as a person at the keyboard meets it: the grid's keys, the shortcuts, the
// one-line memos, the rank caption, Qt's own texts in Japanese and where the dialogs start.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>

#include "app/translation.h"
#include "window_fixture.h"

namespace {

class KeysTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        form->show();
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(form->isActiveWindow());
    }

    // Keys go where a person's would: to the widget that has the focus.
    static QWidget* Focus() { return QApplication::focusWidget(); }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Focus(), key, modifiers);
    }
    static void Type(const char* text) { QTest::keyClicks(Focus(), text); }

    std::string CellText(int row, int col) const
    {
        return form->StringGrid->item(row, col)->text().toStdString();
    }
    void FocusCell(int row, int col)
    {
        form->StringGrid->setFocus();
        form->StringGrid->setCurrentCell(row, col);
    }
    std::pair<int, int> Current() const
    {
        return {form->StringGrid->currentRow(), form->StringGrid->currentColumn()};
    }
};

TEST_F(KeysTest, TypingWithTabFillsTheGridRowByRow)
{
    FocusCell(3, 1);
    Type("5");
    Key(Qt::Key_Tab);
    Type("6");
    Key(Qt::Key_Tab);
    Type("7");
    Key(Qt::Key_Tab);
    Type("8");
    EXPECT_EQ(CellText(3, 1), "5");
    EXPECT_EQ(CellText(3, 2), "6");
    EXPECT_EQ(CellText(4, 1), "7");
    EXPECT_EQ(CellText(4, 2), "8");
    for (int row = 0; row < 13; ++row)
        EXPECT_EQ(CellText(row, 0), row == 0 ? "文字No" : "No" + std::to_string(row));
    EXPECT_EQ(form->Cell(1, 5), "");

    // Shift+Tab goes back the same way, and a typed value replaces the cell's.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Current(), std::make_pair(3, 2));
    Type("9");
    Key(Qt::Key_Return);
    EXPECT_EQ(CellText(3, 2), "9");
    EXPECT_EQ(Current(), std::make_pair(4, 2));  // Return commits and moves down
}

TEST_F(KeysTest, TabLeavesTheGridAtItsEndsAndCtrlTabAnywhere)
{
    struct Case {
        const char* name;
        int row, col;
        bool typing;  // a cell being typed into when the key comes
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* lands;
    } cases[] = {
        {"Tab after No12's length", 12, 2, false, Qt::Key_Tab, Qt::NoModifier, form->JoinEdits[0]},
        {"typed, then Tab", 12, 2, true, Qt::Key_Tab, Qt::NoModifier, form->JoinEdits[0]},
        {"Shift+Tab before No1's position", 1, 1, false, Qt::Key_Backtab, Qt::ShiftModifier,
         form->Button5},
        {"Ctrl+Tab from the middle", 6, 1, false, Qt::Key_Tab, Qt::ControlModifier,
         form->JoinEdits[0]},
        {"typed, then Ctrl+Tab", 6, 1, true, Qt::Key_Tab, Qt::ControlModifier, form->JoinEdits[0]},
        {"Ctrl+Shift+Tab", 6, 2, false, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier,
         form->Button5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusCell(c.row, c.col);
        if (c.typing)
            Type("4");
        Key(c.key, c.modifiers);
        EXPECT_EQ(Focus(), c.lands) << (Focus() ? Focus()->objectName().toStdString() : "none");
        EXPECT_EQ(CellText(c.row, c.col), c.typing ? "4" : "");
        form->StringGrid->item(c.row, c.col)->setText("");
    }
}

TEST_F(KeysTest, HeadingCellsTakeNeitherFocusNorText)
{
    QTableWidget* grid = form->StringGrid;
    FocusCell(2, 1);
    // Clicks on the heading row leave the current cell where it was.
    for (const auto& [row, col] : {std::pair{0, 0}, {0, 1}}) {
        const QRect cell = grid->visualItemRect(grid->item(row, col));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(Current(), std::make_pair(2, 1)) << row << "," << col;
    }
    // A click on a field's heading makes its 位置 cell current, and typing goes there; the
    // heading keeps its text.
    Type("3");  // typing into No2's 位置 when the heading is clicked
    const QRect no5 = grid->visualItemRect(grid->item(5, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, no5.center());
    EXPECT_EQ(Current(), std::make_pair(5, 1));
    Type("7");
    EXPECT_EQ(CellText(2, 1), "3");
    EXPECT_EQ(CellText(5, 1), "7");
    EXPECT_EQ(CellText(5, 0), "No5");
    grid->item(2, 1)->setText("");
    grid->item(5, 1)->setText("");
    FocusCell(2, 1);
    // The arrow keys pass them by.
    Key(Qt::Key_Left);
    EXPECT_EQ(Current(), std::make_pair(2, 1));
    FocusCell(1, 2);
    Key(Qt::Key_Up);
    Key(Qt::Key_Home);
    Type("3");
    EXPECT_EQ(Current().first, 1);
    EXPECT_GE(Current().second, 1);
    EXPECT_EQ(CellText(0, 0), "文字No");
    EXPECT_EQ(CellText(0, 1), "位置");
    EXPECT_EQ(CellText(1, 0), "No1");
}

TEST_F(KeysTest, DeleteAndBackspaceClearTheCell)
{
    SetField(2, "12", "34");
    SetField(3, "56", "78");
    FocusCell(2, 1);
    Key(Qt::Key_Delete);
    EXPECT_EQ(CellText(2, 1), "");
    EXPECT_EQ(CellText(2, 2), "34");
    form->StringGrid->setCurrentCell(3, 2);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(CellText(3, 2), "");
    EXPECT_EQ(CellText(3, 1), "56");
    // A range goes at once; the headings in it stay.
    form->StringGrid->setRangeSelected({2, 0, 3, 2}, true);
    Key(Qt::Key_Delete);
    EXPECT_EQ(CellText(3, 1), "");
    EXPECT_EQ(CellText(2, 2), "");
    EXPECT_EQ(CellText(2, 0), "No2");
}

TEST_F(KeysTest, ShortcutsRunTheCommandsAndShowInTheMenu)
{
    EXPECT_EQ(form->Open1->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(form->Save1->shortcut(), QKeySequence("Ctrl+S"));

    const std::string in = WriteFile("in.txt", "L1 AB\nL2\nL3 AB\n");
    SetField(1, "1", "2");
    SetRanks({"1"});
    form->Button1->setFocus();
    ExpectOpenChoice(in);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    Key(Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Shown(form->Memo1), "L1 AB");

    // Return on a focused button presses it.
    Key(Qt::Key_Return);
    EXPECT_EQ(Shown(form->Memo1), "L2");
    form->Button2->setFocus();
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Shown(form->Memo1), "L1 AB");

    // Return in 検索文字 searches from the top; F3 goes on from the hit.
    form->SeeEdit->setFocus();
    Type("AB");
    ExpectPrompt("検索文字の位置長さは無視されます。", "検索文字", kIdYes);
    Key(Qt::Key_Return);
    EXPECT_EQ(Shown(form->Memo6), "1");
    Key(Qt::Key_F3);
    EXPECT_EQ(Shown(form->Memo6), "3");
    ExpectPrompt("最後のデータに到達しました。", "データ最終");
    Key(Qt::Key_F3);

    ExpectPrompt("すべてのデータを書き出します", "書き出し確認", kIdNo);
    Key(Qt::Key_S, Qt::ControlModifier);
}

TEST_F(KeysTest, AltQStillQuits)
{
    form->SeeEdit->setFocus();
    Key(Qt::Key_Q, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
}

class OneLineMemoTest : public WindowTest {
protected:
    std::vector<QPlainTextEdit*> OneLiners() const
    {
        return {form->Memo6, form->Memo7, form->Memo9, form->Memo11,
                form->Memo3, form->Memo4, form->Memo5, form->Memo8};
    }
    static QWidget* Mark(QPlainTextEdit* memo)
    {
        return memo->findChild<QWidget*>("LineBreakMark", Qt::FindDirectChildrenOnly);
    }
};

TEST_F(OneLineMemoTest, NumbersNeverWrapAndShowWhole)
{
    for (QPlainTextEdit* memo : OneLiners())
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap) << memo->objectName().toStdString();
    for (QPlainTextEdit* memo : {form->Memo1, form->Memo2, form->Memo10})
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    form->show();
    struct Case {
        form::Control control;
        QPlainTextEdit* memo;
        const char* number;
    } cases[] = {
        {form::Control::Memo4, form->Memo4, "55040002"},
        {form::Control::Memo3, form->Memo3, "55040002"},
        {form::Control::Memo5, form->Memo5, "55040002"},
        {form::Control::Memo6, form->Memo6, "2147483647"},
        {form::Control::Memo7, form->Memo7, "2549"},
        {form::Control::Memo9, form->Memo9, "2549"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        form->SetText(c.control, c.number);
        const QTextLayout* layout = c.memo->document()->firstBlock().layout();
        ASSERT_EQ(layout->lineCount(), 1);
        const qreal room = c.memo->viewport()->width() - 2 * c.memo->document()->documentMargin();
        EXPECT_LE(layout->lineAt(0).naturalTextWidth(), room);
        EXPECT_GE(c.memo->font().pixelSize(), 9);
    }
}

TEST_F(OneLineMemoTest, EnterKeepsTheFirstLineInViewAndMarksTheSecond)
{
    form->show();
    for (QPlainTextEdit* memo : {form->Memo9, form->Memo11, form->Memo8}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        ASSERT_NE(Mark(memo), nullptr);
        EXPECT_FALSE(Mark(memo)->isVisible());
        QTest::keyClicks(memo, "12");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "3");
        EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(Mark(memo)->isVisible());
        QTest::keyClick(memo, Qt::Key_Backspace);
        QTest::keyClick(memo, Qt::Key_Backspace);
        EXPECT_FALSE(Mark(memo)->isVisible());
    }
    // The line break is part of the text the commands read.
    form->Memo9->setPlainText("");
    QTest::keyClicks(form->Memo9, "5");
    QTest::keyClick(form->Memo9, Qt::Key_Return);
    EXPECT_EQ(form->Text(form::Control::Memo9), "5\r\n");
}

TEST_F(OneLineMemoTest, Memo1ShowsAScrollBarWhenItsTextIsTallerThanIt)
{
    form->show();
    SetField(1, "1", "1");
    Open(WriteFile("in.txt", "short\n" + std::string(2549, 'x') + "\nshort\n"));
    // The scroll area lays out its bars on a posted request.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(form->Memo1->verticalScrollBar()->isVisible());
    Click(form->Button1);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(form->Memo1->verticalScrollBar()->isVisible());
    Click(form->Button1);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(form->Memo1->verticalScrollBar()->isVisible());
}

// Where a label draws ink, as runs of columns with ink in them.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, QRect area, int gap)
{
    std::vector<std::pair<int, int>> runs;
    const QRgb paper = image.pixel(area.left(), area.top());
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false;
        for (int y = area.top(); y <= area.bottom() && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < qGray(paper) - 60;
        if (!ink)
            continue;
        if (!runs.empty() && x - runs.back().second <= gap)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

TEST_F(OneLineMemoTest, EachRankNumberStandsOverItsEdit)
{
    form->show();
    auto* label = form->centralWidget()->findChild<QLabel*>("Label7");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(),
              "1    2     3     4     5    6     7     8    9     10   11   12");
    const QImage image = label->grab().toImage();
    const auto runs = InkRuns(image, image.rect(), 5);  // the digits of 10 make one run
    ASSERT_EQ(runs.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i + 1);
        const QRect edit = form->JoinEdits[i]->geometry().translated(-label->x(), 0);
        const int middle = (runs[i].first + runs[i].second) / 2;
        EXPECT_NEAR(middle, edit.center().x(), 2);
    }
}

TEST_F(OneLineMemoTest, HeadingCellsShowTheirWholeText)
{
    form->show();
    QTableWidget* grid = form->StringGrid;
    const QImage image = grid->viewport()->grab().toImage();
    // One run of ink for each character: 文 字 N o, 位 置, 長 さ.
    const std::size_t glyphs[] = {4, 2, 2};
    for (int col = 0; col < 3; ++col) {
        SCOPED_TRACE(col);
        const QRect cell = grid->visualItemRect(grid->item(0, col));
        const auto runs = InkRuns(image, cell.adjusted(0, 1, -1, -1), 1);
        ASSERT_EQ(runs.size(), glyphs[col]);
        EXPECT_LT(runs.back().second, cell.right() - 1);
    }
}

// Qt's own texts follow the locale: under Japanese the prompt's buttons read はい and いいえ,
// and Y and N still answer.
TEST_F(WindowTest, QtTextsInJapanese)
{
    QTranslator* translator = app::LoadQtTranslation(QLocale(QLocale::Japanese, QLocale::Japan));
    if (!translator)
        GTEST_SKIP() << "no Japanese translation of Qt (qt6-translations-l10n)";
    const Dialogs real = app::MainWindow::QtDialogs(form.get());
    struct Case {
        Buttons buttons;
        Qt::Key key;
        int answer;
        std::vector<std::string> texts;
    } cases[] = {
        {Buttons::YesNo, Qt::Key_Y, kIdYes, {"はい(&Y)", "いいえ(&N)"}},
        {Buttons::YesNo, Qt::Key_N, kIdNo, {"はい(&Y)", "いいえ(&N)"}},
        {Buttons::Ok, Qt::Key_Return, kIdOk, {"OK"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box";
                return;
            }
            for (QAbstractButton* button : box->buttons())
                texts.push_back(button->text().toStdString());
            std::sort(texts.begin(), texts.end());
            QTest::keyClick(box, c.key);
        });
        EXPECT_EQ(real.prompt("選択したfileを読込みます", "FILE選択", c.buttons), c.answer);
        std::vector<std::string> expected = c.texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// The desktop's theme may give menus a font of their own (as it does under Japanese); the
// menu bar and its menus use the window's all the same.
TEST(MenuFontTest, MenusUseTheWindowsFont)
{
    const QFont themed("DejaVu Serif", 15);
    QApplication::setFont(themed, "QMenu");
    QApplication::setFont(themed, "QMenuBar");
    app::MainWindow window;
    const QFont font = window.font();
    const auto same = [&font](const QWidget& w) {
        return w.font().family() == font.family() && w.font().pixelSize() == font.pixelSize();
    };
    EXPECT_TRUE(same(*window.menuBar())) << window.menuBar()->font().toString().toStdString();
    const QList<QMenu*> menus = window.menuBar()->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    for (const QMenu* menu : menus)
        EXPECT_TRUE(same(*menu)) << menu->title().toStdString() << ": "
                                 << menu->font().toString().toStdString();
    QApplication::setFont(QApplication::font(), "QMenu");
    QApplication::setFont(QApplication::font(), "QMenuBar");
}

// The open dialog starts at home and the save dialog beside the file being read; then each
// starts where it was left, chosen or cancelled.
TEST_F(WindowTest, DialogsStartWhereTheyWereLastLeft)
{
    const QString data = QString::fromStdString(PathIn("data"));
    const QString out = QString::fromStdString(PathIn("out"));
    const QString other = QString::fromStdString(PathIn("other"));
    for (const QString& folder : {data, out, other})
        ASSERT_TRUE(QDir().mkpath(folder));
    std::string input = (data + "/in.txt").toStdString();
    const Dialogs real = app::MainWindow::QtDialogs(form.get(), [&input] { return input; });

    // Shows the dialog, notes where it started, and chooses `file` (cancels when empty) after
    // moving to `move` when given.
    auto run = [&](bool save, const QString& file, const QString& move = {}) {
        QString started;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            started = dialog->directory().absolutePath();
            if (!move.isEmpty())
                dialog->setDirectory(move);
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        const std::optional<std::string> chosen =
            save ? real.chooseSaveFile() : real.chooseOpenFile();
        EXPECT_EQ(chosen.has_value(), !file.isEmpty());
        return started;
    };
    WriteFile("data/in.txt", "A\n");
    EXPECT_EQ(run(false, data + "/in.txt"), QDir::homePath());
    EXPECT_EQ(run(false, {}), data);
    EXPECT_EQ(run(true, out + "/x.txt"), data);
    EXPECT_EQ(run(true, {}, other), out);
    EXPECT_EQ(run(true, {}), other);
    EXPECT_EQ(run(false, {}), data);
}

// The layout dialogs start beside the file being read, then where a layout was last opened or
// saved, by either of them; a cancel moves nothing.
TEST_F(WindowTest, LayoutDialogsStartWhereALayoutWasLast)
{
    const QString data = QString::fromStdString(PathIn("data"));
    const QString kept = QString::fromStdString(PathIn("kept"));
    const QString other = QString::fromStdString(PathIn("other"));
    for (const QString& folder : {data, kept, other})
        ASSERT_TRUE(QDir().mkpath(folder));
    std::string input;
    const Dialogs real = app::MainWindow::QtDialogs(form.get(), [&input] { return input; });

    // Shows the dialog, notes where it started, moves to `move` when given, and chooses `file`
    // (cancels when empty).
    auto run = [&](bool save, const QString& file, const QString& move = {}) {
        QString started;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog";
                return;
            }
            started = dialog->directory().absolutePath();
            if (!move.isEmpty())
                dialog->setDirectory(move);
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        const std::optional<std::string> chosen =
            save ? real.chooseLayoutToSave() : real.chooseLayoutToOpen();
        EXPECT_EQ(chosen.has_value(), !file.isEmpty());
        return started;
    };
    EXPECT_EQ(run(true, {}), QDir::homePath());  // nothing read yet
    input = (data + "/in.txt").toStdString();
    EXPECT_EQ(run(false, {}, other), data);
    EXPECT_EQ(run(true, kept + "/a.json"), data);
    EXPECT_EQ(run(false, {}, other), kept);
    WriteFile("other/b.json", "{}");
    EXPECT_EQ(run(false, other + "/b.json"), kept);
    EXPECT_EQ(run(true, {}), other);
}

}  // namespace
