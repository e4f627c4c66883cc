// SEARCH and SNext on the scripted user interface.
#include <cstdio>
#include <set>

#include "command_fixture.h"

namespace {

constexpr const char* kIgnored = "検索文字の位置長さは無視されます。";
constexpr const char* kNotReady = "読み込み準備が出来ていません";
constexpr const char* kNoMatch = "該当データはありません";
constexpr const char* kLast = "最後のデータに到達しました。";
constexpr const char* kNoHit = "検索データがありません。";

std::string Join(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\n";
    return bytes;
}

// Ten lines "Lnn --", those in `hits` being "Lnn AB".
std::string TenLines(const std::set<int>& hits)
{
    std::string bytes;
    for (int n = 1; n <= 10; ++n)
        bytes += (n < 10 ? "L0" : "L") + std::to_string(n) + (hits.count(n) ? " AB\n" : " --\n");
    return bytes;
}

class SearchTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        SetField(1, "1", "10");  // every line shown lists a field, without a prompt
    }

    void Search(const std::string& text)
    {
        SetEdit(Control::SeeEdit, text);
        Run(&form::TForm1::Button4Click);
    }
    void SearchAnywhere(const std::string& text)
    {
        ExpectPrompt(kIgnored, "検索文字", kIdYes);
        Search(text);
    }
    void SNext() { Run(&form::TForm1::Button5Click); }
    void SetSlice(const std::string& position, const std::string& length)
    {
        SetMemo(Control::Memo9, position);
        SetMemo(Control::Memo11, length);
    }
    std::string LineNoShown() { return Shown(Control::Memo6); }
    std::string LineShown() { return Shown(Control::Memo1); }
};

// The line stopped on runs on for MiB: its reading reports to SEARCH's own busy scope.
TEST_F(SearchTest, ALongLineStoppedOnReportsToTheSearch)
{
    const std::string longLine =
        "AB" + std::string(std::size_t(3 * document::InputStream::kLongLineStep), 'X');
    Open(WriteFile("in.txt", "L01\n" + longLine + "\nL03\n"));
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "2");
    EXPECT_EQ(ui.busyScopes, 1);
}

TEST_F(SearchTest, BeforeAnyFileTheStreamCheckComesBeforeTheTextCheck)
{
    ExpectPrompt(kNotReady, "読み込みエラー");
    Search("");
    ExpectPrompt(kNoHit, "検索ＮＧ");
    SNext();
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(SearchTest, EmptyTextIsRefusedAndTheReaderIsRewound)
{
    Open(WriteFile("in.txt", TenLines({4})));
    Next();
    Next();
    ExpectPrompt("検索文字を入力して下さい", "検索文字");
    Search("");
    EXPECT_EQ(LineNoShown(), "3");
    Next();
    EXPECT_EQ(LineNoShown(), "1");
    EXPECT_EQ(LineShown(), "L01 --");
}

TEST_F(SearchTest, EmptyPositionTextsAskFirst)
{
    Open(WriteFile("in.txt", TenLines({4})));
    Next();
    Next();
    ExpectPrompt(kIgnored, "検索文字", kIdNo);
    Search("AB");
    EXPECT_EQ(LineNoShown(), "3") << "No must leave without searching";
    EXPECT_FALSE(probe.SearchHit());

    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "4");
    EXPECT_EQ(LineShown(), "L04 AB");
    EXPECT_FALSE(probe.PositionalSearch());
}

TEST_F(SearchTest, PositionalAndAnywhereHits)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string text;              // as typed
        std::string position, length;  // both empty: anywhere
        int found;                     // line number, 0 for none
    } cases[] = {
        {"slice at 3", {"ABxxxx", "xxAByy"}, "AB", "3", "2", 2},
        {"same lines anywhere", {"ABxxxx", "xxAByy"}, "AB", "", "", 1},
        {"slice cut by the line's end", {"xxxxABxx", "xxxxAB"}, "AB", "5", "4", 2},
        {"length 0 matches nothing", {"AB", "xxAB"}, "AB", "1", "0", 0},
        {"case differs", {"ABC", "abc"}, "abc", "", "", 2},
        // タ is 83 5E; '^' is 5E
        {"starts on a trail byte", {"xx", "\x83\x5e"}, "^", "", "", 2},
        // データ: 83 66 81 5B 83 5E
        {"double-byte text",
         {"\x83\x66\x81\x5b", "x\x83\x66\x81\x5b\x83\x5e"},
         "\x83\x66\x81\x5b\x83\x5e",
         "",
         "",
         2},
        {"no line holds it", {"abc", "def"}, "x", "", "", 0},
        {"a NUL ends the line's text", {std::string("ab\0AB", 5), "xxAB"}, "AB", "", "", 2},
        {"CR of CR LF is not in the slice", {"xxxxABxx\r", "xxxxAB\r"}, "AB", "5", "4", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteFile("in.txt", Join(c.lines) + "last\n"));
        Next();
        Next();  // line 3 shown
        SetSlice(c.position, c.length);
        if (c.position.empty())
            ExpectPrompt(kIgnored, "検索文字", kIdYes);
        if (c.found == 0)
            ExpectPrompt(kNoMatch, "データ無し");
        Search(c.text);
        EXPECT_EQ(probe.SearchHit(), c.found != 0);
        if (c.found != 0) {
            EXPECT_EQ(LineNoShown(), std::to_string(c.found));
        } else {
            EXPECT_EQ(LineNoShown(), "3") << "the line shown before stays";
            Next();
            EXPECT_EQ(LineNoShown(), "1") << "not rewound";
        }
    }
}

TEST_F(SearchTest, DigitCheckOfPositionAndLength)
{
    enum Outcome { Asks, ConversionError, Takes };
    struct Case {
        std::string position, length;  // as typed; "\n" is a line break (CR LF in the text)
        Outcome outcome;
        std::int32_t searchPos = 0;  // SearchPos afterwards, unless it asks
        int found = 0;               // for Takes: the line found, 0 for none
        const char* where = "";      // for ConversionError: the control named
    } cases[] = {
        {"12\n", "2", Asks},  // four bytes with CR LF, not all digits
        {"1a", "2", Asks},
        {"1", " 2", Asks},
        {"+1", "2", Asks},
        {"3", "-1", Asks},
        {"123\n", "2", ConversionError, 0, 0, "検索文字の位置"},  // five bytes: not checked
        // three bytes: the position is taken first
        {"1", "5\n", ConversionError, 1, 0, "検索文字の長さ"},
        {"abcde", "2", ConversionError, 1, 0, "検索文字の位置"},
        // １２３, six bytes of full-width digits
        {"\x82\x50\x82\x51\x82\x52", "2", ConversionError, 1, 0, "検索文字の位置"},
        {"00012", "2", Takes, 12, 2},
        {"0012", "02", Takes, 12, 2},
        {"-0001", "2", Takes, -1, 0},  // below 1: an empty slice, nothing read outside
    };
    const std::string path = WriteFile("in.txt", "xxAB\nxxxxxxxxxxxAB\nlast\n");
    for (const Case& c : cases) {
        SCOPED_TRACE("position \"" + c.position + "\" length \"" + c.length + "\"");
        Open(path);
        Next();
        Next();  // line 3 shown
        SetSlice(c.position, c.length);
        switch (c.outcome) {
        case Asks: ExpectPrompt(kIgnored, "検索文字", kIdNo); break;
        case ConversionError: ExpectConversionError(); break;
        case Takes:
            if (c.found == 0)
                ExpectPrompt(kNoMatch, "データ無し");
            break;
        }
        const std::size_t before = prompts.size();
        Search("AB");
        EXPECT_EQ(prompts.size(), before + (c.outcome == Takes && c.found != 0 ? 0 : 1));
        EXPECT_EQ(probe.PositionalSearch(), c.outcome != Asks);
        if (c.outcome != Asks) {
            EXPECT_EQ(probe.SearchPos(), c.searchPos);
        }
        if (c.outcome == ConversionError) {
            ASSERT_FALSE(errors.empty());
            const std::string& typed =
                c.where == std::string("検索文字の位置") ? c.position : c.length;
            std::string text;
            for (char ch : typed)
                text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            EXPECT_EQ(errors.back().text, text);
            EXPECT_EQ(errors.back().where, c.where);
        }
        if (c.outcome == Takes) {
            EXPECT_EQ(probe.SearchLen(), 2);
        }
        const bool moved = c.outcome == Takes && c.found != 0;
        EXPECT_EQ(LineNoShown(), moved ? std::to_string(c.found) : "3");
    }
}

TEST_F(SearchTest, SearchThenSNextToTheEnd)
{
    Open(WriteFile("in.txt", TenLines({4, 9})));
    for (int i = 0; i < 5; ++i)
        Next();  // SEARCH starts from line 1 whatever line is shown
    SetSlice("5", "2");
    Search("AB");
    EXPECT_EQ(LineNoShown(), "4");
    EXPECT_EQ(LineShown(), "L04 AB");
    EXPECT_EQ(Shown(Control::Memo7), "6");
    EXPECT_EQ(Shown(Control::Memo2), "L04 AB");
    SNext();
    EXPECT_EQ(LineNoShown(), "9");
    EXPECT_EQ(LineShown(), "L09 AB");
    ExpectPrompt(kLast, "データ最終");
    SNext();
    EXPECT_EQ(LineNoShown(), "9") << "the line found last stays on screen";
    ExpectPrompt(kNoHit, "検索ＮＧ");
    SNext();
    Next();
    EXPECT_EQ(LineNoShown(), "1");
    EXPECT_EQ(LineShown(), "L01 --");
}

TEST_F(SearchTest, MatchOnlyInALastLineWithoutLf)
{
    Open(WriteFile("in.txt", "a\nb\nxxAB"));
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "3");
    EXPECT_EQ(LineShown(), "xxAB");
    ExpectPrompt(kLast, "データ最終");
    SNext();
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "3");
    EXPECT_TRUE(probe.SearchHit());
}

TEST_F(SearchTest, SNextGoesOnFromWhereNextLeftTheReader)
{
    Open(WriteFile("in.txt", TenLines({4, 6, 7})));
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "4");
    Next();
    Next();
    EXPECT_EQ(LineShown(), "L06 AB");
    SNext();
    EXPECT_EQ(LineNoShown(), "7");
}

TEST_F(SearchTest, SNextTakesTheNewTextWithTheLastSearchsSlice)
{
    Open(WriteFile("in.txt", Join({"xxAByy", "CDxxxx", "xxCDyy"})));
    SetSlice("3", "2");
    Search("AB");
    EXPECT_EQ(LineNoShown(), "1");
    SetEdit(Control::SeeEdit, "CD");
    SetSlice("", "");  // counts only from the next SEARCH: no question, slice kept
    SNext();
    EXPECT_EQ(LineNoShown(), "3");
}

TEST_F(SearchTest, SNextWithAnEmptyText)
{
    const std::string path = WriteFile("in.txt", Join({"xxAByy", "short", "xxAB", "ab", "xx"}));
    Open(path);
    SetSlice("3", "2");
    Search("AB");
    SetEdit(Control::SeeEdit, "");
    SNext();  // positional: the next line whose slice is empty
    EXPECT_EQ(LineNoShown(), "4");

    SetSlice("", "");
    SearchAnywhere("AB");
    SetEdit(Control::SeeEdit, "");
    ExpectPrompt(kLast, "データ最終");
    SNext();  // anywhere: an empty text is in no line
    EXPECT_EQ(LineNoShown(), "1");
}

TEST_F(SearchTest, WorksAfterNextSteppedPastTheEnd)
{
    Open(WriteFile("in.txt", "a\nxxAB\n"));
    Next();
    Next();
    Next();
    EXPECT_EQ(LineNoShown(), "4");
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "2");
    EXPECT_EQ(LineShown(), "xxAB");
}

// The rewind after a fruitless scan stays in the file being read, whatever File > Open was
// last answered.
TEST_F(SearchTest, RewindKeepsTheOpenFileAfterADeclinedOpen)
{
    const std::string a = WriteFile("a.txt", "a1\nxxAB");  // no final LF
    const std::string b = WriteFile("b.txt", "xxAB\nb2\n");
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "answered No");
        Open(a);
        SearchAnywhere("AB");
        EXPECT_EQ(LineNoShown(), "2");
        ExpectOpenChoice(cancelled ? std::nullopt : std::optional<std::string>(b));
        if (!cancelled)
            ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdNo);
        Run(&form::TForm1::Open1Click);
        ExpectPrompt(kLast, "データ最終");
        SNext();
        Next();
        EXPECT_EQ(LineShown(), "a1");
        EXPECT_EQ(LineNoShown(), "1");
        SearchAnywhere("AB");
        EXPECT_EQ(LineShown(), "xxAB");
        EXPECT_EQ(LineNoShown(), "2");
    }
}

TEST_F(SearchTest, LinesAfterAnOverlongLineAreFound)
{
    // The text lies past the 2549 bytes that line 2 keeps.
    const std::string longLine = std::string(2590, 'x') + "AB";
    Open(WriteFile("in.txt", Join({"a", longLine, "xxAB", "yyAB"})));
    SearchAnywhere("AB");
    EXPECT_EQ(LineNoShown(), "3");
    EXPECT_EQ(LineShown(), "xxAB");
    SNext();
    EXPECT_EQ(LineNoShown(), "4");
    ExpectPrompt(kLast, "データ最終");
    SNext();
}

// Lines straddle the reader's buffer boundaries; numbers, lengths and BACK must come out as a
// plain line-by-line read gives them.
TEST_F(SearchTest, LineNumbersAndOffsetsThroughAFileOfManyBuffers)
{
    constexpr int kLines = 300000;
    const std::set<int> hits = {116509, 233017, kLines};  // the first straddles 1 MiB
    const std::string bytes = NumberedLines(kLines, hits, "");
    const std::string path = WriteFile("big.txt", bytes);
    for (bool positional : {false, true}) {
        SCOPED_TRACE(positional ? "positional" : "anywhere");
        Open(path);
        if (positional) {
            SetSlice("7", "2");
            Search("AB");
        } else {
            SetSlice("", "");
            SearchAnywhere("AB");
        }
        auto text = [](int n, const char* tail) {
            char padded[16];
            std::snprintf(padded, sizeof padded, "%06d%s", n, tail);
            return std::string(padded);
        };
        EXPECT_EQ(LineNoShown(), "116509");
        Back();  // BACK relies on the hit's start and size
        EXPECT_EQ(LineNoShown(), "116508");
        EXPECT_EQ(LineShown(), text(116508, "--"));
        for (int hit : hits) {
            SNext();
            EXPECT_EQ(LineNoShown(), std::to_string(hit));
            EXPECT_EQ(LineShown(), text(hit, "AB"));
            EXPECT_EQ(Shown(Control::Memo7), "8");
        }
        ExpectPrompt(kLast, "データ最終");
        SNext();
    }
}

TEST_F(SearchTest, ConversionErrorShowingTheHitLeavesNoHit)
{
    Open(WriteFile("in.txt", TenLines({4})));
    SetEdit(form::JoinEdit(1), "x");
    ExpectPrompt(kIgnored, "検索文字", kIdYes);
    ExpectConversionError();
    Search("AB");
    EXPECT_EQ(LineNoShown(), "4");
    EXPECT_FALSE(probe.SearchHit());
    ExpectPrompt(kNoHit, "検索ＮＧ");
    SNext();
}

// A file stream with no file meets an end at once: SNext after a refused File > Open says the
// data has ended and rewinds, instead of stopping on an empty line past the last one.
TEST_F(SearchTest, SNextAfterARefusedOpenReachesTheEnd)
{
    Open(WriteFile("in.txt", "A1\nA2\n"));
    SetSlice("1", "1");
    Search("A");
    ASSERT_TRUE(probe.SearchHit());
    // A folder is refused; the stream is closed and cleared.
    ExpectOpenChoice(PathIn(""));
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    ExpectPrompt("読み込みエラーが発生しました", "エラー");
    Run(&form::TForm1::Open1Click);
    SetEdit(Control::SeeEdit, "");
    ExpectPrompt(kLast, "データ最終");
    SNext();
    EXPECT_FALSE(probe.SearchHit());
    EXPECT_EQ(probe.LineNo(), 0);
}

}  // namespace
