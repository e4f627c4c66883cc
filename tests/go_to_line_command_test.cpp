// Go to line against TOP and NEXT: every line of small files reached either way leaves the
// same state and the same controls.
#include <string>
#include <vector>

#include "command_fixture.h"

namespace {

using GoTo = form::TForm1::GoTo;

// The defaulted equality compares each member, so a new member here extends the checks of the
// line-by-line test. Now() fills the members by position, so both lists must keep the same order.
struct Seen {
    std::int64_t nextPos, lineNo, lineStart, lineBytes, position;
    std::string line, memo1, memo6, memo7, memo2, memo10, lastRecord;
    bool recordReady, searchHit, atEnd, failed;
    std::array<std::int32_t, 12> joinOrder;
    std::int32_t searchPos, searchLen;
    bool operator==(const Seen&) const = default;
};

class GoToLineTest : public CommandTest {
protected:
    Seen Now()
    {
        document::InputStream& in = probe.Input();
        return {probe.NextPos(),       probe.LineNo(),         probe.LineStart(),
                probe.LineBytes(),     in.Position(),          std::string(form.Input().Line()),
                Shown(Control::Memo1), Shown(Control::Memo6),  Shown(Control::Memo7),
                Shown(Control::Memo2), Shown(Control::Memo10), probe.LastRecord(),
                probe.RecordReady(),   probe.SearchHit(),      in.AtEnd(),
                in.Failed(),           probe.JoinOrder(),      probe.SearchPos(),
                probe.SearchLen()};
    }
    form::TForm1::GoToResult GoToLine(std::int64_t n)
    {
        form::TForm1::GoToResult result;
        Run([&] { result = form.GoToLine(n); });
        return result;
    }
    void TopThenNext(std::int64_t n)
    {
        Top();
        for (std::int64_t i = 1; i < n; ++i)
            Next();
    }
};

TEST_F(GoToLineTest, LeavesWhatTopAndNextLeave)
{
    // Both lengths exceed the 2549 bytes that the reader keeps of a line, so the shown text is cut
    // while the positions must still count the full line.
    const std::string longLine(3000, 'L');
    const std::string longer(6000, 'M');
    std::string many;
    // Lengths and line ends vary so that no line start follows from a fixed width: i = 6 gives
    // "R6z" with LF, i = 8 gives "R8zzz" with CR LF.
    for (int i = 0; i < 40; ++i)
        many += "R" + std::to_string(i) + std::string(std::size_t(i % 5), 'z') +
                (i % 4 ? "\n" : "\r\n");
    struct File {
        const char* name;
        std::string bytes;
        std::int64_t lines;
    };
    // Only LF ends a line, so the CR case has two lines. The NUL case passes its size of 8, since
    // a plain C string would stop at the first NUL.
    const std::vector<File> files = {
        {"one empty line", "\n", 1},
        {"CR LF", "ab\r\ncd\r\n\r\nef\r\n", 4},
        {"no final LF", "ab\ncd\nlast", 3},
        {"CR alone", "a\rb\rc\nd\r", 2},
        {"NUL", std::string("a\0b\n\0\nc\0", 8), 3},
        {"long lines", "a\n" + longLine + "\n" + longer + "\r\nb\n" + longer, 5},
        {"many lines", many, 40},
        {"CP932", "\x83\x4c\x83\x8b\n\x93\xfa\x96\x7b\x8c\xea\n", 2},
    };
    form.SetLineIndexStep(3);
    search::ScanOptions options;
    // Chunks this small split even these files: counted from the start of the CR LF file, byte 7
    // is the LF of "cd", cut off from its CR.
    options.chunkBytes = 7;
    options.workers = 2;
    form.SetScanOptions(options);
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        // The ranks put field 2 before field 1, so the line "cd" joins "c" and then "d", against
        // the order of the fields.
        SetField(1, "2", "2");
        SetField(2, "1", "1");
        SetRanks({"2", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
        SetEdit(Control::SeeEdit, "zz");
        // The file's index in the vector makes the name unique. The loop must bind by reference,
        // as a copy's address would make the subtraction meaningless.
        Open(WriteFile(std::string("f") + std::to_string(&file - files.data()), file.bytes));
        for (std::int64_t n = 1; n <= file.lines; ++n) {
            SCOPED_TRACE("line " + std::to_string(n));
            TopThenNext(n);
            const Seen expected = Now();
            // From elsewhere in the file, after the line past the last.
            TopThenNext(file.lines + 1);
            // Counted after the walk, so that only a prompt from GoToLine itself can fail the
            // check.
            const std::size_t promptsBefore = prompts.size();
            EXPECT_EQ(GoToLine(n).outcome, GoTo::Done);
            EXPECT_EQ(prompts.size(), promptsBefore);
            // This covers the whole state but does not tell which member differs; the checks after
            // it print three of them.
            EXPECT_TRUE(Now() == expected);
            EXPECT_EQ(Now().line, expected.line);
            EXPECT_EQ(Now().memo10, expected.memo10);
            EXPECT_EQ(Now().nextPos, expected.nextPos);
        }
        // No such line: nothing changes, and the count is told.
        TopThenNext(1);
        const Seen before = Now();
        // 0 and the line count plus one lie just outside the valid range.
        for (const std::int64_t n : {std::int64_t{0}, file.lines + 1, std::int64_t{-5}}) {
            const form::TForm1::GoToResult result = GoToLine(n);
            EXPECT_EQ(result.outcome, GoTo::NoSuchLine);
            EXPECT_EQ(result.lines, file.lines);
            EXPECT_TRUE(Now() == before);
        }
    }
}

TEST_F(GoToLineTest, FindsTheLineHoldingEachByte)
{
    form.SetLineIndexStep(2);
    SetField(1, "1", "1");
    const std::string bytes = "ab\r\n\ncd\nlast";
    Open(WriteFile("f", bytes));
    // A line end belongs to the line it ends: bytes 0 to 3 are "ab" CR LF, byte 4 is the empty
    // line, 5 to 7 are "cd" LF and 8 to 11 are "last".
    const std::vector<std::int64_t> holding = {1, 1, 1, 1, 2, 3, 3, 3, 4, 4, 4, 4};
    for (std::size_t at = 0; at < bytes.size(); ++at)
        EXPECT_EQ(form.LineHoldingByte(std::int64_t(at)), holding[at]) << at;
    // The offset one past the last byte is in no line and gives 0, unlike the -1 given when no
    // file is open.
    EXPECT_EQ(form.LineHoldingByte(std::int64_t(bytes.size())), 0);
}

TEST_F(GoToLineTest, ExtractsTheLineArrivedAtOnceWithItsError)
{
    SetField(1, "1", "1");
    Open(WriteFile("f", "ab\ncd\nef\n"));
    // Set after Open, which still needs a valid position; from here each extraction of field 1
    // fails to convert.
    SetField(1, "x", "1");
    SetRanks({"1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
    ExpectConversionError();
    GoToLine(3);
    // One error, not one for each line passed: only the line arrived at is extracted, and its text
    // and number are shown despite the error.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Shown(Control::Memo1), "ef");
    EXPECT_EQ(Shown(Control::Memo6), "3");
}

TEST_F(GoToLineTest, BeforeAnyFileNothingHappens)
{
    EXPECT_EQ(GoToLine(1).outcome, GoTo::NoFile);
    EXPECT_EQ(form.LineHoldingByte(0), -1);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(GoToLineTest, LinesOfOneLengthAreReachedBeforeTheWalkAndAfterIt)
{
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        std::string number = std::to_string(i + 1);
        bytes += std::string(8 - number.size(), '0') + number + "\r\n";
    }
    SetField(1, "1", "1");
    Open(WriteFile("f", bytes));
    // The last line comes first, right after Open, then jumps go both backwards and forwards.
    for (const std::int64_t n : {10000, 1, 1234, 9999}) {
        EXPECT_EQ(GoToLine(n).outcome, GoTo::Done);
        EXPECT_EQ(std::stoll(Shown(Control::Memo1)), n);
        EXPECT_EQ(probe.LineStart(), (n - 1) * 10);
        EXPECT_EQ(probe.NextPos(), n * 10);
    }
    EXPECT_EQ(GoToLine(10001).lines, 10000);
}

}  // namespace
