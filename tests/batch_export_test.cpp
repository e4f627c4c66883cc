// kelvad-export against File > Save in the real window, after the same steps: the same bytes
// in the output and the same three numbers. And every kind of failure with its exit code.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/window.h"
#include "temp_files.h"
#include "text/layout.h"

namespace {

using form::Control;

// 64-bit FNV-1a: xor in a byte, then multiply, with unsigned wrap-around as the modulus. The cast
// to unsigned char matters, since a negative char would be sign-extended and change the upper bits
// of the hash too.
std::uint64_t Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// lstat does not follow links, so a symlink counts as present even when its target is gone. Any
// error of lstat reads as "not there".
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The result of one export in a form that both the window and the tool can fill, so that the two
// can be compared member by member.
struct Outcome {
    bool finished = false;  // "File出力完了。"
    // No value means there is no file, while an empty string means there is a file without bytes.
    // The tests for refused runs depend on the difference.
    std::optional<std::string> output;
    // Kept as text, as the window shows them. An empty `first` stands for no matching line.
    std::string first, read, handed;  // the three numbers
    std::vector<std::string> prompts;
};

struct ToolRun {
    // Stays -1 when a signal ended the process, a value that none of the expected exit codes uses.
    int exit = -1;
    std::string out, err;
};

// Runs the same layout and input through the real window and through the command-line tool.
// GoogleTest builds a new fixture for each test, so files written by one test go through that
// test's own TempDir.
class BatchExportTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir_.Path(name); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        return dir_.Write(name, bytes);
    }
    std::string WriteLayout(const std::string& name, const layout::Layout& typed) const
    {
        const std::string path = Path(name);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // A failed store is reported and the path is returned all the same.
        EXPECT_FALSE(layout::Store(path, typed).has_value());
        return path;
    }

    // A person at the window: Open layout…, File > Open, SEARCH when 検索文字 is not empty,
    // File > Save, saying Yes to every question.
    static Outcome InTheWindow(const std::string& layoutPath, const std::string& input,
                               const std::string& output)
    {
        // Declared before the window, so it is destroyed after it: the prompt callback holds a
        // reference to it for as long as the window may call it.
        Outcome outcome;
        app::MainWindow window;
        app::Dialogs dialogs;
        dialogs.prompt = [&outcome](const std::string& text, const std::string&, app::Buttons b) {
            outcome.prompts.push_back(text);
            // Once set it stays set, so a prompt that comes after the completion message does not
            // undo it.
            outcome.finished = outcome.finished || text == "File出力完了。";
            return b == app::Buttons::YesNo ? app::kIdYes : app::kIdOk;
        };
        dialogs.chooseLayoutToOpen = [&] { return layoutPath; };
        dialogs.chooseOpenFile = [&] { return input; };
        dialogs.chooseSaveFile = [&] { return output; };
        // The callbacks have to be in place before the first action, since the steps below ask for
        // paths and answers through them.
        window.SetDialogs(std::move(dialogs));
        // The layout comes first because it fills the controls; the check of SeeEdit below then
        // decides on the search text the layout gave.
        window.OpenLayout1->trigger();
        window.Open1->trigger();
        if (!window.Text(Control::SeeEdit).empty())
            window.Button4->click();
        window.Save1->trigger();
        // A refused save may leave no file, and then `output` stays without a value instead of
        // being read.
        if (Exists(output))
            outcome.output = ReadFileBytes(output);
        outcome.first = window.Text(Control::Memo3);
        outcome.read = window.Text(Control::Memo4);
        outcome.handed = window.Text(Control::Memo5);
        return outcome;
    }

    // Runs the tool to its end and collects its exit code and both streams. The limits are in
    // bytes and unlimited by default: fileSizeLimit makes writes fail at a chosen size,
    // memoryLimit makes allocations fail.
    static ToolRun Tool(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY,
                        rlim_t memoryLimit = RLIM_INFINITY)
    {
        QProcess process;
        QStringList list;
        for (const std::string& arg : args)
            list << QString::fromStdString(arg);
        process.setProgram(KELVAD_EXPORT);
        process.setArguments(list);
        // The modifier runs in the child between fork and exec, so the limits bind the tool and
        // not this test program. The values are captured by copy, and the code there must keep to
        // calls that are allowed after a fork.
        process.setChildProcessModifier([fileSizeLimit, memoryLimit] {
            // Soft and hard limit are the same, so an unprivileged tool cannot raise its own limit
            // again.
            const rlimit size{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            const rlimit memory{memoryLimit, memoryLimit};
            ::setrlimit(RLIMIT_AS, &memory);
        });
        process.start();
        process.waitForFinished(120000);
        ToolRun run;
        // exitCode() has meaning only after a normal exit, so a run ended by a signal is reported
        // as -1.
        run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    // The tool's counterpart to InTheWindow. `exit` is handed back separately, because Outcome
    // keeps only whether the run succeeded.
    static Outcome ByTheTool(const std::string& layoutPath, const std::string& input,
                             const std::string& output, int& exit)
    {
        const ToolRun run = Tool({"--layout", layoutPath, input, output});
        exit = run.exit;
        Outcome outcome;
        outcome.finished = run.exit == 0;
        if (Exists(output))
            outcome.output = ReadFileBytes(output);
        // Each buffer has 32 bytes for the at most 31 characters that %31s reads plus the closing
        // NUL.
        char first[32] = "", read[32] = "", handed[32] = "";
        // All three numbers must be found, or the members stay empty. After a failed run, whose
        // standard output is empty, sscanf returns EOF and nothing is taken over.
        if (std::sscanf(run.out.c_str(),
                        "first matching line: %31s\nlines read: %31s\nlines handed over: %31s",
                        first, read, handed) == 3) {
            // The tool prints "none" where the window leaves its memo empty, so the word is mapped
            // to an empty string before the comparison.
            outcome.first = std::string(first) == "none" ? "" : first;
            outcome.read = read;
            outcome.handed = handed;
        }
        return outcome;
    }

    // Also records, for --gtest_output=xml, the bytes and a checksum of each output compared.
    void ExpectSameAsTheWindow(const std::string& name, const std::string& layoutPath,
                               const std::string& input)
    {
        // The two names are used again for every comparison in a test. Old outputs are removed
        // first, or a refused run would seem to have left a file.
        const std::string inWindow = Path("window.out"), byTool = Path("tool.out");
        ::unlink(inWindow.c_str());
        ::unlink(byTool.c_str());
        // A checksum is kept instead of the bytes, so that a large input is not held in memory
        // during both exports.
        const std::uint64_t before = Fnv1a(ReadFileBytes(input));
        const Outcome window = InTheWindow(layoutPath, input, inWindow);
        int exit = -1;
        const Outcome tool = ByTheTool(layoutPath, input, byTool, exit);
        EXPECT_EQ(Fnv1a(ReadFileBytes(input)), before) << "the input changed";
        // The window is the reference: whatever it does with a layout and input, including
        // refusing it, is what the tool has to do.
        if (!window.finished) {
            // Refused in the window: refused by the tool, and neither leaves a file.
            EXPECT_NE(exit, 0);
            EXPECT_FALSE(window.output || tool.output);
            return;
        }
        EXPECT_EQ(exit, 0);
        // ASSERT leaves this function at once, so the lines below can dereference both outputs.
        ASSERT_TRUE(window.output && tool.output);
        // Compared inside EXPECT_TRUE so that a difference prints the two sizes; EXPECT_EQ would
        // put both outputs, possibly millions of bytes, into the message.
        EXPECT_TRUE(*window.output == *tool.output)
            << window.output->size() << " bytes from the window, " << tool.output->size()
            << " from the tool";
        EXPECT_EQ(tool.first, window.first);
        EXPECT_EQ(tool.read, window.read);
        EXPECT_EQ(tool.handed, window.handed);
        // Reached even when the bytes differ, since the EXPECT checks above do not return; that is
        // why the text has a DIFFERENT case.
        RecordProperty(name, std::to_string(window.output->size()) + " bytes, fnv1a " +
                                 std::to_string(Fnv1a(*window.output)) +
                                 (*window.output == *tool.output ? ", same" : ", DIFFERENT") +
                                 ", numbers " + window.first + " " + window.read + " " +
                                 window.handed);
    }

private:
    TempDir dir_;
};

// "TOKYO" at bytes 9-13 of some lines and elsewhere in others; kanji that field edges cut.
std::string Records(const std::string& lineEnd, int count)
{
    // A record is 26 bytes before its line end: the number in bytes 1-8, the city in 9-13, the
    // kanji in 14-19 and a tail in 20-26. The tail holds TOKYO at bytes 22-26 when n is a multiple
    // of 9.
    const char* const kanji = "\x93\x8c\x8b\x9e\x93\x73";  // 東京都
    std::string bytes;
    char number[16];
    for (int n = 1; n <= count; ++n) {
        // Records 3, 10, 17 and so on share the number 42, which gives repeated values. Eight
        // digits and a NUL fit in the 16 bytes for every count used here.
        std::snprintf(number, sizeof number, "%08d", n % 7 == 3 ? 42 : n);
        // "KOBE " is padded to five bytes like the other cities, so that the fields after it keep
        // their positions.
        const std::string city = n % 5 == 0 ? "TOKYO" : n % 5 == 1 ? "OSAKA" : "KOBE ";
        bytes += number + city + kanji + (n % 9 == 0 ? "..TOKYO" : ".......") + lineEnd;
    }
    return bytes;
}

// One set of typed texts. Each pair in `fields` is position, then length; `ranks` runs parallel to
// it by index. Everything is text, because rows also test input that is not a number.
struct Settings {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> ranks;
    // Rows may stop before `count` and get "+", but they have to spell out the three search texts.
    std::string text, position, length, count = "+";
};

TEST_F(BatchExportTest, TheSameBytesAndNumbersAsFileSaveInTheWindow)
{
    std::string longLines;
    // Block 30 ends in one line of 3005 bytes whose TOKYO starts at byte 3001, so a search that
    // looked at only the first 2549 bytes would miss it.
    for (int n = 0; n < 40; ++n)
        longLines += Records("\n", 6) + (n == 30 ? std::string(3000, 'L') + "TOKYO\n" : "");
    std::string withNul = Records("\n", 30);
    // Records are 27 bytes here with their LF. Offset 10 falls into the first city, and offset 107
    // is the LF of record 4, so records 4 and 5 become a single line with a NUL inside.
    for (std::size_t at = 10; at < withNul.size(); at += 97)
        withNul[at] = '\0';
    // The first LF after Records ends nothing but an empty line, and so does the second: six
    // records, two empty lines, then five records.
    std::string blanks = Records("\n", 6) + "\n\n" + Records("\n", 5);
    blanks.pop_back();  // no line end after the last line

    // The entry with an empty first line takes the refused branch of ExpectSameAsTheWindow. The
    // last one is 120000 times 27 bytes, or 3240000 bytes.
    const std::pair<const char*, std::string> files[] = {
        {"CP932 with CR LF", Records("\r\n", 60)},
        {"lines past 2549 bytes", longLines},
        {"NUL bytes", withNul},
        {"empty lines, no last LF", blanks},
        {"an empty first line: no record, refused", "\n" + blanks},
        {"lines across the reader's buffers", Records("\n", 120000)},
    };
    // Field 14, length 3 ends in the middle of 京, and field 15, length 3 starts at the second byte
    // of 東. Position 40 lies beyond the 26 bytes of an ordinary record, which must not matter
    // without a search text.
    const Settings settings[] = {
        {"every line", {{"9", "5"}, {"1", "8"}}, {"2", "1"}, "", "", ""},
        {"+N", {{"9", "5"}, {"1", "8"}}, {"1", "2"}, "", "", "", "+3"},
        {"positional", {{"1", "8"}, {"14", "3"}}, {"1", "2"}, "TOKYO", "9", "5"},
        {"anywhere, the position answered Yes", {{"1", "8"}}, {"1"}, "TOKYO", "", ""},
        {"a line break typed into 位置", {{"1", "8"}}, {"1"}, "TOKYO", "12\n", "5"},
        {"positional +2", {{"9", "5"}}, {"1"}, "TOKYO", "9", "5", "+2"},
        {"repeats and a cut kanji", {{"9", "5"}, {"15", "3"}}, {"1", "2"}, "", "", ""},
        {"a kanji anywhere", {{"1", "8"}, {"16", "4"}}, {"2", "1"}, "京", "", ""},
        {"no search text: no SEARCH, 位置 unused", {{"1", "8"}}, {"1"}, "", "40", "2"},
    };
    // Six inputs times nine settings make 54 comparisons, each with a fresh window and a fresh
    // process.
    for (const auto& [fileName, bytes] : files) {
        const std::string input = Write("in.txt", bytes);
        for (const Settings& s : settings) {
            SCOPED_TRACE(std::string(fileName) + ", " + s.name);
            // A new Layout starts with the window's own texts, so fields and ranks that a row does
            // not name stay as the window has them.
            layout::Layout typed;
            for (std::size_t f = 0; f < s.fields.size(); ++f)
                typed.fields[f] = {QString::fromStdString(s.fields[f].first),
                                   QString::fromStdString(s.fields[f].second)};
            for (std::size_t f = 0; f < s.ranks.size(); ++f)
                typed.ranks[f] = QString::fromStdString(s.ranks[f]);
            typed.searchText = QString::fromStdString(s.text);
            typed.searchPosition = QString::fromStdString(s.position);
            typed.searchLength = QString::fromStdString(s.length);
            typed.count = QString::fromStdString(s.count);
            ExpectSameAsTheWindow(std::string(fileName) + ", " + s.name,
                                  WriteLayout("l.json", typed), input);
        }
    }
}

// Set KELVAD_BIG_INPUT to a file over 2 GiB (bench/gen_data makes one) to compare on it.
TEST_F(BatchExportTest, TheSameBytesOnAFileOver2GiB)
{
    // Without the variable the test is reported as skipped, not as passed. With it, whole files
    // are read into strings for the comparison, so the machine needs memory for several copies of
    // that size.
    const char* big = std::getenv("KELVAD_BIG_INPUT");
    if (!big)
        GTEST_SKIP() << "KELVAD_BIG_INPUT names no file";
    layout::Layout typed;
    typed.fields[0] = {"9", "5"};
    typed.fields[1] = {"3", "4"};
    typed.ranks[0] = "1";
    typed.ranks[1] = "2";
    ExpectSameAsTheWindow("every line", WriteLayout("all.json", typed), big);
    // The same layout gains a search, so the second run goes through the positional match with the
    // fields and ranks unchanged.
    typed.searchText = "TOKYO";
    typed.searchPosition = "9";
    typed.searchLength = "5";
    ExpectSameAsTheWindow("positional", WriteLayout("match.json", typed), big);
}

// The table fixes what the codes mean to a caller: 2 for wrong options, layout or settings, 3 for
// an input that cannot be read, 4 for an output that cannot be opened or is the input, 5 for a
// failed write, 6 for a text that is not a valid integer.
TEST_F(BatchExportTest, EveryKindOfFailureHasItsExitCode)
{
    const std::string input = Write("in.txt", Records("\n", 50));
    const std::string before = ReadFileBytes(input);
    layout::Layout good;
    good.fields[0] = {"9", "5"};
    good.ranks[0] = "1";
    const std::string layoutPath = WriteLayout("good.json", good);
    layout::Layout noRecord = good;
    // With the only rank set to 0 no field is joined, so there is nothing to write and the run is
    // refused.
    noRecord.ranks[0] = "0";
    layout::Layout notANumber = good;
    // A layout holds plain text, so storing and loading "five" succeeds. The failure comes later,
    // when the length is converted, and so has code 6 and not 2.
    notANumber.fields[0].length = "five";
    ::symlink(input.c_str(), Path("link.txt").c_str());
    ::link(input.c_str(), Path("hard.txt").c_str());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        // Looked for as a part of stderr. Byte positions in these messages are 1-based: the text
        // before the NUL in nul.json is 32 bytes long, so the message names byte 33.
        std::string says;  // on stderr
    } cases[] = {
        {"no arguments", {}, 2, "--layout LAYOUT is needed"},
        {"an unknown option", {"--layout", layoutPath, "--serch", "x", input, "o"}, 2, "--serch"},
        {"one file only", {"--layout", layoutPath, input}, 2, "INPUT and OUTPUT"},
        {"no layout file",
         {"--layout", Path("none.json"), input, Path("o1")},
         2,
         "レイアウトFileが読めません"},
        {"a broken layout",
         {"--layout", Write("bad.json", "{"), input, Path("o2")},
         2,
         "JSON として読めません"},
        {"a NUL byte in a layout",
         {"--layout",
          Write("nul.json", std::string(R"({"kelvad-layout": 1, "count": "+)") + '\0' + "\"}"),
          input, Path("o2")},
         2,
         "33 バイト目に NUL（0x00）があります。"},
        {"a NUL escaped in a layout",
         {"--layout", Write("u0.json", R"({"kelvad-layout": 1, "count": "+\u0000"})"), input,
          Path("o2")},
         2,
         "count（抽出数）に NUL（U+0000）があります。"},
        {"a key written twice in a layout",
         {"--layout", Write("twice.json", R"({"kelvad-layout": 1, "count": "+", "count": "5"})"),
          input, Path("o2")},
         2,
         "\"count\" が 2 回書かれています"},
        {"an invalid write count",
         {"--layout", layoutPath, "--count", "5", input, Path("o3")},
         2,
         "正しい書き込み数をいれてください。"},
        {"a row option without --format",
         {"--layout", layoutPath, "--header", input, Path("o3")},
         2,
         "--header needs --format"},
        {"a byte order mark on CP932 rows",
         {"--layout", layoutPath, "--format", "csv", "--encoding", "cp932", "--bom", input,
          Path("o3")},
         2,
         "--bom needs --encoding utf-8"},
        {"a format that is not csv or tsv",
         {"--layout", layoutPath, "--format", "xls", input, Path("o3")},
         2,
         "--format must be csv or tsv"},
        {"no record",
         {"--layout", WriteLayout("norecord.json", noRecord), input, Path("o4")},
         2,
         "書き込み準備が出来ていません。"},
        {"no input",
         {"--layout", layoutPath, Path("missing.txt"), Path("o5")},
         3,
         "missing.txt (No such file or directory)"},
        {"a folder to read", {"--layout", layoutPath, Path(""), Path("o6")}, 3, "Is a directory"},
        {"a pipe to read",
         {"--layout", layoutPath, "/dev/stdin", Path("o6")},
         3,
         "a pipe, not a regular file"},
        {"the input itself",
         {"--layout", layoutPath, input, input},
         4,
         "読み込み中のFileには書き出せません。"},
        {"the input by a symlink",
         {"--layout", layoutPath, input, Path("link.txt")},
         4,
         "読み込み中のFileには書き出せません。"},
        {"the input by a hard link",
         {"--layout", layoutPath, input, Path("hard.txt")},
         4,
         "読み込み中のFileには書き出せません。"},
        {"a folder that is not there",
         {"--layout", layoutPath, input, Path("no/o")},
         4,
         "no/o (No such file or directory)"},
        {"a full disk",
         {"--layout", layoutPath, input, "/dev/full"},
         5,
         "書き込みエラーが発生しました。"},
        {"a text that is not a number",
         {"--layout", WriteLayout("nan.json", notANumber), input, Path("o8")},
         6,
         "「five」は正しい整数ではありません。（No1 の長さ）"},
        {"a line break typed into 長さ: three bytes, unchecked",
         {"--layout", layoutPath, "--search", "TOKYO", "--position", "9", "--length", "5\n", input,
          Path("o7")},
         6,
         "「5\r\n」は正しい整数ではありません。"},
        {"a write count past 32 bits",
         {"--layout", layoutPath, "--count", "+99999999999", input, Path("o9")},
         6,
         "正しい整数ではありません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The three numbers belong to a successful run; a script reading standard output must get
        // nothing from a failed one.
        EXPECT_TRUE(run.out.empty()) << run.out;
        // Checked after every case because some name the input as OUTPUT, directly or through a
        // link. Opening such a path with truncation before comparing the files would empty the
        // input.
        EXPECT_EQ(ReadFileBytes(input), before);
    }
    // Checked once after the loop, since several cases share an output name. The cases with code 6
    // are included: a file the run had already made must be gone again.
    for (int n = 1; n <= 9; ++n)
        EXPECT_FALSE(Exists(Path("o" + std::to_string(n)))) << "o" << n << " left behind";

    // A write that fails before the first record leaves no file it made, and keeps one it did
    // not make (emptied, as the window empties it).
    const std::string fresh = Path("fresh.txt"), old = Write("old.txt", "old\n");
    // A file size limit of 0 makes the first written byte fail. Such a write also raises SIGXFSZ,
    // which ends a process by default, so code 5 instead of -1 shows that the tool survives the
    // signal.
    for (const std::string& output : {fresh, old}) {
        const ToolRun run = Tool({"--layout", layoutPath, input, output}, 0);
        EXPECT_EQ(run.exit, 5) << run.err;
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(fresh));
    EXPECT_EQ(ReadFileBytes(old), "");

    // After its first record the file stays, holding whole records only.
    const ToolRun cut = Tool({"--layout", layoutPath, input, fresh}, 16);
    EXPECT_EQ(cut.exit, 5) << cut.err;
    // Each record takes 6 bytes. Two make 12, and a third would need 18 where 16 are allowed, so
    // the 4 bytes of it that could fit must not remain in the file.
    EXPECT_EQ(ReadFileBytes(fresh), "OSAKA\nKOBE \n");
}

// Under any memory limit the tool finishes, or says it ran out of memory with its own exit code
// and leaves whole records; never another failure. Threads it cannot start mean fewer workers.
TEST_F(BatchExportTest, OutOfMemoryHasItsExitCode)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    // Large enough for the workers, whose record buffers are where memory runs out.
    const std::string input = Write("in.txt", Records("\n", 1600000));
    layout::Layout every;
    // Bytes 1-20 and an LF make 21 bytes per record, about 33.6 million bytes of output from 43.2
    // million bytes of input.
    every.fields[0] = {"1", "20"};
    every.ranks[0] = "1";
    const std::string layoutPath = WriteLayout("every.json", every);
    // The run without a limit supplies the reference that every limited run is measured against,
    // so its failure ends the test.
    const ToolRun free = Tool({"--layout", layoutPath, input, Path("free.txt")});
    ASSERT_EQ(free.exit, 0) << free.err;
    const std::string whole = ReadFileBytes(Path("free.txt"));
    int ranOut = 0;
    // Limits are in MiB; shifting left by 20 turns 64 into 67108864 bytes. RLIMIT_AS counts
    // address space, so libraries and thread stacks use it up as well as the heap.
    for (const rlim_t mib : {64, 72, 80, 96, 112, 128, 160, 224}) {
        SCOPED_TRACE(mib);
        const std::string output = Path("o" + std::to_string(mib));
        const ToolRun run = Tool({"--layout", layoutPath, input, output}, RLIM_INFINITY, mib << 20);
        if (run.exit == 127)
            continue;  // too little for the program to load at all
        // A crash shows as -1 and fails here, as does any code other than success or out of
        // memory.
        ASSERT_TRUE(run.exit == 0 || run.exit == 7) << run.exit << run.err;
        if (run.exit == 0) {
            EXPECT_EQ(ReadFileBytes(output), whole);
            continue;
        }
        ++ranOut;
        EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        const std::string kept = Exists(output) ? ReadFileBytes(output) : "";
        // What remains must be the start of the full output. A longer file fails too, because
        // substr stops at the end of `whole` and the sizes then differ.
        EXPECT_EQ(kept, whole.substr(0, kept.size()));
        // Together with the prefix check, a closing LF proves that the file ends between two
        // records, since no record contains an LF.
        EXPECT_TRUE(kept.empty() || kept.back() == '\n');
    }
    EXPECT_EQ(Fnv1a(ReadFileBytes(input)), Fnv1a(Records("\n", 1600000)));
    // Recorded and not asserted: how many limits are too small depends on the system and its
    // libraries, and zero is accepted.
    RecordProperty("runs out of memory", ranOut);
#endif
}

// An OUTPUT that was there before a run that fails before its first record is still there
// afterwards: the run removes only an empty file it made itself. A refusal before File > Save
// opens the output leaves its bytes alone; a write that fails leaves it emptied, as the window
// does. (A read that fails partway, on a disk that fails, is in fuse/faulty_disk_test.sh.)
TEST_F(BatchExportTest, AnOutputThatWasThereIsNeverRemoved)
{
    const std::string input = Write("in.txt", Records("\n", 50));
    layout::Layout good;
    good.fields[0] = {"9", "5"};
    good.ranks[0] = "1";
    const std::string layoutPath = WriteLayout("good.json", good);
    layout::Layout noRecord = good;
    noRecord.ranks[0] = "0";
    layout::Layout notANumber = good;
    notANumber.fields[0].length = "five";
    layout::Layout rankNotANumber = good;
    // The first rank stays valid, so the run can only fail on the conversion of the second.
    rankNotANumber.ranks[1] = "x";

    // The two last members have defaults, so just the write error case spells them out: no byte
    // may be written, and the old file ends up empty.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // OUTPUT follows
        int exit;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        bool emptied = false;  // else it keeps its bytes
    } cases[] = {
        {"a refused write count", {"--layout", layoutPath, "--count", "5", input}, 2},
        {"no record", {"--layout", WriteLayout("norecord.json", noRecord), input}, 2},
        {"a field length that is not a number",
         {"--layout", WriteLayout("nan.json", notANumber), input},
         6},
        {"a join rank that is not a number",
         {"--layout", WriteLayout("rank.json", rankNotANumber), input},
         6},
        {"a write count past 32 bits",
         {"--layout", layoutPath, "--count", "+99999999999", input},
         6},
        {"a write error", {"--layout", layoutPath, input}, 5, 0, true},
        {"no input", {"--layout", layoutPath, Path("missing.txt")}, 3},
        {"a folder to read", {"--layout", layoutPath, Path("")}, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own file with known bytes, so the outcome of one case cannot hide
        // that of another.
        const std::string output = Write("old" + std::to_string(++n) + ".txt", "old record\n");
        std::vector<std::string> args = c.args;
        // OUTPUT is the second positional argument, so it has to come after the input that ends
        // each list.
        args.push_back(output);
        const ToolRun run = Tool(args, c.fileSizeLimit);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        // Existence is asserted before the contents, because an empty file and a removed one are
        // different results here.
        ASSERT_TRUE(Exists(output)) << "removed: " << output;
        EXPECT_EQ(ReadFileBytes(output), c.emptied ? "" : "old record\n");
    }
}

TEST_F(BatchExportTest, OptionsOverrideTheLayoutAndMayBeEmpty)
{
    const std::string input = Write("in.txt", Records("\n", 20));
    layout::Layout typed;
    typed.fields[0] = {"1", "8"};
    typed.ranks[0] = "1";
    typed.searchText = "OSAKA";
    typed.searchPosition = "9";
    typed.searchLength = "5";
    const std::string layoutPath = WriteLayout("l.json", typed);
    const std::string output = Path("o.txt");

    ToolRun run = Tool({"--layout", layoutPath, "--search=TOKYO", "--count", "+2", input, output});
    EXPECT_EQ(run.exit, 0) << run.err;
    // TOKYO stands at byte 9 in records 5, 10, 15 and 20, and +2 keeps the first two. Record 10
    // carries the number 42 because 10 % 7 is 3. Position and length still come from the layout.
    EXPECT_EQ(ReadFileBytes(output), "00000005\n00000042\n");
    EXPECT_EQ(run.out, "first matching line: 5\nlines read: 15\nlines handed over: 2\n");

    // No search text: no SEARCH, every line.
    run = Tool({"--layout", layoutPath, "--search", "", "--", input, output});
    EXPECT_EQ(run.exit, 0) << run.err;
    // Twenty records give 21 lines, because the empty text after the last LF counts as one.
    // Leaving out --search would have kept OSAKA from the layout, so an empty value has to differ
    // from a missing option.
    EXPECT_EQ(run.out, "first matching line: 1\nlines read: 21\nlines handed over: 21\n");

    // A position that is not digits: searched anywhere, as after Yes in the window.
    run = Tool({"--layout", layoutPath, "--position", "x", input, output});
    EXPECT_EQ(run.exit, 0) << run.err;
    // This is a notice and not a failure: the text goes to stderr while the exit code stays 0.
    EXPECT_NE(run.err.find("検索文字の位置長さは無視されます。"), std::string::npos);
}

}  // namespace
