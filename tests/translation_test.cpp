// The window's own texts in the locale's language, with the locale's digit grouping; the texts
// of the specified window the same in every locale.
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/busy.h"
#include "app/field_tools.h"
#include "app/go_to_line_dialog.h"
#include "app/rows_dialog.h"
#include "app/translation.h"
#include "app/window.h"
#include "window_fixture.h"

namespace {

// Everything the specified window says: caption, labels, buttons, edits and memos as they
// start, the File menu and Quiet, the grid's headings.
std::vector<std::string> SpecifiedTexts(app::MainWindow& window)
{
    // Labels, buttons and edits carry their object name in front of the text, so a mismatch
    // between two lists tells which control differs. Searching from the central widget keeps the
    // menu bar's own widgets out; the File menu texts are added by hand below.
    std::vector<std::string> texts{window.windowTitle().toStdString()};
    QWidget* client = window.centralWidget();
    for (const QLabel* label : client->findChildren<QLabel*>())
        texts.push_back(label->objectName().toStdString() + " " + label->text().toStdString());
    for (const QPushButton* button : client->findChildren<QPushButton*>())
        texts.push_back(button->objectName().toStdString() + " " + button->text().toStdString());
    for (const QLineEdit* edit : client->findChildren<QLineEdit*>())
        texts.push_back(edit->objectName().toStdString() + " " + edit->text().toStdString());
    texts.push_back(window.Memo8->toPlainText().toStdString());
    texts.push_back(window.menuBar()->findChild<QMenu*>("FILE1")->title().toStdString());
    for (const QAction* action : {window.Open1, window.Save1, window.Quiet1})
        texts.push_back(action->text().toStdString());
    // Column 0 is read from row 0 down, then row 0 from column 1 on, so the corner cell is taken
    // once.
    for (int i = 0; i < window.StringGrid->rowCount(); ++i)
        texts.push_back(window.StringGrid->item(i, 0)->text().toStdString());
    for (int i = 1; i < window.StringGrid->columnCount(); ++i)
        texts.push_back(window.StringGrid->item(0, i)->text().toStdString());
    return texts;
}

// The title and the filters of Qt's dialog for a layout to open, cancelled.
std::string LayoutDialog(QWidget& owner)
{
    // Stays in the result if no file dialog was the active modal widget when the timer fired, so
    // the caller's comparison fails with a readable text.
    std::string seen = "no dialog";
    // Queued before the call below because that call blocks in the dialog's own event loop; the
    // zero timer fires inside that loop, when the dialog is already up.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = dialog->windowTitle().toStdString() + ": " +
               dialog->nameFilters().join(" | ").toStdString();
        // Rejecting ends the dialog's loop and makes the call below return nullopt, the cancel it
        // expects.
        dialog->reject();
    });
    EXPECT_EQ(app::ChooseLayoutFile(&owner, false, QDir::tempPath()), std::nullopt);
    return seen;
}

TEST(TranslationTest, OwnTextsFollowTheLocaleAndTheSpecifiedOnesDoNot)
{
    // Both cases feed the same numbers: 318767104 of 2585000000 is 12.33%, shown as 12%; 1631.0e6
    // bytes a second is 1631.0 MB/s, with a million bytes to the MB; 12.34 s shows as 12.3. The C
    // locale leaves digits ungrouped, ja_JP groups them by threes. The percent sign in the path
    // must come through the text's formatting unchanged.
    struct Case {
        bool japanese;
        const char* progress;
        const char* summary;
        const char* view;
        const char* goToLine;
        const char* saveLayout;
        const char* rowsTitle;
        const char* layoutDialog;  // title: filters
    } cases[] = {
        {false, "318767104 of 2585000000 bytes (12%), 1631.0 MB/s",
         "55000000 records, 2585000000 bytes written to /data/out 100%.txt in 12.3 s", "&View",
         "Go to line…", "Save &layout…", "Save as CSV/TSV",
         "Open layout: KELVAD layouts (*.json) | All files (*)"},
        {true, "2,585,000,000 バイト中 318,767,104 バイト（12%）、1,631.0 MB/s",
         "55,000,000 件、2,585,000,000 バイトを /data/out 100%.txt に書き出しました（12.3 秒）",
         "表示(&V)", "行へ移動…", "レイアウトの保存(&L)…", "CSV/TSV で書き出し",
         "レイアウトを開く: KELVAD のレイアウト (*.json) | すべてのファイル (*)"},
    };
    // Filled by the first case, under C, and compared with by the second, under ja_JP; the order
    // of the cases decides which one is the reference.
    std::vector<std::string> specified;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.japanese ? "ja_JP" : "C");
        // Declared before the window, so it is destroyed after it: the translation stays in place
        // for the window's whole life and is gone before the next case.
        std::optional<JapaneseTexts> japanese;
        if (c.japanese)
            japanese.emplace();
        EXPECT_EQ(app::ProgressText(318767104, 2585000000, 1631.0e6).toStdString(), c.progress);
        EXPECT_EQ(
            app::ExportSummary(55000000, 2585000000, "/data/out 100%.txt", 12.34).toStdString(),
            c.summary);

        // Made once the translation is loaded, since the menus and titles take their language as
        // the window is built.
        app::MainWindow window;
        EXPECT_EQ(window.menuBar()->findChild<QMenu*>("View1")->title().toStdString(), c.view);
        EXPECT_EQ(window.GoToLine1->text().toStdString(), c.goToLine);
        EXPECT_EQ(window.SaveLayout1->text().toStdString(), c.saveLayout);
        EXPECT_EQ(app::RowsDialog(&window, {}).windowTitle().toStdString(), c.rowsTitle);
        EXPECT_EQ(LayoutDialog(window), c.layoutDialog);

        if (specified.empty())
            specified = SpecifiedTexts(window);
        else
            EXPECT_EQ(SpecifiedTexts(window), specified);
    }
    // Two empty lists would also compare equal; this makes sure the widget searches really found
    // the controls.
    EXPECT_GT(specified.size(), 40u);
}

// English is the source language: there is nothing to load for it, nor for C.
// The window's own dialogs take its font, as its menus do: a dialog does not inherit it, and
// under ja_JP the system's fallback font is another one.
TEST(TranslationTest, OwnDialogsTakeTheWindowsFont)
{
    app::MainWindow window;
    const QString family = window.font().family();
    std::vector<std::string> seen;
    // Call this before each blocking dialog. The timer fires in that dialog's loop, notes its name
    // and font, and closes it, which the caller sees as a cancel (nullopt). A dialog that did not
    // come up leaves a gap in `seen`.
    auto look = [&] {
        QTimer::singleShot(0, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                seen.push_back(dialog->objectName().toStdString() + " " +
                               dialog->font().family().toStdString());
                dialog->close();
            }
        });
    };
    look();
    EXPECT_EQ(app::AskLineNumber(&window), std::nullopt);
    look();
    EXPECT_EQ(app::AskProposal(&window, indexing::Proposal{}, 12), std::nullopt);
    look();
    EXPECT_EQ(app::AskNames(&window, app::FieldNames{}, 0), std::nullopt);
    // Built but not run, so its name and font can be read directly, with no timer.
    app::RowsDialog rows(&window, exporting::RowFormat{});
    seen.push_back(rows.objectName().toStdString() + " " + rows.font().family().toStdString());
    const std::string f = family.toStdString();
    // The entries stand in the order of the calls above, so a missing, extra or misplaced dialog
    // fails as surely as a wrong font.
    EXPECT_EQ(seen, (std::vector<std::string>{"GoToLineDialog " + f, "ProposalDialog " + f,
                                              "NamesDialog " + f, "RowsDialog " + f}));
}

// A null result means there is no translator to keep or remove, not that loading failed; for
// ja_JP, JapaneseTexts expects the opposite.
TEST(TranslationTest, OnlyJapaneseIsLoaded)
{
    EXPECT_EQ(app::LoadOwnTranslation(QLocale(QLocale::English, QLocale::UnitedStates)), nullptr);
    EXPECT_EQ(app::LoadOwnTranslation(QLocale::c()), nullptr);
}

}  // namespace
