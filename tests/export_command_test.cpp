// File > Save on the scripted user interface: the bytes of the files it writes, its prompts and
// the state it leaves.
#include <cstdio>
#include <filesystem>
#include <set>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_fixture.h"

namespace {

constexpr const char* kAll = "すべてのデータを書き出します";
constexpr const char* kOverwrite = "同じFile名が有ります、上書きしますか？";
constexpr const char* kConfirm = "選択したfileで書き出します";
constexpr const char* kDone = "File出力完了。";
constexpr const char* kBadCount = "正しい書き込み数をいれてください。";
constexpr const char* kWriteError = "書き込みエラーが発生しました。";

// Records are field No2 (5, 2) then field No1 (1, 3): "L02 AB" gives "ABL02".
// "AB" is anywhere in lines 2, 4, 5, 6, 7 and 9, at position 5 in all of them but line 6.
const std::string kTen = "L01 a\nL02 AB\nL03 b\nL04 AB\nL05 AB\nAB6 c\nL07 AB\nL08 d\n"
                         "L09 AB\nL10 e\n";

// Descriptors of this process that lead to the file at `path`.
int OpenDescriptorsTo(const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat held {};
        if (::stat(entry.path().c_str(), &held) == 0 && held.st_dev == file.st_dev &&
            held.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

class ExportTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        SetField(1, "1", "3");
        SetField(2, "5", "2");
        SetRanks({"2", "1"});
    }

    void SetCount(const std::string& count) { SetMemo(Control::Memo8, count); }

    // The prompts of a run that goes through to its end, with the path new.
    void ExpectRun(const std::string& count, const std::string& out)
    {
        if (count == "+")
            ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    }
    void Save() { Run(&form::TForm1::Save1Click); }
    void Export(const std::string& count, const std::string& text, const std::string& out)
    {
        SetCount(count);
        SetEdit(Control::SeeEdit, text);
        ExpectRun(count, out);
        ExpectPrompt(kDone, "書き出し");
        Save();
    }
    std::string LineNoShown() { return Shown(Control::Memo6); }
};

struct RunCase {
    const char* name;
    std::string input;
    std::string count;
    std::string text;  // the search text of the export
    // A SEARCH with this text and slice runs first (it must find a line); empty: none runs.
    std::string searchText, position, length;
    std::string output;
    const char* first;  // Memo3; nullptr: not checked
    const char* lastRead;
    const char* handed;
};

// Keeps the test names short in ctest's listing.
void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExportRun : public ExportTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ExportRun, WritesTheseBytes)
{
    const RunCase& c = GetParam();
    Open(WriteFile("in.txt", c.input));
    if (!c.searchText.empty()) {
        SetMemo(Control::Memo9, c.position);
        SetMemo(Control::Memo11, c.length);
        SetEdit(Control::SeeEdit, c.searchText);
        Run(&form::TForm1::Button4Click);
        ASSERT_TRUE(probe.SearchHit());
    }
    const std::string out = PathIn("out.txt");
    Export(c.count, c.text, out);
    // Read while the program still holds the file open.
    EXPECT_EQ(ReadFile(out), c.output);
    if (c.first) {
        EXPECT_EQ(Shown(Control::Memo3), c.first);
    }
    EXPECT_EQ(Shown(Control::Memo4), c.lastRead);
    EXPECT_EQ(Shown(Control::Memo5), c.handed);
    EXPECT_EQ(Shown(Control::Memo2), "");
    EXPECT_EQ(Shown(Control::SaveFil), out);
}

const std::string kThree = "L01 a\nL02 b\nL03 c\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, ExportRun,
    ::testing::Values(
        RunCase{"Limit1", kTen, "+1", "AB", "", "", "", "ABL02\n", "2", "4", "1"},
        RunCase{"Limit3", kTen, "+3", "AB", "", "", "", "ABL02\nABL04\nABL05\n", "2", "6", "3"},
        RunCase{"Limit007BeyondTheMatches", kTen, "+007", "AB", "", "", "",
                "ABL02\nABL04\nABL05\ncAB6\nABL07\nABL09\n", "2", "11", "6"},
        RunCase{"Positional", kTen, "+", "AB", "AB", "5", "2",
                "ABL02\nABL04\nABL05\nABL07\nABL09\n", "2", "11", "5"},
        RunCase{"PositionalLimit2", kTen, "+2", "AB", "AB", "5", "2", "ABL02\nABL04\n", "2", "5",
                "2"},
        // Without a position the empty text matches every line and the final empty read.
        RunCase{"EmptyTextLastLf", kThree, "+", "", "", "", "", "aL01\nbL02\ncL03\n", "1", "4",
                "4"},
        RunCase{"EmptyTextNoLastLf", kThree.substr(0, kThree.size() - 1), "+", "", "", "", "",
                "aL01\nbL02\ncL03\n", "1", "3", "3"},
        // With a position it matches the lines whose slice is empty.
        RunCase{"EmptyTextPositional", "L01 AB\nL02\nL03 c\nL04\n", "+", "", "AB", "5", "2",
                "L02\nL04\n", "2", "5", "3"},
        RunCase{"NoLineMatches", kTen, "+", "ZZ", "", "", "", "", nullptr, "11", "0"},
        RunCase{"OnlyTheLastLineWithoutLf", "L01 a\nL02 b\nL03 AB", "+", "AB", "", "", "",
                "ABL03\n", "3", "3", "1"},
        RunCase{"RepeatsAABA", "K01 A\nK01 A\nK02 B\nK01 A\n", "+", "", "", "", "",
                "AK01\nBK02\nAK01\n", "1", "5", "5"},
        RunCase{"RepeatAcrossAnEmptyRecord", "K01 A\n\nK01 A\n", "+", "", "", "", "", "AK01\n", "1",
                "4", "4"},
        RunCase{"DroppedRepeatsCountTowardTheLimit", "K01 A\nK01 A\nK02 B\n", "+2", "", "", "", "",
                "AK01\n", "1", "3", "2"},
        RunCase{"CrLfInput", "L01 a\r\nL02 AB\r\n", "+", "", "", "", "", "aL01\nABL02\n", "1", "3",
                "3"},
        // Line 2 holds the text only past the 2549 bytes a line keeps; line 4 within them.
        RunCase{"OverlongLines",
                "L01 a\nL02 " + std::string(2600, 'x') + "AB\nL03 AB\nL04 AB" +
                    std::string(2600, 'x') + "\nL05 c\n",
                "+", "AB", "", "", "", "ABL03\nABL04\n", "3", "6", "2"},
        RunCase{"NulEndsTheLine", std::string("L01 a\0AB\nL02 AB\n", 16), "+", "AB", "", "", "",
                "ABL02\n", "2", "3", "1"},
        // デ is 83 66; field No2 of the second line splits it.
        RunCase{"DoubleByteBytesPassUnchanged", "L01 \x83\x66\nL02 X\x83\x66\nL03 x\n", "+",
                "\x83\x66", "", "", "", "\x83\x66L01\nX\x83L02\n", "1", "4", "2"}),
    [](const ::testing::TestParamInfo<RunCase>& run) { return run.param.name; });

TEST_F(ExportTest, NotReadyBeforeANonEmptyRecordWasShown)
{
    ExpectPrompt("書き込み準備が出来ていません。", "準備エラー");
    Save();

    // A shown empty line makes the record empty; the refusal resets the line count but
    // leaves the reader where it stood.
    Open(WriteFile("in.txt", "L01 a\n\nL03 c\n"));
    Next();
    ExpectPrompt("書き込み準備が出来ていません。", "準備エラー");
    Save();
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "L03 c");
    EXPECT_EQ(LineNoShown(), "1");
}

TEST_F(ExportTest, RefusedWriteCountsChangeNothing)
{
    Open(WriteFile("in.txt", kTen));
    for (const char* count :
         {"+0", "+000", "5", "++3", "+3+", "+ 3", "+\x82\x52", "+3\n", "-3", ""}) {
        SCOPED_TRACE(std::string("write count \"") + count + "\"");
        SetCount(count);
        if (*count)
            ExpectPrompt(kBadCount, "書込み数ＮＧ");
        else
            ExpectPrompt("書き込み数がありません。", "書込み数");
        Save();  // no save dialog may follow
        EXPECT_EQ(Shown(Control::SaveFil), "SaveFil");
        EXPECT_EQ(probe.LineNo(), 1);
    }
    Next();
    EXPECT_EQ(LineNoShown(), "2");
}

TEST_F(ExportTest, WriteCountBeyond32BitsIsAConversionError)
{
    Open(WriteFile("in.txt", kTen));
    for (const char* count : {"+2147483648", "+99999999999999999999"}) {
        SCOPED_TRACE(count);
        SetCount(count);
        ExpectConversionError();
        Save();  // no save dialog may follow
        EXPECT_EQ(Shown(Control::SaveFil), "SaveFil");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().text, std::string(count).substr(1));  // the digits
        EXPECT_EQ(errors.back().where, "抽出数");
    }
    Next();
    EXPECT_EQ(LineNoShown(), "2");
}

TEST_F(ExportTest, CancelAndNoAtEachPrompt)
{
    const std::string in = WriteFile("in.txt", kTen);
    const std::string existing = WriteFile("old.txt", "old\n");
    const std::string fresh = PathIn("new.txt");
    struct Case {
        const char* name;
        std::string count;
        int answerAll;  // to "+", when the count is "+"
        std::optional<std::string> chosen;
        int answerOverwrite;  // when the chosen file exists
        int answerConfirm;    // 0: not asked
        std::string saveFil;
        bool streamsReset;  // the next NEXT is numbered 1
    } cases[] = {
        {"No to every line", "+", kIdNo, {}, 0, 0, "SaveFil", false},
        {"dialog cancelled", "+1", 0, std::nullopt, 0, 0, "SaveFil", false},
        {"No to overwriting", "+1", 0, existing, kIdNo, 0, existing, false},
        {"No to the new file", "+1", 0, fresh, 0, kIdNo, "", true},
        {"Yes to overwriting, No to the file", "+1", 0, existing, kIdYes, kIdNo, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(in);
        SetCount(c.count);
        SetEdit(Control::SeeEdit, "AB");
        if (c.count == "+")
            ExpectPrompt(kAll, "書き出し確認", c.answerAll);
        if (c.answerAll != kIdNo)
            ExpectSaveChoice(c.chosen);
        if (c.answerOverwrite)
            ExpectPrompt(kOverwrite, "上書き確認", c.answerOverwrite);
        if (c.answerConfirm)
            ExpectPrompt(kConfirm, "FILE選択", c.answerConfirm);
        Save();
        EXPECT_EQ(Shown(Control::SaveFil), c.saveFil);
        EXPECT_EQ(ReadFile(existing), "old\n");
        EXPECT_FALSE(std::filesystem::exists(fresh));
        Next();
        EXPECT_EQ(Shown(Control::Memo1), "L02 AB");
        EXPECT_EQ(LineNoShown(), c.streamsReset ? "1" : "2");
        SetEdit(Control::SaveFil, "SaveFil");
    }
}

// Emptied once the window is busy: emptying a long file takes a while, which the busy window
// repaints through.
TEST_F(ExportTest, OverwritingEmptiesTheFileFirst)
{
    Open(WriteFile("in.txt", kTen));
    const std::string existing = WriteFile("old.txt", "old\n");
    SetCount("+");
    SetEdit(Control::SeeEdit, "ZZ");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(existing);
    ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kDone, "書き出し");
    std::vector<std::string> atBusy;
    ui.onBusy = [&] { atBusy.push_back(ReadFile(existing)); };
    Save();
    EXPECT_EQ(ReadFile(existing), "");
    EXPECT_EQ(atBusy, std::vector<std::string>{"old\n"});
}

TEST_F(ExportTest, TheFileBeingReadIsNeverTheOutput)
{
    const std::string in = WriteFile("in.txt", kTen);
    const std::string symlink = PathIn("link.txt");
    const std::string hardLink = PathIn("hard.txt");
    std::filesystem::create_symlink(in, symlink);
    std::filesystem::create_hard_link(in, hardLink);
    const std::string dir = std::filesystem::path(in).parent_path().string();
    for (const std::string& out : {in, symlink, hardLink, dir + "/./in.txt"}) {
        SCOPED_TRACE(out);
        Open(in);
        SetCount("+");
        SetEdit(Control::SeeEdit, "AB");
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt("読み込み中のFileには書き出せません。", "エラー");
        Save();
        EXPECT_EQ(ReadFile(in), kTen);
        Next();
        EXPECT_EQ(Shown(Control::Memo1), "L02 AB");
        EXPECT_EQ(LineNoShown(), "2");
    }
}

TEST_F(ExportTest, FailedWriteIsReportedAndTheNextExportWorks)
{
    Open(WriteFile("in.txt", kTen));
    SetCount("+");
    SetEdit(Control::SeeEdit, "AB");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice("/dev/full");
    ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt("書き込みエラーが発生しました。", "エラー");
    Save();

    const std::string out = PathIn("out.txt");
    Export("+", "AB", out);
    EXPECT_EQ(ReadFile(out), "ABL02\nABL04\nABL05\ncAB6\nABL07\nABL09\n");
}

// A network file system may report a lost write only when the file is closed: the run closes
// its output before the closing prompt, and reports that as a write error. The records are in
// place all the same; the next export works.
TEST_F(ExportTest, AFailingCloseIsAWriteError)
{
    Open(WriteFile("in.txt", kTen));
    const std::string out = PathIn("out.txt");
    probe.Output().SetCloseCall([](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    });
    SetCount("+");
    SetEdit(Control::SeeEdit, "AB");
    ExpectRun("+", out);
    ExpectPrompt(kWriteError, "エラー");
    Save();
    EXPECT_EQ(ReadFile(out), "ABL02\nABL04\nABL05\ncAB6\nABL07\nABL09\n");
    EXPECT_EQ(Shown(Control::Memo5), "6");

    probe.Output().SetCloseCall({});
    const std::string next = PathIn("next.txt");
    Export("+2", "AB", next);
    EXPECT_EQ(ReadFile(next), "ABL02\nABL04\n");
}

TEST_F(ExportTest, OutputInAMissingFolderCannotBeCreated)
{
    Open(WriteFile("in.txt", kTen));
    const std::string out = PathIn("missing/out.txt");
    SetCount("+1");
    ExpectSaveChoice(out);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt("書き込みFileが作成できません。", "エラー");
    Save();
    EXPECT_EQ(Shown(Control::SaveFil), out);
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "L02 AB");
    EXPECT_EQ(LineNoShown(), "1");
}

TEST_F(ExportTest, TwoExportsInARow)
{
    Open(WriteFile("in.txt", kTen));
    const std::string first = PathIn("first.txt");
    const std::string second = PathIn("second.txt");
    Export("+1", "AB", first);
    // Closed before the closing prompt, so that a failing close is reported.
    EXPECT_EQ(OpenDescriptorsTo(first), 0) << "the output stays open after the run";
    Export("+2", "AB", second);
    EXPECT_EQ(OpenDescriptorsTo(second), 0);
    EXPECT_EQ(ReadFile(first), "ABL02\n");
    // Its first record equals the first file's last one: the repeat test starts afresh.
    EXPECT_EQ(ReadFile(second), "ABL02\nABL04\n");
}

TEST_F(ExportTest, TheReaderStaysAfterTheLineBeyondTheLimit)
{
    Open(WriteFile("in.txt", kTen));
    Export("+1", "AB", PathIn("out.txt"));  // stops on reading line 4
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "L05 AB");
    EXPECT_EQ(LineNoShown(), "1");
    Top();
    EXPECT_EQ(Shown(Control::Memo1), "L01 a");
}

// Lines straddle the reader's buffer boundaries: the records, the numbers and where the reader
// stops must come out as a plain line-by-line read gives them.
TEST_F(ExportTest, AFileOfManyBuffers)
{
    constexpr int kLines = 300000;
    const std::set<int> hits = {116509, 233017, 299999};
    const std::string bytes = NumberedLines(kLines, hits, " ");
    const std::string in = WriteFile("big.txt", bytes);
    for (bool positional : {false, true}) {
        SCOPED_TRACE(positional ? "positional" : "anywhere");
        Open(in);
        if (positional) {
            SetMemo(Control::Memo9, "8");
            SetMemo(Control::Memo11, "2");
            SetEdit(Control::SeeEdit, "AB");
            Run(&form::TForm1::Button4Click);
            ASSERT_EQ(LineNoShown(), "116509");
        }
        const std::string all = PathIn(positional ? "all2.txt" : "all1.txt");
        Export("+", "AB", all);
        EXPECT_EQ(ReadFile(all), "09116\n17233\n99299\n");  // digits 5-6, then 1-3
        EXPECT_EQ(Shown(Control::Memo3), "116509");
        EXPECT_EQ(Shown(Control::Memo4), "300001");
        EXPECT_EQ(Shown(Control::Memo5), "3");

        const std::string two = PathIn(positional ? "two2.txt" : "two1.txt");
        Export("+2", "AB", two);
        EXPECT_EQ(ReadFile(two), "09116\n17233\n");
        EXPECT_EQ(Shown(Control::Memo4), "299999");
        Next();
        EXPECT_EQ(Shown(Control::Memo1), "300000 --");
    }
}

TEST_F(ExportTest, AfterNextSteppedPastTheEndTheRunReadsFromLine1)
{
    Open(WriteFile("in.txt", "L01 a\nL02 AB\n"));
    // With field No1 incomplete the lines shown keep the record of line 1.
    ui.SetCell(2, 1, "");
    for (int i = 0; i < 2; ++i) {
        ExpectPrompt("抽出条件が有りません。", "抽出条件");
        Next();
    }
    EXPECT_EQ(LineNoShown(), "3");
    ui.SetCell(2, 1, "3");
    const std::string out = PathIn("out.txt");
    Export("+", "", out);
    EXPECT_EQ(ReadFile(out), "aL01\nABL02\n");
    EXPECT_EQ(Shown(Control::Memo4), "3");
    EXPECT_EQ(Shown(Control::Memo5), "3");
}

TEST_F(ExportTest, GridChangesCountAtOnceJoinRanksFromTheNextLineShown)
{
    Open(WriteFile("in.txt", kTen));
    Export("+1", "AB", PathIn("one.txt"));
    SetField(1, "1", "2");
    SetRanks({"0", "0"});
    const std::string out = PathIn("two.txt");
    Export("+1", "AB", out);
    EXPECT_EQ(ReadFile(out), "ABL0\n");
}

TEST_F(ExportTest, ConversionErrorInARecordEndsTheRun)
{
    Open(WriteFile("in.txt", kTen));
    ui.SetCell(1, 2, "x");  // field No2's position, joined at rank 1
    const std::string out = PathIn("out.txt");
    SetCount("+");
    ExpectRun("+", out);
    ExpectConversionError();
    Save();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "x");
    EXPECT_EQ(errors[0].where, "No2 の位置");
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(Shown(Control::Memo5), "") << "the numbers are not shown";
    EXPECT_EQ(probe.LineNo(), 1) << "the line count is not reset";

    ui.SetCell(1, 2, "5");
    const std::string again = PathIn("again.txt");
    Export("+", "AB", again);
    EXPECT_EQ(ReadFile(again), "ABL02\nABL04\nABL05\ncAB6\nABL07\nABL09\n");
}

// After a failed write the run stands where writing each record the moment it was made would
// have stopped: at the first record that did not reach the file. Ten lines onto a full device:
// the first record fails, on line 2, the first matching line.
TEST_F(ExportTest, FailedWriteStopsTheRunAtTheFirstRecordNotWritten)
{
    Open(WriteFile("in.txt", kTen));
    SetCount("+");
    SetEdit(Control::SeeEdit, "AB");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice("/dev/full");
    ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kWriteError, "エラー");
    Save();
    EXPECT_EQ(Shown(Control::Memo3), "2");
    EXPECT_EQ(Shown(Control::Memo4), "2");
    EXPECT_EQ(Shown(Control::Memo5), "1");
    Next();  // the reader stands after line 2; the count starts afresh
    EXPECT_EQ(Shown(Control::Memo1), "L03 b");
    EXPECT_EQ(Shown(Control::Memo6), "1");
}

// Runs `body` in a child process and returns what it reported: for what must not reach this
// process, such as a file size limit.
std::string InChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string report = body();
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return report;
}

// A file that stops growing in the middle of the run, under a file size limit: the records
// that fit stay, the run's numbers and the reader stand at the record that did not. Lines come
// in threes: a new record, a matching line repeating it (handed over, not written), and a line
// that does not match; each record is 9 bytes with its line end.
TEST_F(ExportTest, WriteFailingMidRunStopsAtTheFirstRecordNotWritten)
{
    constexpr int kLines = 600000;  // 200000 records, more than one buffer of the output
    std::string bytes;
    std::vector<std::string> lines;
    char line[32];
    for (int n = 1; n <= kLines; ++n) {
        if (n % 3 == 1)
            std::snprintf(line, sizeof line, "%06dAB", n);
        else if (n % 3 == 2)
            std::snprintf(line, sizeof line, "%06dABr", n - 1);
        else
            std::snprintf(line, sizeof line, "%06d--", n);
        lines.emplace_back(line);
        bytes += lines.back() + "\n";
    }
    SetField(1, "1", "8");
    SetField(2, "", "");
    SetRanks({"1", "0"});
    const std::string in = WriteFile("in.txt", bytes);

    struct Case {
        const char* name;
        rlim_t limit;
    } cases[] = {
        {"in the first buffer, inside a record", 4096},
        {"in a later buffer, at a record's end", rlim_t{9} * 150000},  // 1 MiB is 116508.4
        {"in a later buffer, inside a record", (rlim_t{3} << 19) + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What writing each record at once leaves: the records that fit whole, and the line
        // and the number handed over at the first record that does not.
        std::string kept;
        std::int64_t failedLine = 0, handed = 0;
        for (int n = 1; n <= kLines && !failedLine; ++n) {
            if (n % 3 == 0)
                continue;
            ++handed;
            if (n % 3 == 1) {
                if (kept.size() + 9 > c.limit)
                    failedLine = n;
                else
                    kept += lines[std::size_t(n - 1)] + "\n";
            }
        }
        ASSERT_NE(failedLine, 0);
        if (c.limit == 4096) {
            ASSERT_EQ(failedLine, 1366);  // record 456 of 9 bytes ends at byte 4104
            ASSERT_EQ(handed, 911);
        }

        Open(in);
        const std::string out = PathIn("out.txt");
        std::filesystem::remove(out);
        const std::string report = InChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const ::testing::TestResult& result =
                *::testing::UnitTest::GetInstance()->current_test_info()->result();
            const int failuresBefore = result.total_part_count();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = c.limit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return std::string("no limit");
            SetCount("+");
            SetEdit(Control::SeeEdit, "AB");
            ExpectPrompt(kAll, "書き出し確認", kIdYes);
            ExpectSaveChoice(out);
            ExpectPrompt(kConfirm, "FILE選択", kIdYes);
            ExpectPrompt(kWriteError, "エラー");
            Save();
            std::string r =
                Shown(Control::Memo3) + "|" + Shown(Control::Memo4) + "|" + Shown(Control::Memo5);
            Next();
            r += "|" + Shown(Control::Memo1) + "|" + Shown(Control::Memo6);
            // The script checked the prompts; what it found wrong goes back in the report.
            for (int i = failuresBefore; i < result.total_part_count(); ++i)
                r += std::string("\n") + result.GetTestPartResult(i).message();
            return r;
        });
        EXPECT_EQ(report, "1|" + std::to_string(failedLine) + "|" + std::to_string(handed) + "|" +
                              lines[std::size_t(failedLine)] + "|1");
        EXPECT_EQ(ReadFile(out), kept);
    }
}

// A SEARCH that stops before its scan has made the search positional all the same, with the
// slice as it stood; File > Save then filters by that slice.
enum class Stop { EmptyText, PositionNotANumber, LengthNotANumber, NoFile };

struct StopCase {
    const char* name;
    bool earlier;  // first a SEARCH at 5, 2, then one anywhere (not positional)
    Stop stop;
    bool reopen;  // File > Open of the input again before the export
    std::int32_t position, length;
    std::string output;
    const char* first;
    const char* lastRead;
    const char* handed;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class SaveAfterAStoppedSearch : public ExportTest,
                                public ::testing::WithParamInterface<StopCase> {};

TEST_P(SaveAfterAStoppedSearch, FiltersByTheSliceAsItStands)
{
    const StopCase& c = GetParam();
    const std::string in = WriteFile("in.txt", kTen);
    Open(in);
    if (c.earlier) {
        SetMemo(Control::Memo9, "5");
        SetMemo(Control::Memo11, "2");
        SetEdit(Control::SeeEdit, "AB");
        Run(&form::TForm1::Button4Click);
        SetMemo(Control::Memo9, "");
        SetMemo(Control::Memo11, "");
        ExpectPrompt("検索文字の位置長さは無視されます。", "検索文字", kIdYes);
        Run(&form::TForm1::Button4Click);
        ASSERT_TRUE(probe.SearchHit());
        ASSERT_FALSE(probe.PositionalSearch());
    }
    switch (c.stop) {
    case Stop::EmptyText:
        SetEdit(Control::SeeEdit, "");
        ExpectPrompt("検索文字を入力して下さい", "検索文字");
        break;
    case Stop::PositionNotANumber:
        SetEdit(Control::SeeEdit, "AB");
        SetMemo(Control::Memo9, "abcde");
        SetMemo(Control::Memo11, "2");
        ExpectConversionError();
        break;
    case Stop::LengthNotANumber:
        SetEdit(Control::SeeEdit, "AB");
        SetMemo(Control::Memo9, "00001");
        SetMemo(Control::Memo11, "5\n");
        ExpectConversionError();
        break;
    case Stop::NoFile:
        ExpectOpenChoice(PathIn(""));
        ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
        ExpectPrompt("読み込みエラーが発生しました", "エラー");
        Run(&form::TForm1::Open1Click);
        ExpectPrompt("読み込み準備が出来ていません", "読み込みエラー");
        break;
    }
    Run(&form::TForm1::Button4Click);
    ASSERT_TRUE(probe.PositionalSearch());
    EXPECT_EQ(probe.SearchPos(), c.position);
    EXPECT_EQ(probe.SearchLen(), c.length);
    if (c.reopen)
        Open(in);

    const std::string out = PathIn("out.txt");
    Export("+", "AB", out);
    EXPECT_EQ(ReadFile(out), c.output);
    EXPECT_EQ(Shown(Control::Memo3), c.first);
    EXPECT_EQ(Shown(Control::Memo4), c.lastRead);
    EXPECT_EQ(Shown(Control::Memo5), c.handed);
}

const std::string kAtFive = "ABL02\nABL04\nABL05\nABL07\nABL09\n";

INSTANTIATE_TEST_SUITE_P(
    Stops, SaveAfterAStoppedSearch,
    ::testing::Values(
        // At start the slice is 0 bytes at 0, which no text of two bytes equals.
        StopCase{"EmptyTextAtStart", false, Stop::EmptyText, false, 0, 0, "", "", "11", "0"},
        StopCase{"EmptyTextAfterAnAnywhereSearch", true, Stop::EmptyText, false, 5, 2, kAtFive, "2",
                 "11", "5"},
        StopCase{"PositionNotANumberAtStart", false, Stop::PositionNotANumber, false, 0, 0, "", "",
                 "11", "0"},
        // The new position with the old length: only line 6 holds AB at byte 1.
        StopCase{"LengthNotANumber", true, Stop::LengthNotANumber, false, 1, 2, "cAB6\n", "6", "11",
                 "1"},
        StopCase{"NoFileReadsNothing", true, Stop::NoFile, false, 5, 2, "", "", "0", "0"},
        StopCase{"NoFileThenTheFileAgain", true, Stop::NoFile, true, 5, 2, kAtFive, "2", "11",
                 "5"}),
    [](const ::testing::TestParamInfo<StopCase>& stop) { return stop.param.name; });

}  // namespace
