// Every command once through the real window, offscreen: what the adapter adds to the core
// (CP932 in and out of the widgets, a memo's line breaks, paths through the dialog layer, the
// busy cursor, the dispatcher's error box, the save dialog's filters). The command logic
// itself is tested on the scripted user interface (command_tests).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QTest>

#include "window_fixture.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr const char* kIgnored = "検索文字の位置長さは無視されます。";
constexpr const char* kNoMatch = "該当データはありません";
constexpr const char* kLast = "最後のデータに到達しました。";
constexpr const char* kAll = "すべてのデータを書き出します";
constexpr const char* kConfirm = "選択したfileで書き出します";
constexpr const char* kDone = "File出力完了。";
constexpr const char* kBadCount = "正しい書き込み数をいれてください。";

std::uint64_t Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

class CommandsWindowTest : public WindowTest {
protected:
    void Next() { Click(form->Button1); }
    void Top() { Click(form->Button2); }
    void Back() { Click(form->Button3); }
    void ExpectCursorRestored()
    {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left on";
    }
    // The current line, its number and its length, as the window shows them.
    std::string Screen() const
    {
        return Shown(form->Memo1) + "|" + Shown(form->Memo6) + "|" + Shown(form->Memo7);
    }
    static std::uint64_t Checksum(const std::string& path) { return Fnv1a(ReadFile(path)); }
    void SetCount(const std::string& count) { SetMemo(form->Memo8, count); }

    // File > Save with "+" to `out`, which is new, the search text being `text` (UTF-8).
    void SaveAll(const std::string& text, const std::string& out)
    {
        SetCount("+");
        form->SeeEdit->setText(QString::fromStdString(text));
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
        ExpectPrompt(kDone, "書き出し");
        Trigger(form->Save1);
        ExpectCursorRestored();
    }
};

using BrowseWindowTest = CommandsWindowTest;
using ExtractWindowTest = CommandsWindowTest;
using SearchWindowTest = CommandsWindowTest;
using ExportWindowTest = CommandsWindowTest;
using HostileWindowTest = CommandsWindowTest;

// The line is decoded from CP932 for the screen, a lone CR shows as a line break, and a path in
// UTF-8 shows as its characters.
TEST_F(BrowseWindowTest, OpenNextBackTopThroughTheWindow)
{
    SetField(1, "1", "1");
    const std::string in = WriteFile("データ.txt", "\x82\xA0\x82\xA2\x82\xA4\r\n"  // あいう
                                                   "A\rB\r\r\n"
                                                   "A\x82\n"  // a cut double-byte character
                                                   "XY");
    Open(in);
    EXPECT_EQ(Shown(form->OpenFil), in);
    EXPECT_EQ(probe->InputPath(), in);
    EXPECT_EQ(Screen(), "あいう|1|6");
    EXPECT_EQ(Shown(form->Memo2), "\uFFFD");
    Next();
    EXPECT_EQ(Screen(), "A\nB\n|2|4");
    Next();
    EXPECT_EQ(Screen(), "A\uFFFD|3|2");
    Next();
    EXPECT_EQ(Screen(), "XY|4|2");
    Back();  // the estimate falls inside line 3, so line 4 shows again, numbered 3
    EXPECT_EQ(Screen(), "XY|3|2");
    Top();
    EXPECT_EQ(Screen(), "あいう|1|6");
    EXPECT_EQ(prompts.size(), 1u);  // the confirmation only
}

// A command started while a cell is still being typed into reads what the cell shows.
TEST_F(ExtractWindowTest, CellBeingTypedIntoIsReadAsTyped)
{
    form->show();
    SetField(1, "1", "2");
    SetRanks({"1"});
    Open(WriteFile("in.txt", "ABCDEF\nGHIJKL\n"));
    QTableWidgetItem* length = form->StringGrid->item(1, 2);
    form->StringGrid->setCurrentItem(length);
    form->StringGrid->editItem(length);
    auto* editor = form->StringGrid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "4");
    EXPECT_EQ(length->text(), "4");
    Click(form->Button1);
    EXPECT_EQ(Shown(form->Memo10), "GHIJ");
}

// Fields that split double-byte characters show each piece decoded on its own; the search text
// goes into Edit1 and back out unchanged; an emptied rank edit shows 0.
TEST_F(ExtractWindowTest, DoubleByteFieldsAndTheSearchTextThroughTheWidgets)
{
    SetField(1, "1", "3");
    SetField(2, "2", "2");
    SetField(3, "4", "1");
    SetRanks({"1", "2", "3", ""});
    form->SeeEdit->setText("検索");
    Open(WriteFile("in.txt", "\x82\xA0\x82\xA2\n"));  // あい
    EXPECT_EQ(Shown(form->Memo2), "あ\uFFFD\n\uFFFD\uFFFD\n\uFF62");
    EXPECT_EQ(Shown(form->Memo10), "あ\uFFFD\t\uFFFD\uFFFD\t\uFF62");
    EXPECT_EQ(Shown(form->Edit1), "検索");
    EXPECT_EQ(Shown(form->JoinEdits[3]), "0");
}

// Typed Japanese is searched for as its CP932 bytes; a line break typed into the position memo
// is part of its text; the busy cursor is gone after every scan.
TEST_F(SearchWindowTest, SearchAndSNextThroughTheWindow)
{
    SetField(1, "1", "10");
    // データ is 83 66 81 5B 83 5E; タ's trail byte is '^'.
    Open(WriteFile("in.txt", "xx\n\x83\x66\x81\x5b\nx\x83\x66\x81\x5b\x83\x5e\n^\n"));
    SetMemo(form->Memo9, "12\n");  // four bytes with CR LF, not all digits
    SetMemo(form->Memo11, "2");
    form->SeeEdit->setText("データ");
    ExpectPrompt(kIgnored, "検索文字", kIdYes);
    Click(form->Button4);
    ExpectCursorRestored();
    EXPECT_FALSE(probe->PositionalSearch());
    EXPECT_EQ(Shown(form->Memo6), "3");
    EXPECT_EQ(Shown(form->Memo1), "xデータ");
    form->SeeEdit->setText("^");
    Click(form->Button5);
    ExpectCursorRestored();
    EXPECT_EQ(Shown(form->Memo6), "4");
    ExpectPrompt(kLast, "データ最終");
    Click(form->Button5);
    ExpectCursorRestored();

    SetMemo(form->Memo9, "2");
    SetMemo(form->Memo11, "4");
    form->SeeEdit->setText("データ");
    ExpectPrompt(kNoMatch, "データ無し");  // at 2 only five bytes remain
    Click(form->Button4);
    ExpectCursorRestored();
    EXPECT_TRUE(probe->PositionalSearch());
    EXPECT_EQ(probe->SearchLen(), 4);
}

// Write counts typed with a full-width digit or a line break are refused; the output path in
// UTF-8 shows as its characters; the typed search text filters by its CP932 bytes.
TEST_F(ExportWindowTest, SaveThroughTheWindow)
{
    SetField(1, "1", "3");
    SetField(2, "5", "2");
    SetRanks({"2", "1"});
    // デ is 83 66; field No2 of the second line splits it.
    Open(WriteFile("in.txt", "L01 \x83\x66\nL02 X\x83\x66\nL03 x\n"));
    form->SeeEdit->setText("デ");
    for (const char* count : {"+３", "+3\n"}) {
        SCOPED_TRACE(count);
        SetCount(count);
        ExpectPrompt(kBadCount, "書込み数ＮＧ");
        Trigger(form->Save1);
    }
    const std::string out = PathIn("出力.txt");
    SetCount("+2");
    ExpectSaveChoice(out);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kDone, "書き出し");
    Trigger(form->Save1);
    ExpectCursorRestored();
    EXPECT_EQ(ReadFile(out), "\x83\x66L01\nX\x83L02\n");
    EXPECT_EQ(Shown(form->SaveFil), out);
    EXPECT_EQ(Shown(form->Memo3), "1");
    EXPECT_EQ(Shown(form->Memo4), "4");
    EXPECT_EQ(Shown(form->Memo5), "2");
    EXPECT_EQ(Shown(form->Memo2), "");
}

// A conversion error inside the run ends it under the busy cursor: the cursor shown before
// comes back, and the error box says which cell held what.
TEST_F(ExportWindowTest, ConversionErrorInARecordRestoresTheCursor)
{
    SetField(1, "1", "3");
    SetField(2, "5", "2");
    SetRanks({"2", "1"});
    Open(WriteFile("in.txt", "L01 AB\nL02 AB\n"));
    SetField(2, "ｘ", "2");
    SetCount("+");
    form->SeeEdit->setText("AB");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(PathIn("out.txt"));
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectConversionError();
    Trigger(form->Save1);
    ExpectCursorRestored();
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.back().second, "ＫＥＬＶＡＤ");
    EXPECT_NE(prompts.back().first.find("「ｘ」"), std::string::npos) << prompts.back().first;
    EXPECT_NE(prompts.back().first.find("No2 の位置"), std::string::npos) << prompts.back().first;
    EXPECT_EQ(ReadFile(PathIn("out.txt")), "");
}

// The error box of a conversion error shows the text as the person typed it, decoded from
// CP932, and names the control that held it.
TEST_F(CommandsWindowTest, ConversionErrorBoxNamesTheControlAndShowsTheTextDecoded)
{
    const std::string in = WriteFile("in.txt", "ABC\nDEF\n");
    struct Case {
        const char* name;
        std::function<void(app::MainWindow&)> type;
        bool search;  // SEARCH meets it; else File > Open does
        std::string text, where;
    } cases[] = {
        {"position cell", [](app::MainWindow& w) { w.StringGrid->item(1, 1)->setText("１"); },
         false, "「１」", "No1 の位置"},
        {"length cell", [](app::MainWindow& w) { w.StringGrid->item(1, 2)->setText("二"); }, false,
         "「二」", "No1 の長さ"},
        {"rank edit", [](app::MainWindow& w) { w.JoinEdits[0]->setText("１"); }, false, "「１」",
         "No1 の結合順位"},
        {"position memo", [](app::MainWindow& w) { w.Memo9->setPlainText("１２３"); }, true,
         "「１２３」", "検索文字の位置"},
        {"length memo", [](app::MainWindow& w) { w.Memo11->setPlainText("１２"); }, true,
         "「１２」", "検索文字の長さ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetField(1, "1", "1");
        form->JoinEdits[0]->setText("0");
        SetMemo(form->Memo9, "1");
        SetMemo(form->Memo11, "1");
        form->SeeEdit->setText("D");
        if (c.search) {
            Open(in);
            c.type(*form);
            ExpectConversionError();
            Click(form->Button4);
        } else {
            c.type(*form);
            ExpectOpenChoice(in);
            ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
            ExpectConversionError();
            Trigger(form->Open1);
        }
        ASSERT_FALSE(prompts.empty());
        const std::string shown = prompts.back().first;
        EXPECT_EQ(prompts.back().second, "ＫＥＬＶＡＤ");
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.where), std::string::npos) << shown;
        EXPECT_EQ(shown.find(kFffd), std::string::npos) << shown;
    }
}

TEST_F(HostileWindowTest, InvalidAndCutCp932ShowsReplacementCharactersAndExportsTheRawBytes)
{
    SetField(1, "1", "3");
    SetField(2, "2", "2");
    SetRanks({"1", "2"});
    const std::string bytes = "AB\x82\n"        // AB, a lone lead byte at the line end
                              "\x80X\xA0Y\n"    // 0x80, X, 0xA0, Y
                              "\xFD\xFE\xFF\n"  // three bytes no CP932 text holds
                              "\x82\x41Z\r\n"   // a lead byte before a byte it cannot lead
                              "\x83\x50\x83\x8B\x88\r\n"  // ケル, a lone lead byte before CR LF
                              "\x81";                     // a lead byte at the end of the file
    const std::string in = WriteFile("cp932.txt", bytes);
    const std::uint64_t before = Checksum(in);
    struct Shows {
        std::string memo1, memo2;
        const char* length;
    } lines[] = {
        {"AB" + kFffd, "AB" + kFffd + "\nB" + kFffd, "3"},
        {kFffd + "X" + kFffd + "Y", kFffd + "X" + kFffd + "\nX" + kFffd, "4"},
        {kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + "\n" + kFffd + kFffd, "3"},
        {kFffd + "AZ", kFffd + "AZ\nAZ", "3"},
        {"ケル" + kFffd, "ケ" + kFffd + "\nP" + kFffd, "5"},
        {kFffd, kFffd + "\n", "1"},
    };
    Open(in);
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(i + 1);
        if (i > 0)
            Next();
        EXPECT_EQ(Shown(form->Memo1), lines[i].memo1);
        EXPECT_EQ(Shown(form->Memo2), lines[i].memo2);
        EXPECT_EQ(Shown(form->Memo7), lines[i].length);
    }
    EXPECT_EQ(Shown(form->Memo10), kFffd + "\t");

    const std::string out = PathIn("out.txt");
    SaveAll("", out);
    EXPECT_EQ(ReadFile(out), "AB\x82"
                             "B\x82\n"
                             "\x80X\xA0X\xA0\n"
                             "\xFD\xFE\xFF\xFE\xFF\n"
                             "\x82\x41ZAZ\n"
                             "\x83\x50\x83\x50\x83\n"
                             "\x81\n");
    Top();
    EXPECT_EQ(Shown(form->Memo1), "AB" + kFffd);
    EXPECT_EQ(Checksum(in), before);
}

// The edit holds as much text as a line edit takes, 32767 characters, and the whole of it
// reaches the search as CP932 bytes.
TEST_F(HostileWindowTest, TheEditHoldsTheLongestSearchText)
{
    SetField(1, "1", "1");
    const std::string line = "x" + std::string(200, '\x82') + "\n";
    Open(WriteFile("in.txt", line));
    const QString text(32767, QChar(0x3042));  // あ
    form->SeeEdit->setText(text);
    ASSERT_EQ(form->SeeEdit->text().size(), 32767);
    EXPECT_EQ(form->Text(form::Control::SeeEdit).size(), 2u * 32767);
    ExpectPrompt(kIgnored, "検索文字", kIdYes);
    ExpectPrompt(kNoMatch, "データ無し");
    Click(form->Button4);
    ExpectCursorRestored();
}

// The save dialog's second filter reads "All files(*.*)", and its pattern is *, so a name
// without a dot is listed under it.
TEST(SaveDialogWindowTest, SecondFilterReadsAllFilesAndMatchesNamesWithoutADot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"README", "notes.txt"})
        std::ofstream(dir.filePath(name).toStdString()) << "x\n";
    QFileDialog dialog(nullptr, QString(), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    app::ConfigureSaveDialog(dialog);

    auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    EXPECT_EQ(shown.join(" | ").toStdString(), "Text files (*.txt) | All files(*.*)");

    auto* view = dialog.findChild<QListView*>("listView");
    ASSERT_NE(view, nullptr);
    // The names the list offers, once the folder has been read.
    auto listed = [&] {
        QStringList names;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        names.sort();
        return names;
    };
    dialog.show();
    const QStringList everything = {"README", "notes.txt"};
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == everything; }))
        << listed().join(", ").toStdString();
    dialog.selectNameFilter(dialog.nameFilters().at(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"notes.txt"}; }))
        << listed().join(", ").toStdString();
    dialog.close();
}

}  // namespace
