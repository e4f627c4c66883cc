// Hostile input on the scripted user interface: binary files, files that change while they are
// open, inputs and outputs that are not regular files, and control texts at the limits. Every
// run ends with the input file as it was and a command that still works.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QDir>

#include "command_fixture.h"

namespace {

constexpr const char* kReadError = "読み込みエラーが発生しました";
constexpr const char* kIgnored = "検索文字の位置長さは無視されます。";
constexpr const char* kNoMatch = "該当データはありません";
constexpr const char* kLast = "最後のデータに到達しました。";
constexpr const char* kNoHit = "検索データがありません。";
constexpr const char* kNotReady = "読み込み準備が出来ていません";
constexpr const char* kAll = "すべてのデータを書き出します";
constexpr const char* kOverwrite = "同じFile名が有ります、上書きしますか？";
constexpr const char* kConfirm = "選択したfileで書き出します";
constexpr const char* kDone = "File出力完了。";
constexpr const char* kCannotCreate = "書き込みFileが作成できません。";
constexpr const char* kWriteError = "書き込みエラーが発生しました。";
constexpr const char* kBadCount = "正しい書き込み数をいれてください。";

constexpr std::size_t kLineLimit = 2549;

std::uint64_t Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The byte-string substring: from 1-based `position`, at most `length` bytes, cut at the end,
// empty for a position outside the text or a length below 1.
std::string Slice(const std::string& text, std::int64_t position, std::int64_t length)
{
    const auto size = static_cast<std::int64_t>(text.size());
    if (position < 1 || length < 1 || position > size)
        return {};
    return text.substr(static_cast<std::size_t>(position - 1),
                       static_cast<std::size_t>(std::min(length, size - position + 1)));
}

// The file as a reader with no buffer to get wrong sees it: lines up to LF, a CR before the LF
// dropped, cut to 2549 bytes, then at the first NUL (the screen takes the buffer's C string).
struct Model {
    std::vector<std::string> lines;
    std::int64_t reads = 0;  // the reads of a run to the end, the final empty read included

    explicit Model(const std::string& bytes)
    {
        std::size_t from = 0;
        while (from < bytes.size()) {
            const std::size_t lf = bytes.find('\n', from);
            std::string line =
                bytes.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
            if (lf != std::string::npos && !line.empty() && line.back() == '\r')
                line.pop_back();
            line.resize(std::min(line.size(), kLineLimit));
            line.resize(std::min(line.size(), line.find('\0')));
            lines.push_back(line);
            if (lf == std::string::npos)
                break;
            from = lf + 1;
        }
        const bool endsInLf = bytes.empty() || bytes.back() == '\n';
        reads = static_cast<std::int64_t>(lines.size()) + (endsInLf ? 1 : 0);
    }

    // Line `no` (1-based) as shown; past the end a read shows the empty text.
    std::string Line(std::int64_t no) const
    {
        return no >= 1 && no <= std::int64_t(lines.size()) ? lines[std::size_t(no - 1)] : "";
    }
};

struct Condition {
    bool positional = false;
    std::int64_t position = 0, length = 0;
    std::string text;

    bool Matches(const std::string& line) const
    {
        if (positional)
            return Slice(line, position, length) == text;
        return !text.empty() && line.find(text) != std::string::npos;
    }
};

// The first line after line `after` that a search stops on.
std::optional<std::int64_t> NextHit(const Model& m, const Condition& c, std::int64_t after)
{
    for (std::int64_t no = after + 1; no <= std::int64_t(m.lines.size()); ++no)
        if (c.Matches(m.Line(no)))
            return no;
    return std::nullopt;
}

// The window's fields: No1 at 1 for 4 bytes joined second, No2 at 5 for 3 bytes joined first.
std::string Record(const std::string& line)
{
    return Slice(line, 5, 3) + Slice(line, 1, 4);
}

struct ExportResult {
    std::string output;
    std::optional<std::int64_t> first;
    std::int64_t handed = 0;
};

ExportResult ExportOf(const Model& m, const Condition& c,
                      std::string (*record)(const std::string&) = Record)
{
    ExportResult r;
    const bool matchAll = !c.positional && c.text.empty();
    std::string last;
    for (std::int64_t no = 1; no <= m.reads; ++no) {
        const std::string line = m.Line(no);
        if (!matchAll && !c.Matches(line))
            continue;
        if (!r.first)
            r.first = no;
        ++r.handed;
        const std::string rec = record(line);
        if (rec.empty() || rec == last)
            continue;
        last = rec;
        r.output += rec + "\n";
    }
    return r;
}

// A command that blocks or crawls would stall the whole suite; the alarm ends the run instead.
// No command of these tests needs more than a fraction of it.
class HangGuard {
public:
    HangGuard() { ::alarm(60); }
    ~HangGuard() { ::alarm(0); }
};

class HostileTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        SetField(1, "1", "4");
        SetField(2, "5", "3");
        SetRanks({"2", "1"});
    }

    static std::uint64_t Checksum(const std::string& path) { return Fnv1a(ReadFile(path)); }

    // Line number and length shown, checked against the model; the length never passes the
    // reader's limit.
    void ExpectShown(const Model& m, std::int64_t no)
    {
        EXPECT_EQ(Shown(Control::Memo6), std::to_string(no));
        EXPECT_EQ(Shown(Control::Memo7), std::to_string(m.Line(no).size()));
        ExpectSaneScreen();
    }
    void ExpectSaneScreen()
    {
        const std::string length = Shown(Control::Memo7);
        ASSERT_FALSE(length.empty());
        EXPECT_LE(std::stoll(length), std::int64_t(kLineLimit));
    }

    // SEARCH for `c`; the slice texts are typed as digits. Returns the line stopped on.
    std::optional<std::int64_t> Search(const Model& m, const Condition& c)
    {
        SetMemo(Control::Memo9, c.positional ? std::to_string(c.position) : "");
        SetMemo(Control::Memo11, c.positional ? std::to_string(c.length) : "");
        SetEdit(Control::SeeEdit, c.text);
        if (!c.positional)
            ExpectPrompt(kIgnored, "検索文字", kIdYes);
        const std::optional<std::int64_t> hit = NextHit(m, c, 0);
        if (!hit)
            ExpectPrompt(kNoMatch, "データ無し");
        Run(&form::TForm1::Button4Click);
        if (hit)
            ExpectShown(m, *hit);
        ExpectSaneScreen();
        return hit;
    }
    // SNext after a SEARCH that stopped on `from` (nothing: it found nothing).
    std::optional<std::int64_t> SNext(const Model& m, const Condition& c,
                                      std::optional<std::int64_t> from)
    {
        std::optional<std::int64_t> hit;
        if (!from)
            ExpectPrompt(kNoHit, "検索ＮＧ");
        else if (!(hit = NextHit(m, c, *from)))
            ExpectPrompt(kLast, "データ最終");
        Run(&form::TForm1::Button5Click);
        if (hit)
            ExpectShown(m, *hit);
        ExpectSaneScreen();
        return hit;
    }

    void SetCount(const std::string& count) { SetMemo(Control::Memo8, count); }

    // File > Save with "+" to `out`, which is new, the search text being `text`.
    void SaveAll(const std::string& text, const std::string& out)
    {
        SetCount("+");
        SetEdit(Control::SeeEdit, text);
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
        ExpectPrompt(kDone, "書き出し");
        Run(&form::TForm1::Save1Click);
    }
    void ExpectExported(const ExportResult& r, const std::string& out, const Model& m)
    {
        EXPECT_EQ(ReadFile(out), r.output);
        EXPECT_EQ(Shown(Control::Memo3), r.first ? std::to_string(*r.first) : "");
        EXPECT_EQ(Shown(Control::Memo4), std::to_string(m.reads));
        EXPECT_EQ(Shown(Control::Memo5), std::to_string(r.handed));
    }

    void OpenRefused(const std::string& path)
    {
        ExpectOpenChoice(path);
        ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
        ExpectPrompt(kReadError, "エラー");
        Run(&form::TForm1::Open1Click);
    }
};

// --- Binary files --------------------------------------------------------------------------

std::string RandomBytes(std::size_t size, unsigned seed, bool lineEnds)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(lineEnds ? 0 : 1, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        do
            c = static_cast<char>(byte(gen));
        while (!lineEnds && c == '\n');
    }
    return bytes;
}

// Three printable ASCII bytes of some line from `fromLine` on, so they can be typed as a
// search text; with their 1-based position.
std::optional<std::pair<std::string, std::int64_t>> TypableText(const Model& m,
                                                                std::size_t fromLine)
{
    auto printable = [](char c) { return c > ' ' && c < 0x7F; };
    for (std::size_t i = std::min(fromLine, m.lines.size() - 1); i < m.lines.size(); ++i) {
        const std::string& line = m.lines[i];
        for (std::size_t p = 0; p + 3 <= line.size(); ++p)
            if (printable(line[p]) && printable(line[p + 1]) && printable(line[p + 2]))
                return std::pair{line.substr(p, 3), std::int64_t(p + 1)};
    }
    return std::nullopt;
}

struct BinaryCase {
    const char* name;
    std::string bytes;
    std::string hidden;  // in the file, but in no line as shown: a search finds nothing
    // The search text and its position; nothing: taken from the file.
    std::optional<std::pair<std::string, std::int64_t>> text;
};

std::vector<BinaryCase> BinaryCases()
{
    std::string nuls = std::string(4, '\0') + "\n" + "zz" + std::string(1, '\0') + "HIDE\n" +
                       std::string(5000, '\0') + "\n" + std::string("ab\0\0KEYxx\n", 10) +
                       "xxxxKEYxx\n" + std::string("KEY\0\0\0\n", 7) + std::string(3000, '\0');
    std::string noLf = RandomBytes(10u << 20, 7, false);
    noLf.replace(5u << 20, 6, "MARKER");  // far past the 2549 bytes a line keeps
    return {
        {"random", RandomBytes(64u << 10, 6, true), "", std::nullopt},
        // KEY at 5 after a NUL must not match: the line ends at the NUL.
        {"nul", nuls, "HIDE", std::pair{std::string("KEY"), std::int64_t{5}}},
        {"no_lf_10mb", noLf, "MARKER", std::nullopt},
    };
}

TEST_F(HostileTest, BinaryFilesBrowseSearchAndExportAsTheirLines)
{
    for (const BinaryCase& c : BinaryCases()) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteFile(std::string(c.name) + ".bin", c.bytes);
        const std::uint64_t before = Checksum(in);
        const Model m(c.bytes);
        const auto typable = c.text ? c.text : TypableText(m, 2);
        ASSERT_TRUE(typable.has_value());
        std::int64_t shown = 1;  // the line on screen, whose record decides File > Save

        Open(in);
        ExpectShown(m, 1);
        Next();
        ExpectShown(m, 2);
        Back();
        ExpectSaneScreen();
        Top();
        ExpectShown(m, 1);

        if (!c.hidden.empty()) {
            ASSERT_NE(c.bytes.find(c.hidden), std::string::npos);
            EXPECT_FALSE(Search(m, {false, 0, 0, c.hidden}));
        }
        const Condition anywhere{false, 0, 0, typable->first};
        if (auto hit = Search(m, anywhere)) {
            shown = *hit;
            if (auto again = SNext(m, anywhere, hit))
                shown = *again;
        }
        const Condition positional{true, typable->second, 3, typable->first};
        std::optional<std::int64_t> hit = Search(m, positional);
        ASSERT_TRUE(hit.has_value());  // the line the text was taken from at least
        shown = *hit;
        if (auto again = SNext(m, positional, hit))
            shown = *again;

        const std::string out = PathIn(std::string(c.name) + ".out");
        ASSERT_FALSE(Record(m.Line(shown)).empty());
        SaveAll(positional.text, out);
        ExpectExported(ExportOf(m, positional), out, m);

        Top();
        ExpectShown(m, 1);
        EXPECT_EQ(Checksum(in), before);
    }
}

// --- CR line ends ------------------------------------------------------------------------

TEST_F(HostileTest, OnlyCrLineEndsMakeOneLongLineCutAt2549Bytes)
{
    std::string bytes;
    for (int n = 0; n < 300; ++n) {
        char record[16];
        std::snprintf(record, sizeof record, "R%04d-ABC\r", n);
        bytes += record;
    }
    const std::string in = WriteFile("cr.txt", bytes);
    const std::uint64_t before = Checksum(in);
    const Model m(bytes);
    ASSERT_EQ(m.lines.size(), 1u);

    Open(in);
    ExpectShown(m, 1);
    EXPECT_EQ(m.Line(1).size(), kLineLimit);
    EXPECT_EQ(probe.LineBytes(), std::int64_t(bytes.size()));
    EXPECT_EQ(Shown(Control::Memo10), "0-A\tR000");
    Next();
    ExpectShown(m, 2);
    Top();
    ExpectShown(m, 1);
    EXPECT_FALSE(Search(m, {false, 0, 0, "R0280"}));  // at byte 2801
    const Condition first{false, 0, 0, "R0254"};      // bytes 2541 to 2545
    ASSERT_EQ(Search(m, first), 1);
    EXPECT_FALSE(SNext(m, first, 1));

    const std::string out = PathIn("out.txt");
    SaveAll("R0254", out);
    ExpectExported(ExportOf(m, first), out, m);
    EXPECT_EQ(ReadFile(out), "0-AR000\n");
    Next();  // reads on from the end of the file, where the export left the reader
    EXPECT_EQ(Shown(Control::Memo6), "1");
    EXPECT_EQ(Shown(Control::Memo7), "0");
    EXPECT_EQ(Checksum(in), before);
}

// --- Files that change while open ----------------------------------------------------------

// `count` lines "Lnnnnn ..." padded to 60 bytes; every 997th holds "AB".
std::string ManyLines(int count)
{
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "L%05d %s", n, n % 997 == 0 ? "AB" : "--");
        bytes += std::string(line) + std::string(59 - std::strlen(line), '.') + "\n";
    }
    return bytes;
}

TEST_F(HostileTest, ADeletedFileIsStillReadThroughTheOpenDescriptor)
{
    inputs.changedOnPurpose = true;
    // More than the reader's buffer, so the reads after the unlink reach the file itself.
    const std::string bytes = ManyLines(30000);
    const std::string in = WriteFile("gone.txt", bytes);
    const Model m(bytes);
    Open(in);
    Next();
    ASSERT_EQ(::unlink(in.c_str()), 0);

    Next();
    ExpectShown(m, 3);
    const Condition ab{false, 0, 0, "AB"};
    const auto hit = Search(m, ab);
    ASSERT_EQ(hit, 997);
    EXPECT_EQ(SNext(m, ab, hit), 1994);
    const std::string out = PathIn("out.txt");
    SaveAll("AB", out);
    ExpectExported(ExportOf(m, ab), out, m);
    EXPECT_EQ(Shown(Control::Memo5), "30");
    Top();
    ExpectShown(m, 1);
    Back();
    ExpectShown(m, 1);
    EXPECT_FALSE(std::filesystem::exists(in));
}

TEST_F(HostileTest, ATruncatedFileEndsAtItsNewEnd)
{
    inputs.changedOnPurpose = true;
    const std::string bytes = "L1 AB\nL2 --\nL3 AB\nL4 --\nL5 AB\nL6 AB\n";
    struct Case {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"after_line_3", 18},
        {"inside_line_3", 15},  // "L3 " with no LF
        {"empty", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = WriteFile(std::string(c.name) + ".txt", bytes);
        Open(in);
        Next();
        ASSERT_EQ(::truncate(in.c_str(), off_t(c.size)), 0);
        const std::uint64_t truncated = Checksum(in);
        const Model m(bytes.substr(0, c.size));

        const Condition ab{false, 0, 0, "AB"};
        const auto hit = Search(m, ab);
        SNext(m, ab, hit);
        const std::string out = PathIn(std::string(c.name) + ".out");
        SaveAll("", out);
        ExpectExported(ExportOf(m, {false, 0, 0, ""}), out, m);
        Top();
        ExpectShown(m, 1);
        for (std::int64_t no = 2; no <= std::int64_t(m.lines.size()) + 1; ++no) {
            Next();
            ExpectShown(m, no);
        }
        EXPECT_EQ(Shown(Control::Memo1), "");
        EXPECT_EQ(Checksum(in), truncated);
    }
}

TEST_F(HostileTest, AGrowingFileShowsTheLinesAddedBetweenCommands)
{
    inputs.changedOnPurpose = true;
    const std::string in = WriteFile("grow.txt", "L01 --\nL02 AB\n");
    auto append = [&](const std::string& more) {
        FILE* f = std::fopen(in.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs(more.c_str(), f);
        std::fclose(f);
    };
    Open(in);
    Next();
    append("L03 --\nL04 AB\n");
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "L03 --");
    SetMemo(Control::Memo9, "");
    SetMemo(Control::Memo11, "");
    SetEdit(Control::SeeEdit, "AB");
    ExpectPrompt(kIgnored, "検索文字", kIdYes);
    Run(&form::TForm1::Button4Click);
    EXPECT_EQ(Shown(Control::Memo6), "2");
    Run(&form::TForm1::Button5Click);
    EXPECT_EQ(Shown(Control::Memo6), "4");
    append("L05 AB\n");
    Run(&form::TForm1::Button5Click);
    EXPECT_EQ(Shown(Control::Memo6), "5");
    append("L06 AB");  // a last line without LF
    const std::string out = PathIn("out.txt");
    SaveAll("AB", out);
    EXPECT_EQ(ReadFile(out), "ABL02 \nABL04 \nABL05 \nABL06 \n");
    EXPECT_EQ(Shown(Control::Memo4), "6");

    // A read that met the end stays there until a rewind; then the longer line shows.
    Top();
    for (int n = 0; n < 5; ++n)
        Next();
    EXPECT_EQ(Shown(Control::Memo1), "L06 AB");
    append("-more\nL07 --\n");
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "");
    Top();
    for (int n = 0; n < 5; ++n)
        Next();
    EXPECT_EQ(Shown(Control::Memo1), "L06 AB-more");
    Next();
    EXPECT_EQ(Shown(Control::Memo1), "L07 --");
    EXPECT_EQ(ReadFile(in), "L01 --\nL02 AB\nL03 --\nL04 AB\nL05 AB\nL06 AB-more\nL07 --\n");
}

// --- Inputs the reader refuses -------------------------------------------------------------

TEST_F(HostileTest, AFileWithoutReadPermissionIsRefused)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string in = WriteFile("locked.txt", "L1\n");
    ASSERT_EQ(::chmod(in.c_str(), 0), 0);
    OpenRefused(in);
    ::chmod(in.c_str(), 0600);
    EXPECT_EQ(ReadFile(in), "L1\n");
    Open(in);
    EXPECT_EQ(Shown(Control::Memo1), "L1");
}

TEST_F(HostileTest, DirectoryFifoAndDeviceAreRefusedWithoutWaiting)
{
    HangGuard guard;
    const std::string fifo = PathIn("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a plain open would block
    const std::string folder = PathIn("folder");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    const std::string good = WriteFile("good.txt", "L1 AB\nL2 --\n");
    const std::uint64_t before = Checksum(good);
    for (const std::string& path : {folder, fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        Open(good);
        Next();
        OpenRefused(path);
        // Nothing is open now: the search says so, and the next Open works.
        SetEdit(Control::SeeEdit, "AB");
        ExpectPrompt(kNotReady, "読み込みエラー");
        Run(&form::TForm1::Button4Click);
        Open(good);
        EXPECT_EQ(Shown(Control::Memo1), "L1 AB");
        EXPECT_EQ(Shown(Control::Memo6), "1");
    }
    EXPECT_EQ(Checksum(good), before);
}

// --- Outputs that cannot be written --------------------------------------------------------

class OutputTest : public HostileTest {
protected:
    const std::string kInput = "L01 AB\nL02 --\nL03 AB\n";

    // An export "+1" to `out` that ends in `error`; then one to a good file that works.
    void ExpectRefusedThenWorks(const std::string& out, bool exists, const char* error)
    {
        const std::string in = WriteFile("in.txt", kInput);
        const std::uint64_t before = Checksum(in);
        Open(in);
        SetCount("+1");
        SetEdit(Control::SeeEdit, "AB");
        ExpectSaveChoice(out);
        if (exists)
            ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
        ExpectPrompt(error, "エラー");
        Run(&form::TForm1::Save1Click);
        EXPECT_EQ(Shown(Control::SaveFil), out);

        Next();  // reads on from where the reader stands, counting from 1
        EXPECT_EQ(Shown(Control::Memo6), "1");
        Top();
        const std::string good = PathIn("good" + std::to_string(++runs_) + ".out");
        SaveAll("AB", good);
        EXPECT_EQ(ReadFile(good), "ABL01 \nABL03 \n");
        EXPECT_EQ(Checksum(in), before);
    }

private:
    int runs_ = 0;
};

TEST_F(OutputTest, MissingFolderDirectoryAndFifoCannotBeCreated)
{
    HangGuard guard;
    const std::string folder = PathIn("folder");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    const std::string fifo = PathIn("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no reader: a plain open would block
    struct Case {
        const char* name;
        std::string path;
        bool exists;
    } cases[] = {
        {"missing folder", PathIn("missing/out.txt"), false},
        {"directory", folder, true},
        {"fifo", fifo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefusedThenWorks(c.path, c.exists, kCannotCreate);
    }
}

TEST_F(OutputTest, ReadOnlyFolderCannotBeCreated)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into every folder";
    const std::string folder = PathIn("locked");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    ExpectRefusedThenWorks(folder + "/out.txt", false, kCannotCreate);
    ::chmod(folder.c_str(), 0700);
}

TEST_F(OutputTest, AFullDeviceIsAWriteError)
{
    ExpectRefusedThenWorks("/dev/full", true, kWriteError);
}

TEST_F(OutputTest, AFileThatCannotGrowIsAWriteError)
{
    // Records of 10 bytes for 2000 lines, 20000 bytes, past a file size limit (ulimit -f) of
    // 4096: the write past it fails, and the records before it stay in the file.
    std::string bytes;
    for (int n = 1; n <= 2000; ++n) {
        char line[16];
        std::snprintf(line, sizeof line, "%05dAB\n", n);
        bytes += line;
    }
    const std::string in = WriteFile("in.txt", bytes);
    const std::uint64_t before = Checksum(in);
    SetField(1, "1", "5");
    SetField(2, "6", "2");
    SetRanks({"1", "2"});
    Open(in);
    const std::string out = PathIn("out.txt");
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    SetCount("+");
    SetEdit(Control::SeeEdit, "AB");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(out);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kWriteError, "エラー");
    Run(&form::TForm1::Save1Click);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(ReadFile(out), bytes.substr(0, 4096));  // "nnnnnAB\n" records are the lines

    Top();
    const std::string good = PathIn("good.out");
    SaveAll("AB", good);
    EXPECT_EQ(ReadFile(good), bytes);
    EXPECT_EQ(Checksum(in), before);
}

TEST_F(OutputTest, AFifoWhoseReaderLeavesIsAWriteError)
{
    HangGuard guard;
    const std::string fifo = PathIn("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string in = WriteFile("in.txt", kInput);
    Open(in);
    SetCount("+");
    SetEdit(Control::SeeEdit, "AB");
    ExpectPrompt(kAll, "書き出し確認", kIdYes);
    ExpectSaveChoice(fifo);
    ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
    ExpectPrompt(kConfirm, "FILE選択", kIdYes);
    ExpectPrompt(kDone, "書き出し");
    Run(&form::TForm1::Save1Click);
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 14);
    EXPECT_STREQ(got, "ABL01 \nABL03 \n");

    // The reader leaves while the program still holds the FIFO, as a reader that has read
    // enough does in the middle of a long export: the next write fails, and only fails.
    ::close(reader);
    probe.Output().Write("more\n");
    EXPECT_FALSE(probe.Output().Flush());
    const std::string good = PathIn("good.out");
    Top();
    SaveAll("AB", good);
    EXPECT_EQ(ReadFile(good), "ABL01 \nABL03 \n");
}

// --- Control texts at the limits -----------------------------------------------------------

enum class Text { Position, Length, Rank };

struct TextCase {
    Text control;
    std::string text;                   // as typed
    std::optional<std::string> memo2;   // nothing: the conversion error comes before the list
    std::optional<std::string> memo10;  // nothing: the conversion error leaves it as it was
};

TEST_F(HostileTest, GridAndRankTextsAtTheLimits)
{
    // Field No1 alone, joined first; the line before shows "KLM", line 1 is ABCDEFGHIJ.
    SetField(2, "", "");
    SetRanks({"1", "0"});
    const std::string bytes = "ABCDEFGHIJ\nKLMNOPQRST\nUV\n";
    const std::string in = WriteFile("in.txt", bytes);
    const std::uint64_t before = Checksum(in);
    using C = Text;
    const TextCase cases[] = {
        {C::Position, "99999999999", std::nullopt, std::nullopt},
        {C::Position, "-2147483649", std::nullopt, std::nullopt},
        {C::Position, "2147483648", std::nullopt, std::nullopt},
        {C::Position, "2147483647", "", ""},
        {C::Position, "-2147483648", "", ""},
        {C::Position, "+5", "EFG", "EFG"},
        {C::Position, "-5", "", ""},
        {C::Position, "0", "", ""},
        {C::Position, "00000000000000000005", "EFG", "EFG"},
        {C::Position, "10", "J", "J"},
        {C::Position, "11", "", ""},
        {C::Position, "-", std::nullopt, std::nullopt},
        {C::Position, "+", std::nullopt, std::nullopt},
        {C::Position, " 5", std::nullopt, std::nullopt},
        {C::Position, "5 ", std::nullopt, std::nullopt},
        {C::Position, "5\n", std::nullopt, std::nullopt},
        {C::Position, "\x82\x54", std::nullopt, std::nullopt},  // ５, a full-width digit
        {C::Length, "2147483647", "ABCDEFGHIJ", "ABCDEFGHIJ"},
        {C::Length, "99999999999", std::nullopt, std::nullopt},
        {C::Length, "-5", "", ""},
        {C::Length, "-2147483648", "", ""},
        {C::Length, "+5", "ABCDE", "ABCDE"},
        {C::Length, " 5", std::nullopt, std::nullopt},
        {C::Length, "5\n", std::nullopt, std::nullopt},
        {C::Length, "\x82\x54", std::nullopt, std::nullopt},
        {C::Rank, "+1", "ABC", "ABC"},
        {C::Rank, "2147483647", "ABC", ""},
        {C::Rank, "-1", "ABC", ""},
        {C::Rank, "99999999999", "ABC", std::nullopt},
        {C::Rank, "-2147483649", "ABC", std::nullopt},
        {C::Rank, "-", "ABC", std::nullopt},
        {C::Rank, " 1", "ABC", std::nullopt},
        {C::Rank, "1 ", "ABC", std::nullopt},
        {C::Rank, "1\n", "ABC", std::nullopt},
        {C::Rank, "\x82\x50", "ABC", std::nullopt},  // １
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetField(1, "1", "3");
        SetEdit(form::JoinEdit(1), "1");
        Open(in);
        Next();
        ASSERT_EQ(Shown(Control::Memo10), "KLM");
        switch (c.control) {
        case C::Position: SetField(1, c.text, "3"); break;
        case C::Length: SetField(1, "1", c.text); break;
        case C::Rank: SetEdit(form::JoinEdit(1), c.text); break;
        }
        if (!c.memo2 || !c.memo10)
            ExpectConversionError();
        Top();
        EXPECT_EQ(Shown(Control::Memo1), "ABCDEFGHIJ");
        EXPECT_EQ(Shown(Control::Memo2), c.memo2.value_or(""));
        EXPECT_EQ(Shown(Control::Memo10), c.memo10.value_or("KLM"));
        EXPECT_EQ(probe.RecordReady(), !c.memo10 || !c.memo10->empty());

        SetField(1, "1", "3");
        SetEdit(form::JoinEdit(1), "1");
        Next();
        EXPECT_EQ(Shown(Control::Memo10), "KLM");
    }
    EXPECT_EQ(Checksum(in), before);
}

TEST_F(HostileTest, SearchPositionAndLengthTextsAtTheLimits)
{
    // "EF" at 5 cut by the line end only in line 4; "EFG" at 5 in lines 1 and 3.
    const std::string bytes = "ABCDEFGHIJ\nKLMNOPQRST\nxxxxEFG\nyyyyEF\nEFzz\n";
    const std::string in = WriteFile("in.txt", bytes);
    const std::uint64_t before = Checksum(in);
    enum Outcome { Hit, NoMatch, Error, IgnoredYes, IgnoredNo };
    struct Case {
        std::string text, position, length;  // as typed
        Outcome outcome;
        int line;  // the line stopped on for Hit and IgnoredYes
    } cases[] = {
        {"EFG", "5", "3", Hit, 1},
        {"EF", "5", "3", Hit, 4},  // a slice never reaches past the line's end
        {"EF", "5", "2147483647", Hit, 4},
        {"EFG", "5", "2147483647", Hit, 3},
        {"EF", "1", "2", Hit, 5},
        {"EFG", "00000005", "3", Hit, 1},  // too long for the digit check, taken as 5
        {"EFG", "5", "+3", IgnoredYes, 1},
        {"EFG", "2147483647", "3", NoMatch, 0},
        {"EFG", "-2147483648", "3", NoMatch, 0},
        {"EFG", "-0005", "3", NoMatch, 0},
        {"EFG", "0", "3", NoMatch, 0},
        {"EFG", "9999", "99", NoMatch, 0},
        {"EFG", "5", "-50", NoMatch, 0},
        {"EFG", "5", "0", NoMatch, 0},
        {"EFG", "99999999999", "3", Error, 0},
        {"EFG", "-2147483649", "3", Error, 0},
        {"EFG", "5", "99999999999", Error, 0},
        {"EFG", "5", "3\n", Error, 0},    // "3" CR LF: three bytes
        {"EFG", "123\n", "3", Error, 0},  // five bytes
        {"EFG", "-5", "3", IgnoredYes, 1},
        {"EFG", "+5", "3", IgnoredYes, 1},
        {"EFG", "-", "3", IgnoredYes, 1},
        {"EFG", " 5", "3", IgnoredYes, 1},
        {"EFG", "5 ", "3", IgnoredNo, 0},
        {"EFG", "5\n", "3", IgnoredYes, 1},
        {"EFG", "\x82\x54", "3", IgnoredYes, 1},  // ５, a full-width digit: two bytes
        {"EFG", "5", "-5", IgnoredYes, 1},
        {"EFG", "5", "\x82\x52", IgnoredNo, 0},  // ３
    };
    Open(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position + " / " + c.length + " / " + c.text);
        SetMemo(Control::Memo9, c.position);
        SetMemo(Control::Memo11, c.length);
        SetEdit(Control::SeeEdit, c.text);
        switch (c.outcome) {
        case Hit: break;
        case NoMatch: ExpectPrompt(kNoMatch, "データ無し"); break;
        case Error: ExpectConversionError(); break;
        case IgnoredYes: ExpectPrompt(kIgnored, "検索文字", kIdYes); break;
        case IgnoredNo: ExpectPrompt(kIgnored, "検索文字", kIdNo); break;
        }
        Run(&form::TForm1::Button4Click);
        const bool hit = c.outcome == Hit || c.outcome == IgnoredYes;
        EXPECT_EQ(probe.SearchHit(), hit);
        if (hit) {
            EXPECT_EQ(Shown(Control::Memo6), std::to_string(c.line));
        }
        // Every way out leaves the reader ready: after a hit on the next line, else on line 1.
        Next();
        EXPECT_EQ(Shown(Control::Memo6), std::to_string(hit ? c.line + 1 : 1));
    }
    EXPECT_EQ(Checksum(in), before);
}

TEST_F(HostileTest, WriteCountTextsAtTheLimits)
{
    const std::string bytes = "L01 AB\nL02 --\nL03 AB\n";
    const std::string in = WriteFile("in.txt", bytes);
    const std::uint64_t before = Checksum(in);
    enum Outcome { Writes, Refused, Error };
    struct Case {
        std::string count;  // as typed
        Outcome outcome;
        std::string output;
    } cases[] = {
        {"+2147483647", Writes, "ABL01 \nABL03 \n"},
        {"+00000000000000000001", Writes, "ABL01 \n"},
        {"+99999999999", Error, ""},
        {"+2147483648", Error, ""},
        {"+0", Refused, ""},
        {"+-5", Refused, ""},
        {"+-2147483649", Refused, ""},
        {"-5", Refused, ""},
        {"5", Refused, ""},
        {"++5", Refused, ""},
        {"+5+", Refused, ""},
        {" +5", Refused, ""},
        {"+5 ", Refused, ""},
        {"+ 5", Refused, ""},
        {"+5\n", Refused, ""},
        {"+\n", Refused, ""},
        {"+\x82\x54", Refused, ""},  // ５, a full-width digit
        {"\x81\x7b"
         "5",
         Refused, ""},  // ＋, a full-width plus
    };
    Open(in);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SetCount(c.count);
        SetEdit(Control::SeeEdit, "AB");
        const std::string out = PathIn("out" + std::to_string(++run) + ".txt");
        switch (c.outcome) {
        case Writes:
            ExpectSaveChoice(out);
            ExpectPrompt(kConfirm, "FILE選択", kIdYes);
            ExpectPrompt(kDone, "書き出し");
            break;
        case Refused: ExpectPrompt(kBadCount, "書込み数ＮＧ"); break;
        case Error: ExpectConversionError(); break;
        }
        Run(&form::TForm1::Save1Click);
        if (c.outcome == Writes)
            EXPECT_EQ(ReadFile(out), c.output);
        else
            EXPECT_FALSE(std::filesystem::exists(out));
        Top();
        EXPECT_EQ(Shown(Control::Memo1), "L01 AB");
    }
    SaveAll("AB", PathIn("last.txt"));
    EXPECT_EQ(ReadFile(PathIn("last.txt")), "ABL01 \nABL03 \n");
    EXPECT_EQ(Checksum(in), before);
}

TEST_F(HostileTest, TheLongestSearchTextScansABigFileWithoutStalling)
{
    HangGuard guard;
    // 32 MiB of short lines, scanned buffer by buffer; and as much text as the edit holds,
    // 32767 double-byte characters.
    std::string line(99, 'a');
    line += '\n';
    std::string bytes;
    bytes.reserve(std::size_t{32} << 20);
    while (bytes.size() < (std::size_t{32} << 20))
        bytes += line;
    const std::string in = WriteFile("big.txt", bytes);
    const std::uint64_t before = Fnv1a(bytes);
    bytes.clear();
    std::string text;
    for (int i = 0; i < 32767; ++i)
        text += "\x82\xa0";  // あ
    Open(in);
    SetEdit(Control::SeeEdit, text);
    ExpectPrompt(kIgnored, "検索文字", kIdYes);
    ExpectPrompt(kNoMatch, "データ無し");
    Run(&form::TForm1::Button4Click);
    ExpectPrompt(kNoHit, "検索ＮＧ");
    Run(&form::TForm1::Button5Click);
    const std::string out = PathIn("out.txt");
    SaveAll(text, out);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(Shown(Control::Memo5), "0");
    EXPECT_EQ(Checksum(in), before);
}

// --- Slices outside the line ---------------------------------------------------------------

TEST_F(HostileTest, FieldSlicesOutsideTheLineAreEmptyOrCutInTheExport)
{
    // A long line before short ones leaves its bytes in the line buffer past the short ones'
    // end: a slice that reached past the end would pick them up.
    const std::string bytes = "ABCDEFGHIJ\nKL\n\nMNOPQRSTUVWXYZ\nZ";
    const std::string in = WriteFile("in.txt", bytes);
    const std::uint64_t before = Checksum(in);
    const Model m(bytes);
    struct Case {
        const char* position;
        const char* length;
        std::string output;
    } cases[] = {
        {"-5", "3", "A\nK\nM\nZ\n"},
        {"0", "3", "A\nK\nM\nZ\n"},
        {"-2147483648", "2147483647", "A\nK\nM\nZ\n"},
        {"2", "-1", "A\nK\nM\nZ\n"},
        {"2", "2147483647", "BCDEFGHIJA\nLK\nNOPQRSTUVWXYZM\nZ\n"},
        {"9", "5", "IJA\nK\nUVWXYM\nZ\n"},
        {"11", "5", "A\nK\nWXYZM\nZ\n"},
        {"15", "5", "A\nK\nM\nZ\n"},
        {"2147483647", "2147483647", "A\nK\nM\nZ\n"},
    };
    SetField(1, "1", "1");
    SetRanks({"2", "1"});
    Open(in);
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.length);
        SetField(2, c.position, c.length);
        const std::string out = PathIn("out" + std::to_string(++run) + ".txt");
        SaveAll("", out);
        EXPECT_EQ(ReadFile(out), c.output);
        EXPECT_EQ(Shown(Control::Memo5), std::to_string(m.reads));
    }

    // The positional search reads its slices straight from the reader's buffer.
    SetField(2, "2", "2147483647");
    SetMemo(Control::Memo9, "2");
    SetMemo(Control::Memo11, "99");
    SetEdit(Control::SeeEdit, "L");
    Run(&form::TForm1::Button4Click);
    EXPECT_EQ(Shown(Control::Memo6), "2");
    const std::string out = PathIn("positional.txt");
    SaveAll("L", out);
    EXPECT_EQ(ReadFile(out), "LK\n");
    EXPECT_EQ(Checksum(in), before);
}

// --- Soak ----------------------------------------------------------------------------------

// Many rounds of every command on two files in turn: under LeakSanitizer a leak of the
// program's own shows at exit.
TEST_F(HostileTest, RepeatedRoundsOnTwoFiles)
{
    const std::string files[] = {
        WriteFile("a.txt", "A1 AB\nA2 --\nA3 AB\nA4 AB\n"),
        WriteFile("b.txt", "B1 --\r\nB2 AB\r\nB3 --\r\nB4 AB"),
    };
    const std::uint64_t before[] = {Checksum(files[0]), Checksum(files[1])};
    const std::string out = PathIn("out.txt");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int f = round % 2;
        const Model m(ReadFile(files[f]));
        const Condition ab{false, 0, 0, "AB"};
        Open(files[f]);
        Next();
        Back();
        Top();
        ExpectShown(m, 1);
        const auto hit = Search(m, ab);
        SNext(m, ab, hit);
        SetCount("+");
        SetEdit(Control::SeeEdit, "AB");
        ExpectPrompt(kAll, "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        if (round > 0)
            ExpectPrompt(kOverwrite, "上書き確認", kIdYes);
        ExpectPrompt(kConfirm, "FILE選択", kIdYes);
        ExpectPrompt(kDone, "書き出し");
        Run(&form::TForm1::Save1Click);
        ExpectExported(ExportOf(m, ab), out, m);
    }
    EXPECT_EQ(Checksum(files[0]), before[0]);
    EXPECT_EQ(Checksum(files[1]), before[1]);
}

}  // namespace
