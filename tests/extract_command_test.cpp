// The fields of the line shown (Memo2, Memo10) and the output record of a line, on the
// scripted user interface.
#include <array>
#include <utility>

#include "base/bytes.h"
#include "command_fixture.h"

namespace {

using Cells = std::vector<std::pair<std::string, std::string>>;  // position, length of No1...
using Order = std::array<std::int32_t, 12>;

class ExtractTest : public CommandTest {
protected:
    // Rows 1 to 12 of the field table and all twelve ranks, the rest left empty or "0".
    void SetTable(const Cells& cells, const std::vector<std::string>& ranks)
    {
        for (int f = 1; f <= 12; ++f) {
            const std::size_t i = std::size_t(f - 1);
            const bool given = i < cells.size();
            SetField(f, given ? cells[i].first : "", given ? cells[i].second : "");
        }
        std::vector<std::string> all(12, "0");
        std::copy(ranks.begin(), ranks.end(), all.begin());
        SetRanks(all);
    }

    // Opens a new file of these lines (each ended by LF) and shows its first line.
    void OpenLines(const std::string& lines) { Open(WriteFile(NewName(), lines)); }

    // As OpenLines, when the extraction of the first line brings a prompt of its own.
    void OpenLinesThen(const std::string& lines, const std::string& text,
                       const std::string& caption)
    {
        ExpectOpenChoice(WriteFile(NewName(), lines));
        ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
        ExpectPrompt(text, caption);
        Run(&form::TForm1::Open1Click);
    }

    std::string NewName() { return "in" + std::to_string(++files_) + ".txt"; }

    std::string Edit(int field) { return Shown(form::JoinEdit(field)); }

private:
    int files_ = 0;
};

TEST_F(ExtractTest, FieldsListedAndJoined)
{
    struct Case {
        const char* name;
        std::string line;
        Cells cells;
        std::vector<std::string> ranks;
        std::string memo2;
        std::string memo10;
    } cases[] = {
        {"the example", "ABCDEFGHIJ", {{"3", "4"}, {"9", "5"}}, {"1", "2"}, "CDEF\nIJ", "CDEF\tIJ"},
        {"ranks reversed",
         "ABCDEFGHIJ",
         {{"3", "4"}, {"9", "5"}},
         {"2", "1"},
         "CDEF\nIJ",
         "IJ\tCDEF"},
        {"a gap in the ranks ends the record",
         "ABCD",
         {{"1", "1"}, {"2", "1"}, {"3", "1"}},
         {"1", "2", "4"},
         "A\nB\nC",
         "A\tB"},
        {"a shared rank goes to the highest field",
         "ABCD",
         {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}},
         {"1", "0", "0", "1"},
         "A\nB\nC\nD",
         "D"},
        {"ranks out of range leave fields out",
         "ABCD",
         {{"1", "1"}, {"2", "1"}, {"3", "1"}},
         {"13", "1", "-1"},
         "A\nB\nC",
         "B"},
        {"no ranks", "ABCD", {{"1", "1"}}, {}, "A", ""},
        {"leading empty field vanishes with its TAB",
         "ABCD",
         {{"9", "1"}, {"1", "1"}, {"2", "1"}},
         {"1", "2", "3"},
         "\nA\nB",
         "A\tB"},
        {"empty field in the middle keeps its TAB",
         "ABCD",
         {{"1", "1"}, {"9", "1"}, {"2", "1"}},
         {"1", "2", "3"},
         "A\n\nB",
         "A\t\tB"},
        {"empty field at the end keeps its TAB",
         "ABCD",
         {{"1", "1"}, {"9", "1"}},
         {"1", "2"},
         "A\n",
         "A\t"},
        {"field past the end, field after the end",
         "ABCDEFGHIJ",
         {{"9", "5"}, {"11", "1"}},
         {"1", "2"},
         "IJ\n",
         "IJ\t"},
        {"incomplete row ends the list, its field can still be joined",
         "ABCD",
         {{"1", "1"}, {"2", "1"}, {"3", ""}, {"4", "1"}},
         {"0", "2", "0", "1"},
         "A\nB",
         "D\tB"},
        // あい: a field may start or end inside a double-byte character.
        {"split double-byte characters",
         "\x82\xA0\x82\xA2",
         {{"1", "3"}, {"2", "2"}, {"4", "1"}},
         {"1", "2", "3"},
         "\x82\xA0\x82\n\xA0\x82\n\xA2",
         "\x82\xA0\x82\t\xA0\x82\t\xA2"},
        {"empty line", "", {{"1", "1"}, {"2", "2"}, {"3", "1"}}, {"1", "2"}, "\n\n", ""},
        {"all twelve",
         "ABCDEFGHIJKLM",
         {{"1", "1"},
          {"2", "1"},
          {"3", "1"},
          {"4", "1"},
          {"5", "1"},
          {"6", "1"},
          {"7", "1"},
          {"8", "1"},
          {"9", "1"},
          {"10", "1"},
          {"11", "1"},
          {"12", "1"}},
         {"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"},
         "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL",
         "L\tK\tJ\tI\tH\tG\tF\tE\tD\tC\tB\tA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable(c.cells, c.ranks);
        OpenLines(c.line + "\n");
        EXPECT_EQ(Shown(Control::Memo2), c.memo2);
        EXPECT_EQ(Shown(Control::Memo10), c.memo10);
        EXPECT_EQ(probe.RecordReady(), !c.memo10.empty());
    }
}

TEST_F(ExtractTest, EveryLineShownIsExtractedAfresh)
{
    SetTable({{"2", "2"}}, {"1"});
    SetEdit(Control::SeeEdit, "\x8c\x9f\x8d\xf5");  // 検索
    SetEdit(form::JoinEdit(4), "");
    OpenLines("ABC\nDEF\n");
    EXPECT_EQ(Shown(Control::Edit1), "\x8c\x9f\x8d\xf5");
    EXPECT_EQ(Edit(4), "0");  // an empty rank reads as 0
    Next();
    EXPECT_EQ(Shown(Control::Memo2), "EF");
    EXPECT_EQ(Shown(Control::Memo10), "EF");
}

TEST_F(ExtractTest, FieldNo1IncompleteBringsThePromptAndChangesNothingElse)
{
    const std::string lines = "ABCDEFGHIJ\nKLMNOPQRST\n";
    // A fresh table holds only its headings.
    OpenLinesThen(lines, "抽出条件が有りません。", "抽出条件");
    EXPECT_EQ(Shown(Control::Memo1), "ABCDEFGHIJ");
    EXPECT_EQ(Shown(Control::Memo2), "");
    EXPECT_FALSE(probe.RecordReady());

    const std::pair<std::string, std::string> incomplete[] = {{"", ""}, {"3", ""}, {"", "4"}};
    for (const auto& [position, length] : incomplete) {
        SCOPED_TRACE("No1 " + position + "/" + length);
        SetTable({{"3", "4"}, {"9", "5"}}, {"1", "2"});
        SetEdit(Control::SeeEdit, "old");
        OpenLines(lines);
        ASSERT_EQ(Shown(Control::Memo10), "CDEF\tIJ");

        SetField(1, position, length);
        SetEdit(Control::SeeEdit, "new");
        SetEdit(form::JoinEdit(3), "");
        ExpectPrompt("抽出条件が有りません。", "抽出条件");
        Next();
        EXPECT_EQ(Shown(Control::Memo1), "KLMNOPQRST");
        EXPECT_EQ(Shown(Control::Memo2), "");
        EXPECT_EQ(Shown(Control::Memo10), "CDEF\tIJ");
        EXPECT_TRUE(probe.RecordReady());
        EXPECT_EQ(Shown(Control::Edit1), "old");
        EXPECT_EQ(Edit(3), "");
        EXPECT_EQ(probe.JoinOrder(), (Order{1, 2}));
    }
}

// A text that is not an integer stops the extraction where it is met; the window goes on. The
// error names the cell or edit that held the text, and carries the text as it was.
TEST_F(ExtractTest, ConversionErrorLeavesThePartialStateAndTheWindowUsable)
{
    const std::string lines = "ABCDEFGHIJ\nKLMNOPQRST\nUVWXYZ0123\n";
    struct Case {
        const char* name;
        Cells cells;
        std::vector<std::string> ranks;
        std::string memo2;
        std::string edit4;  // the rank edit of No3, left empty before the line is shown
        Order joinOrder;
        std::string text, where;  // of the error
    } cases[] = {
        // In the listing: the rows before are listed, the ranks not yet completed.
        {"position not an integer",
         {{"3", "4"}, {"x", "5"}},
         {"1", "2"},
         "MNOP",
         "",
         {},
         "x",
         "No2 の位置"},
        {"length a blank", {{"3", "4"}, {"9", " "}}, {"1", "2"}, "MNOP", "", {}, " ", "No2 の長さ"},
        {"length out of range",
         {{"3", "4"}, {"9", "4294967297"}},
         {"1", "2"},
         "MNOP",
         "",
         {},
         "4294967297",
         "No2 の長さ"},
        // １, a full-width digit
        {"position a double-byte digit",
         {{"3", "4"}, {"\x82\x50", "5"}},
         {"1", "2"},
         "MNOP",
         "",
         {},
         "\x82\x50",
         "No2 の位置"},
        // In the join order: met at rank 1, after the fields before it with rank 1.
        {"rank not an integer",
         {{"3", "4"}, {"9", "5"}},
         {"1", "a"},
         "MNOP\nST",
         "0",
         {1},
         "a",
         "No2 の結合順位"},
        {"rank a decimal",
         {{"3", "4"}, {"9", "5"}},
         {"2", "1.0"},
         "MNOP\nST",
         "0",
         {},
         "1.0",
         "No2 の結合順位"},
        {"rank of No5 a letter",
         {{"3", "4"}, {"9", "5"}},
         {"1", "2", "0", "0", "x"},
         "MNOP\nST",
         "0",
         {1},
         "x",
         "No5 の結合順位"},
        // In the record: a rank given to a field with an empty row.
        {"joined row empty",
         {{"3", "4"}, {"9", "5"}},
         {"2", "0", "0", "0", "1"},
         "MNOP\nST",
         "0",
         {5, 1},
         "",
         "No5 の位置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTable({{"3", "4"}, {"9", "5"}}, {"1", "2"});
        SetEdit(Control::SeeEdit, "old");
        OpenLines(lines);
        ASSERT_EQ(Shown(Control::Memo10), "CDEF\tIJ");

        SetTable(c.cells, c.ranks);
        SetEdit(form::JoinEdit(3), "");
        SetEdit(Control::SeeEdit, "new");
        ExpectConversionError();
        Next();
        EXPECT_EQ(prompts.back().second, "ＫＥＬＶＡＤ");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().text, c.text);
        EXPECT_EQ(errors.back().where, c.where);
        EXPECT_EQ(Shown(Control::Memo1), "KLMNOPQRST");
        EXPECT_EQ(Shown(Control::Memo6), "2");
        EXPECT_EQ(Shown(Control::Edit1), "new");
        EXPECT_EQ(Shown(Control::Memo2), c.memo2);
        EXPECT_EQ(Edit(3), c.edit4);
        EXPECT_EQ(probe.JoinOrder(), c.joinOrder);
        EXPECT_EQ(Shown(Control::Memo10), "CDEF\tIJ");
        EXPECT_TRUE(probe.RecordReady());

        // Put right, the next line is extracted as usual.
        SetTable({{"3", "4"}, {"9", "5"}}, {"2", "1"});
        Next();
        EXPECT_EQ(Shown(Control::Memo1), "UVWXYZ0123");
        EXPECT_EQ(Shown(Control::Memo2), "WXYZ\n23");
        EXPECT_EQ(Shown(Control::Memo10), "23\tWXYZ");
    }
}

// WriteRecord on its own: the lines come straight into the line buffer, the join order from
// the line shown before.
class WriteRecordTest : public ExtractTest {
protected:
    void SetUp() override
    {
        ExtractTest::SetUp();
        SetTable({{"1", "1"}, {"2", "1"}}, {"1", "2"});
        OpenLines("AB\n");
        ASSERT_TRUE(probe.Output().Open(PathIn("out.txt")));
    }

    void Write(const std::string& line)
    {
        probe.SetLine(line);
        probe.WriteRecord();
    }

    std::string Written()
    {
        EXPECT_TRUE(probe.Output().Flush());
        return WrittenSoFar(probe.Output(), PathIn("out.txt"));
    }
};

struct RecordCase {
    const char* name;
    std::vector<std::string> lines;
    std::string file;
};

void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordSequenceTest : public WriteRecordTest,
                           public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordSequenceTest, WritesTheJoinedFieldsUnlessEmptyOrRepeated)
{
    for (const std::string& line : GetParam().lines)
        Write(line);
    EXPECT_EQ(Written(), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordSequenceTest,
    ::testing::Values(
        RecordCase{"NoSeparatorLfAfterEach", {"ABC", "CDE"}, "AB\nCD\n"},
        RecordCase{"RepeatOfTheLastWrittenDropped", {"AB", "AB", "CD", "AB"}, "AB\nCD\nAB\n"},
        RecordCase{"EmptyRecordsDropped", {"", "AB", "", "AB", ""}, "AB\n"},
        RecordCase{"FieldsJoiningToTheSameBytes", {"AB", "ABx"}, "AB\n"},
        RecordCase{"ShortLine", {"A", "AB", "A"}, "A\nAB\nA\n"},
        // あい cut after its third byte: the bytes pass unchanged.
        RecordCase{"BytesUnchanged", {"\x82\xA0\x82\xA2", "A\x82\xA0"}, "\x82\xA0\nA\x82\n"},
        RecordCase{"NothingAtAll", {"", ""}, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WriteRecordTest, TheExampleRecord)
{
    SetTable({{"3", "4"}, {"9", "5"}}, {"1", "2"});
    OpenLines("ABCDEFGHIJ\n");
    ASSERT_EQ(Shown(Control::Memo10), "CDEF\tIJ");
    probe.WriteRecord();
    EXPECT_EQ(Written(), "CDEFIJ\n");
    EXPECT_EQ(probe.LastRecord(), "CDEFIJ");
}

TEST_F(WriteRecordTest, JoinOrderOfTheLastLineShownCellsAsTheyAreNow)
{
    Write("ABCD");
    // New ranks count only from the next line shown...
    SetRanks({"2", "1"});
    Write("WXYZ");
    // ...a changed cell at once.
    SetField(2, "2", "3");
    Write("WXYZ");
    EXPECT_EQ(Written(), "AB\nWX\nWXYZ\n");
}

TEST_F(WriteRecordTest, CellNotAnIntegerWritesNothing)
{
    Write("AB");
    SetField(2, "2", "x");
    probe.SetLine("CD");
    EXPECT_THROW(probe.WriteRecord(), base::ConversionError);
    EXPECT_EQ(probe.LastRecord(), "AB");
    SetField(2, "2", "1");
    Write("CD");
    EXPECT_EQ(Written(), "AB\nCD\n");
}

}  // namespace
