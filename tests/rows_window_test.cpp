// File > CSV/TSV で書き出し… through the real window, offscreen: the menu item, the dialog's
// choices as they reach the file, a cancel, the remembered choice, and what the status line
// tells of values that did not decode.
#include <array>
#include <filesystem>
#include <set>

#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>

#include "app/rows_dialog.h"
#include "window_fixture.h"

namespace {

using exporting::RowFormat;
using Separator = RowFormat::Separator;

constexpr const char* kAll = "すべてのデータを書き出します";
constexpr const char* kConfirm = "選択したfileで書き出します";
constexpr const char* kDone = "File出力完了。";
constexpr const char* kReplaced = "CP932として読めないバイトをU+FFFDに置き換えました。";
constexpr const char* kStopped = "CP932として読めない値がありました。書き出しを中止しました。";

// Field No1 is bytes 1-3, No2 bytes 5-6, joined No2 first. Line 1 holds a comma and 東, line 2
// a quote, a TAB and half-width ｱ, line 3 a pair that is no CP932 character (0x85 0x40).
const std::string kLines = "a,b \x93\x8c\nq\"\t \xb1x\nzzz \x85\x40\n";

RowFormat Format(Separator separator, bool utf8, bool crlf, bool header, bool bom,
                 bool strict = false)
{
    RowFormat format;
    format.separator = separator;
    format.utf8 = utf8;
    format.crlf = crlf;
    format.header = header;
    format.bom = bom;
    format.strict = strict;
    return format;
}

class RowsWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        SetField(1, "1", "3");
        SetField(2, "5", "2");
        SetRanks({"2", "1"});
        SetMemo(form->Memo8, "+");
    }

    std::string Status() const { return form->statusBar()->currentMessage().toStdString(); }

    // The prompts of a run through to `out`, which is new, up to the closing ones.
    void ExpectRun(const RowFormat& format, const std::string& out)
    {
        ExpectRowsChoice(format);
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    }
};

TEST_F(RowsWindowTest, TheMenuItemFollowsSave)
{
    QMenu* file = form->menuBar()->findChild<QMenu*>("FILE1");
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    const qsizetype save = items.indexOf(form->Save1);
    ASSERT_GE(save, 0);
    ASSERT_LT(save + 1, items.size());
    EXPECT_EQ(items[save + 1], form->SaveRows1);
    EXPECT_EQ(form->SaveRows1->objectName(), "SaveRows1");
    EXPECT_EQ(form->SaveRows1->text().toStdString(), "Save as CSV/TSV…");
}

TEST_F(RowsWindowTest, TheChoicesReachTheFile)
{
    const std::string bad = "\xEF\xBF\xBD@";  // U+FFFD, then the trail byte as itself
    struct Case {
        const char* name;
        RowFormat format;
        std::string bytes;
        std::uint64_t records;
        std::vector<std::pair<std::string, std::string>> closing;
        const char* note;  // what the status line ends with
    };
    const std::vector<std::pair<std::string, std::string>> replaced = {{kDone, "書き出し"},
                                                                       {kReplaced, "書き出し"}};
    const char* const oneReplaced = "; 1 value(s) held bytes that are not CP932, written as U+FFFD";
    const std::vector<Case> cases = {
        {"csv utf-8", Format(Separator::Comma, true, false, false, false),
         "\xE6\x9D\xB1,\"a,b\"\n\xEF\xBD\xB1x,\"q\"\"\t\"\n" + bad + ",zzz\n", 3, replaced,
         oneReplaced},
        {"tsv utf-8, header, CR LF", Format(Separator::Tab, true, true, true, false),
         "No2\tNo1\r\n\xE6\x9D\xB1\ta,b\r\n\xEF\xBD\xB1x\t\"q\"\"\t\"\r\n" + bad + "\tzzz\r\n", 3,
         replaced, oneReplaced},
        {"csv utf-8, byte order mark, header", Format(Separator::Comma, true, false, true, true),
         "\xEF\xBB\xBFNo2,No1\n\xE6\x9D\xB1,\"a,b\"\n\xEF\xBD\xB1x,\"q\"\"\t\"\n" + bad + ",zzz\n",
         3, replaced, oneReplaced},
        {"csv cp932, CR LF",
         Format(Separator::Comma, false, true, false, false),
         "\x93\x8c,\"a,b\"\r\n\xb1x,\"q\"\"\t\"\r\n\x85\x40,zzz\r\n",
         3,
         {{kDone, "書き出し"}},
         " s"},
        {"strict: the rows before the value",
         Format(Separator::Comma, true, false, false, false, true),
         "\xE6\x9D\xB1,\"a,b\"\n\xEF\xBD\xB1x,\"q\"\"\t\"\n",
         2,
         {{kStopped, "エラー"}},
         " s"},
    };
    const std::string in = WriteFile("in.txt", kLines);
    std::set<std::array<std::string, 3>> counters;  // Memo3, Memo4 and Memo5 after each
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(in);
        const std::string out = PathIn("out" + std::to_string(++n) + ".csv");
        ExpectRun(c.format, out);
        for (const auto& [text, caption] : c.closing)
            ExpectPrompt(text, caption);
        Trigger(form->SaveRows1);
        EXPECT_EQ(ReadFile(out), c.bytes);
        const std::string summary = std::to_string(c.records) + " records, " +
                                    std::to_string(c.bytes.size()) + " bytes written to " + out +
                                    " in ";
        EXPECT_EQ(Status().substr(0, summary.size()), summary) << Status();
        EXPECT_TRUE(Status().ends_with(c.note)) << Status();
        if (!c.format.strict)
            counters.insert({Shown(form->Memo3), Shown(form->Memo4), Shown(form->Memo5)});
    }
    // File > Save after them all is its own bytes, untouched by the rows' choices, with the
    // same counters as each run through to the end.
    Open(in);
    const std::string saved = PathIn("saved.txt");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(saved);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kDone, "書き出し");
    Trigger(form->Save1);
    EXPECT_EQ(ReadFile(saved), "\x93\x8c"
                               "a,b\n\xb1xq\"\t\n\x85\x40zzz\n");
    const std::array<std::string, 3> byFileSave = {Shown(form->Memo3), Shown(form->Memo4),
                                                   Shown(form->Memo5)};
    EXPECT_EQ(counters, std::set{byFileSave});
}

TEST_F(RowsWindowTest, ACancelChangesNothingAndTheChoiceIsKept)
{
    // Before any check of File > Save: with nothing read, a cancel shows no prompt at all.
    ExpectRowsChoice(std::nullopt);
    Trigger(form->SaveRows1);
    EXPECT_TRUE(prompts.empty());

    const std::string in = WriteFile("in.txt", kLines);
    Open(in);
    Click(form->Button1);
    form->statusBar()->showMessage("before");
    const std::string memo1 = Shown(form->Memo1), saveFil = Shown(form->SaveFil);
    const std::int64_t nextPos = probe->NextPos(), lineNo = probe->LineNo();
    ExpectRowsChoice(std::nullopt);
    Trigger(form->SaveRows1);
    EXPECT_EQ(Status(), "before");
    EXPECT_EQ(Shown(form->Memo1), memo1);
    EXPECT_EQ(Shown(form->SaveFil), saveFil);
    EXPECT_EQ(probe->NextPos(), nextPos);
    EXPECT_EQ(probe->LineNo(), lineNo);
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(in).parent_path()),
                      std::filesystem::directory_iterator()),
        1);

    // The dialog starts with what it was last left with, a run refused or cancelled after it
    // included; the first time with CSV in UTF-8 and nothing else.
    const RowFormat tsv = Format(Separator::Tab, false, true, true, false);
    ExpectRowsChoice(tsv);
    ExpectPrompt(kAll, "書き出し確認", kIdNo);
    Trigger(form->SaveRows1);
    ExpectRowsChoice(std::nullopt);
    Trigger(form->SaveRows1);
    ASSERT_EQ(rowsStarts.size(), 4u);
    for (const std::size_t i : {0, 1}) {
        EXPECT_EQ(rowsStarts[i].separator, Separator::Comma);
        EXPECT_TRUE(rowsStarts[i].utf8);
        EXPECT_FALSE(rowsStarts[i].crlf || rowsStarts[i].header || rowsStarts[i].bom ||
                     rowsStarts[i].strict);
    }
    EXPECT_EQ(rowsStarts[3].separator, Separator::Tab);
    EXPECT_FALSE(rowsStarts[3].utf8);
    EXPECT_TRUE(rowsStarts[3].crlf && rowsStarts[3].header);
}

TEST_F(RowsWindowTest, TheFileBeingReadIsNeverTheOutput)
{
    const std::string in = WriteFile("in.txt", kLines);
    const std::string hardLink = PathIn("hard.txt");
    std::filesystem::create_hard_link(in, hardLink);
    for (const std::string& out : {in, hardLink}) {
        SCOPED_TRACE(out);
        Open(in);
        ExpectRowsChoice(Format(Separator::Comma, true, false, true, true));
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt("読み込み中のFileには書き出せません。", "エラー");
        Trigger(form->SaveRows1);
        EXPECT_EQ(ReadFile(in), kLines);
        EXPECT_EQ(Status(), "");
    }
}

// The dialog itself: it starts from the choice given, and a byte order mark or strict are only
// ever asked for with UTF-8.
TEST_F(RowsWindowTest, TheDialogGivesWhatIsChosen)
{
    app::RowsDialog dialog(form.get(), Format(Separator::Tab, true, true, true, true, true));
    EXPECT_TRUE(dialog.Tsv->isChecked() && dialog.Utf8->isChecked() && dialog.CrLf->isChecked());
    EXPECT_TRUE(dialog.Header->isChecked() && dialog.Bom->isChecked() &&
                dialog.Strict->isChecked());
    const RowFormat started = dialog.Chosen();
    EXPECT_EQ(started.separator, Separator::Tab);
    EXPECT_TRUE(started.utf8 && started.crlf && started.header && started.bom && started.strict);
    dialog.Csv->setChecked(true);
    dialog.Lf->setChecked(true);
    dialog.Header->setChecked(false);
    RowFormat chosen = dialog.Chosen();
    EXPECT_EQ(chosen.separator, Separator::Comma);
    EXPECT_FALSE(chosen.crlf || chosen.header);
    EXPECT_TRUE(chosen.utf8 && chosen.bom && chosen.strict);

    dialog.Cp932->setChecked(true);
    EXPECT_FALSE(dialog.Bom->isEnabled() || dialog.Strict->isEnabled());
    chosen = dialog.Chosen();
    EXPECT_FALSE(chosen.utf8 || chosen.bom || chosen.strict);
    dialog.Utf8->setChecked(true);
    EXPECT_TRUE(dialog.Bom->isEnabled() && dialog.Strict->isEnabled());
}

}  // namespace
