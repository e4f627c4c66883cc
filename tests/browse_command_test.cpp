// File > Open, ＮＥＸＴ, BACK and ＴＯＰ on the scripted user interface.
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "command_fixture.h"

namespace {

class BrowseTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        // Field No1 is the first byte, so every line shown is extracted without a prompt.
        SetField(1, "1", "1");
    }

    // The current line, its number and its length, as the memos hold them.
    std::string Screen()
    {
        return Shown(Control::Memo1) + "|" + Shown(Control::Memo6) + "|" + Shown(Control::Memo7);
    }

    // File > Open of `path`, answered Yes, that must fail.
    void OpenRefused(const std::string& path)
    {
        ExpectOpenChoice(path);
        ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
        ExpectPrompt("読み込みエラーが発生しました", "エラー");
        Run(&form::TForm1::Open1Click);
    }
};

TEST_F(BrowseTest, OpenShowsTheFirstLineItsNumberAndItsLengthInBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string screen;
        std::string memo2;  // field No1, the first byte
    } cases[] = {
        {"LF", "ABC\nDEF\n", "ABC|1|3", "A"},
        {"CR LF: the CR is no part of the line", "ABC\r\nDEF\r\n", "ABC|1|3", "A"},
        // あいう; field No1 is the lead byte of あ
        {"double-byte characters count two", "\x82\xA0\x82\xA2\x82\xA4\r\n",
         "\x82\xA0\x82\xA2\x82\xA4|1|6", "\x82"},
        {"no LF at all", "XY", "XY|1|2", "X"},
        // Only the CR right before LF is dropped.
        {"a CR elsewhere counts", "A\rB\r\r\n", "A\rB\r|1|4", "A"},
        {"NUL ends the text", std::string("AB\0CD\n", 6), "AB|1|2", "A"},
        {"empty first line", "\nA\n", "|1|0", ""},
        {"empty file", "", "|1|0", ""},
        {"cut double-byte character", "A\x82\n", "A\x82|1|2", "A"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("in" + std::to_string(++n) + ".txt", c.bytes);
        Open(path);
        EXPECT_EQ(Screen(), c.screen);
        EXPECT_EQ(Shown(Control::OpenFil), path);
        EXPECT_EQ(probe.InputPath(), path);
        EXPECT_EQ(Shown(Control::Memo2), c.memo2);
    }
    EXPECT_EQ(prompts.size(), std::size(cases));  // only the confirmations
}

TEST_F(BrowseTest, OpenCancelledLeavesTheFileWhereItWas)
{
    const std::string path = WriteFile("in.txt", "L1\nL2\nL3\nL4\n");
    Open(path);
    Next();
    ExpectOpenChoice(std::nullopt);
    Run(&form::TForm1::Open1Click);
    EXPECT_EQ(Screen(), "L2|2|2");
    EXPECT_EQ(Shown(Control::OpenFil), path);
    EXPECT_EQ(probe.InputPath(), "");
    EXPECT_EQ(probe.NextPos(), 0);

    // The reader goes on, but the line is recorded as starting at 0, so BACK finds the top.
    Next();
    EXPECT_EQ(Screen(), "L3|3|2");
    EXPECT_EQ(probe.LineStart(), 0);
    Back();
    EXPECT_EQ(Screen(), "L1|1|2");
}

TEST_F(BrowseTest, OpenAnsweredNoEmptiesThePathAndKeepsTheFile)
{
    Open(WriteFile("in.txt", "L1\nL2\nL3\n"));
    const std::string other = WriteFile("other.txt", "O1\n");
    ExpectOpenChoice(other);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdNo);
    Run(&form::TForm1::Open1Click);
    EXPECT_EQ(Shown(Control::OpenFil), "");
    EXPECT_EQ(Screen(), "L1|1|2");
    EXPECT_EQ(probe.InputPath(), other);
    Next();
    EXPECT_EQ(Screen(), "L2|2|2");
}

TEST_F(BrowseTest, OpenRefusesWhatIsNotAReadableRegularFile)
{
    const std::string fifo = PathIn("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = PathIn("folder");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", PathIn("missing.txt")},
        {"directory", folder},
        {"FIFO", fifo},           // would wait for a writer
        {"device", "/dev/zero"},  // one endless line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteFile("in.txt", "L1\nL2\n"));
        Next();
        OpenRefused(c.path);
        EXPECT_EQ(Shown(Control::OpenFil), c.path);
        EXPECT_EQ(probe.InputPath(), c.path);
        EXPECT_EQ(Screen(), "L2|2|2");
        EXPECT_EQ(probe.NextPos(), 0);
        EXPECT_FALSE(probe.Input().Failed());
    }
}

TEST_F(BrowseTest, NextPastTheEndShowsEmptyLinesAndKeepsCounting)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t lastNextPos;
    } cases[] = {
        {"last line ends with LF", "L1\nL2\n", 6},
        {"last line without LF", "L1\nL2", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteFile("in.txt", c.bytes));
        Next();
        EXPECT_EQ(Screen(), "L2|2|2");
        EXPECT_EQ(probe.NextPos(), c.lastNextPos);
        Next();
        EXPECT_EQ(Screen(), "|3|0");
        EXPECT_EQ(probe.NextPos(), -1);
        Next();
        EXPECT_EQ(Screen(), "|4|0");
        EXPECT_EQ(Shown(Control::Memo2), "");

        // A seek clears what the read past the end left.
        Top();
        EXPECT_EQ(Screen(), "L1|1|2");
        EXPECT_EQ(probe.NextPos(), 3);
        Next();
        EXPECT_EQ(Screen(), "L2|2|2");
    }
}

TEST_F(BrowseTest, OpenAfterReadingPastTheEndWorksAtOnce)
{
    const std::string path = WriteFile("in.txt", "L1\n");
    Open(path);
    Next();
    Next();
    ASSERT_TRUE(probe.Input().Failed());
    Open(WriteFile("other.txt", "O1\nO2\n"));
    EXPECT_EQ(Screen(), "O1|1|2");
    Next();
    Next();
    Next();
    Open(path);
    EXPECT_EQ(Screen(), "L1|1|2");
}

TEST_F(BrowseTest, BackOverLinesOfEqualLengthShowsThePreviousLine)
{
    std::string bytes;
    for (int k = 1; k <= 9; ++k)
        bytes += "L0" + std::to_string(k) + "\r\n";
    Open(WriteFile("in.txt", bytes));
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        Top();
        for (int i = 1; i < k; ++i)
            Next();
        ASSERT_EQ(Shown(Control::Memo6), std::to_string(k));
        Back();
        const int shown = k >= 3 ? k - 1 : 1;
        EXPECT_EQ(Screen(), "L0" + std::to_string(shown) + "|" + std::to_string(shown) + "|3");
        EXPECT_EQ(probe.LineStart(), 5 * (shown - 1));
    }
    // Step by step back from the end.
    Top();
    for (int i = 1; i < 9; ++i)
        Next();
    for (int k = 8; k >= 1; --k) {
        Back();
        EXPECT_EQ(Screen(), "L0" + std::to_string(k) + "|" + std::to_string(k) + "|3");
    }
}

TEST_F(BrowseTest, BackEstimatesFromTheCurrentLineOnly)
{
    struct Case {
        const char* name;
        std::string bytes;
        int nexts;  // after the open
        std::string screen;
    } cases[] = {
        // The target falls in line 2, so the line after it is the current one again.
        {"long previous line", "A\nBBBBBBBBBB\nC\n", 2, "C|2|1"},
        {"empty lines: target 0", "\n\n\n\n", 2, "|1|0"},
        // Line 7 starts at 12 and is 5 bytes: the target 4 lies in line 3.
        {"short previous lines", "1\n2\n3\n4\n5\n6\nDDDD\n", 6, "4|6|1"},
        {"line 1", "A\nB\n", 0, "A|1|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteFile("in.txt", c.bytes));
        for (int i = 0; i < c.nexts; ++i)
            Next();
        Back();
        EXPECT_EQ(Screen(), c.screen);
    }
}

TEST_F(BrowseTest, LongLineIsCutAndTheNextReadStartsAtTheNextLine)
{
    const std::string longLine(2600, 'X');
    Open(WriteFile("in.txt", "short\n" + longLine + "\nnext\n"));
    Next();
    EXPECT_EQ(Screen(), std::string(2549, 'X') + "|2|2549");
    EXPECT_EQ(probe.LineBytes(), 2601);
    EXPECT_EQ(probe.NextPos(), 6 + 2601);
    Next();
    EXPECT_EQ(Screen(), "next|3|4");
}

// A line of many MiB (a file with few LFs, or CR alone) is long work for the command that
// reads it: busy, with progress, until the line has been read.
TEST_F(BrowseTest, ALineOfManyMiBIsReadUnderABusyScope)
{
    const std::int64_t step = document::InputStream::kLongLineStep;
    const std::string longLine(std::size_t(3 * step), 'X');
    Open(WriteFile("in.txt", "short\n" + longLine + "\nnext\n"));
    EXPECT_EQ(ui.busyScopes, 0);
    Next();
    EXPECT_EQ(Screen(), std::string(2549, 'X') + "|2|2549");
    EXPECT_EQ(ui.busyScopes, 1);
    EXPECT_GE(ui.progressCalls, 2);
    Next();
    EXPECT_EQ(Screen(), "next|3|4");
    EXPECT_EQ(ui.busyScopes, 1);
}

class BrowseBeforeAnyFileTest : public BrowseTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(BrowseBeforeAnyFileTest, ShowsAnEmptyFirstLine)
{
    const std::string button = GetParam();
    Run(button == "NEXT"  ? &form::TForm1::Button1Click
        : button == "TOP" ? &form::TForm1::Button2Click
                          : &form::TForm1::Button3Click);
    EXPECT_EQ(Screen(), "|1|0");
    EXPECT_EQ(probe.NextPos(), -1);
    EXPECT_TRUE(prompts.empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, BrowseBeforeAnyFileTest,
                         ::testing::Values("NEXT", "TOP", "BACK"));

// Offsets past 4 GiB. The file is sparse: its second line is 4 GiB of NUL bytes, which the
// test skips by moving the reader to the third line, as ＮＥＸＴ over it would.
TEST_F(BrowseTest, BackAndTopBeyondFourGiB)
{
    const std::int64_t third = (std::int64_t{1} << 32) + 10;
    const std::string path = PathIn("big.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string head = "FIRST\n";
    const std::string tail = "\nAAAA\nBBBB\nCCCC\n";
    const bool written = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                         ::pwrite(fd, tail.data(), tail.size(), third - 1) == ssize_t(tail.size());
    ::close(fd);
    if (!written)
        GTEST_SKIP() << "no sparse file of 4 GiB here";

    Open(path);
    EXPECT_EQ(Screen(), "FIRST|1|5");
    probe.Input().Seek(third);
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "AAAA");
    EXPECT_EQ(probe.NextPos(), third + 5);
    Next();
    Next();
    EXPECT_EQ(Screen(), "CCCC|4|4");
    EXPECT_EQ(probe.LineStart(), third + 10);

    Back();
    EXPECT_EQ(Screen(), "BBBB|3|4");
    EXPECT_EQ(probe.LineStart(), third + 5);
    EXPECT_EQ(probe.NextPos(), third + 10);
    // The target falls two bytes before the third line, in the NUL line's end.
    Back();
    EXPECT_EQ(Screen(), "AAAA|2|4");
    EXPECT_EQ(probe.LineStart(), third);

    Top();
    EXPECT_EQ(Screen(), "FIRST|1|5");
    EXPECT_EQ(probe.NextPos(), 6);
}

}  // namespace
