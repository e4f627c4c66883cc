// kelvad-inspect run as a process: its table against one made here with a plain loop over the
// line reader, sorted here; and each kind of failure with kelvad-export's exit code.
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "document/line_reader.h"
#include "search/condition.h"
#include "temp_files.h"
#include "text/layout.h"

namespace {

// exit is -1 when QProcess reports that the program crashed. No real exit code has that value, so
// a crash cannot pass for an expected failure.
struct ToolRun {
    int exit = -1;
    std::string out, err;
};

// Runs one program to its end and collects everything it wrote. The program comes last, so a
// caller that wants kelvad-export must spell out RLIM_INFINITY for the limit before it.
ToolRun Tool(const std::vector<std::string>& args, rlim_t memoryLimit = RLIM_INFINITY,
             const char* program = KELVAD_COUNTING_TOOL)
{
    QProcess process;
    QStringList list;
    for (const std::string& arg : args)
        list << QString::fromStdString(arg);
    process.setProgram(program);
    process.setArguments(list);
    // The modifier runs in the child between fork and exec, so the limit binds the tool and leaves
    // the test process alone. It is captured by value and set as both the soft and the hard limit.
    process.setChildProcessModifier([memoryLimit] {
        const rlimit memory{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &memory);
    });
    process.start();
    // Waiting also drains the two pipes into QProcess's buffers, so a table larger than a pipe
    // holds does not block the tool, and both outputs can be read afterwards.
    process.waitForFinished(120000);
    ToolRun run;
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// One request in the numbers the plain loop works with, matching the options handed to the tool. A
// length of 0 selects line lengths, and without a condition every line counts.
struct Asked {
    explicit Asked(std::int32_t p = 0, std::int32_t l = 0,
                   std::optional<search::Condition> c = std::nullopt, std::string t = "")
        : position(p), length(l), condition(c), text(std::move(t))
    {
    }
    std::int32_t position, length;  // 0, 0: line lengths
    std::optional<search::Condition> condition;
    std::string text;
};

// What the tool should print: every line as TOP and NEXT show it, its value counted, the lines
// sorted by count and then by bytes; and its summary line.
std::pair<std::string, std::string> Expected(const std::string& path, const Asked& asked,
                                             std::optional<std::size_t> top = std::nullopt)
{
    document::LineReader reader;
    EXPECT_TRUE(reader.InputStream.Open(path));
    std::map<std::string, std::int64_t> counts;
    std::int64_t lines = 0, unreached = 0;
    // The end is an empty range from ReadFrom to ReadTo, not an empty Line(): Mixed() has blank
    // lines in the middle, and they must be counted.
    for (;;) {
        reader.ReadNextLine();
        if (reader.ReadTo == reader.ReadFrom)
            break;
        const std::string_view line = reader.Line();
        // A line the condition rejects is left out of all the figures, the summary's line count
        // included.
        if (asked.condition && !search::Matches(*asked.condition, line, asked.text))
            continue;
        ++lines;
        // With line lengths a blank line still gives a value, so it gets a row of its own. A slice
        // that begins past the end of a line gives an empty value, which counts as unreached and
        // gets no row.
        const std::string value =
            asked.length == 0 ? base::IntToStr(std::int64_t(line.size()))
                              : std::string(base::Substring(line, asked.position, asked.length));
        if (value.empty())
            ++unreached;
        else
            ++counts[value];
    }
    std::vector<std::pair<std::string, std::int64_t>> rows(counts.begin(), counts.end());
    // The map hands its keys over in byte order, and std::string compares bytes as unsigned, so
    // CP932 leads come after ASCII. The stable sort keeps that order among equal counts; with
    // std::sort the ties could come out in any order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only the rows are cut. The summary below takes counts.size(), so with a top of 0 the table
    // is empty while the number of distinct values stays whole.
    if (top && *top < rows.size())
        rows.resize(*top);
    std::string out;
    for (const auto& [value, n] : rows)
        out += std::to_string(n) + "\t" + value + "\n";
    const std::string summary = "kelvad-inspect: " + std::to_string(lines) + " lines counted, " +
                                std::to_string(counts.size()) + " distinct values, " +
                                std::to_string(unreached) + " lines the field does not reach\n";
    return {out, summary};
}

// CP932 cut by the field's edges, CR LF and a lone CR, a NUL, empty and short lines, a line past
// the 2549-byte cut, no LF at the end.
std::string Mixed()
{
    const std::string tokyo = "\x93\x8c\x8b\x9e";  // 東京
    std::string bytes;
    // Every city is 5 bytes after a 2-byte code, so slice 3:5 takes it exactly. Slice 4:2 takes
    // the second byte of 東 and the first of 京. As 3, 7 and 4 share no factor, each city meets each
    // code and each line end.
    for (int n = 0; n < 400; ++n) {
        const std::string city = n % 3 == 0 ? "OSAKA" : n % 3 == 1 ? "KOBE " : tokyo + "X";
        bytes += (n % 7 == 0 ? "AB" : "CD") + city + (n % 4 == 0 ? "\r\n" : "\n");
        // The length 9 is given because the literal holds a NUL, at which a string made from the
        // bare pointer would end.
        if (n % 50 == 0)
            bytes += "\n" + std::string("A\0BOSAKA\n", 9) + "A\n" + "XYKOBE\r" + "\n";
        // The line is 2552 bytes: byte 2547 is the last L and OSAKA starts at 2548, so slice
        // 2547:5 asks for bytes on both sides of the cut.
        if (n % 101 == 0)
            bytes += std::string(2547, 'L') + "OSAKA\n";
    }
    return bytes + "AB" + tokyo;
}

TEST(InspectTest, TheTableOfAPlainLoopSortedByCountThenBytes)
{
    TempDir dir;
    const std::string mixed = dir.Write("mixed.txt", Mixed());
    // Past two chunks of the driver, so the workers count most of it.
    std::string large;
    for (int n = 0; large.size() < (std::size_t{24} << 20); ++n)
        large += "R" + std::to_string(n % 9973) + (n % 3 ? " AB pad pad pad\n" : " CD\r\n");
    const std::string big = dir.Write("large.txt", large);

    layout::Layout typed;
    // Index 0 is the tool's field 1 and index 2 its field 3, so `--field 3` must count bytes 4 to
    // 6. Field 2 stays untyped between them.
    typed.fields[0] = {"1", "2"};
    typed.fields[2] = {"4", "3"};
    typed.searchText = "AB";
    const std::string anywhere = dir.Path("anywhere.json");
    ASSERT_FALSE(layout::Store(anywhere, typed));
    // The same layout is stored a second time, now with a place for the search text. The order
    // matters: anywhere.json has to be written while position and length are still empty.
    typed.searchPosition = "1";
    typed.searchLength = "2";
    const std::string atStart = dir.Path("at-start.json");
    ASSERT_FALSE(layout::Store(atStart, typed));

    const search::Condition inLine{false, 0, 0}, atOne{true, 1, 2};
    // args goes to the tool, asked and top go to Expected(); the two must describe the same
    // request, so change them together.
    struct Case {
        Case(std::vector<std::string> a, Asked k, std::optional<std::size_t> t = std::nullopt)
            : args(std::move(a)), asked(std::move(k)), top(t)
        {
        }
        std::vector<std::string> args;
        Asked asked;
        std::optional<std::size_t> top;
    };
    const std::vector<Case> cases = {
        {{"--slice", "3:5"}, Asked(3, 5)},
        {{"--slice=4:2"}, Asked(4, 2)},
        {{"--slice", "2547:5"}, Asked(2547, 5)},
        {{"--layout", anywhere, "--field", "3"}, Asked(4, 3)},
        {{"--line-lengths"}, Asked()},
        {{"--line-lengths", "--top", "3"}, Asked(), 3},
        {{"--layout", anywhere, "--field", "1", "--matching"}, Asked(1, 2, inLine, "AB")},
        {{"--layout", atStart, "--slice", "3:5", "--matching", "--top", "2"},
         Asked(3, 5, atOne, "AB"),
         2},
        {{"--slice", "3:5", "--top", "0"}, Asked(3, 5), 0},
    };
    for (const std::string& input : {mixed, big}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = {"frequency"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(input);
            // args[2] exists because each case brings at least one option: `--line-lengths` alone
            // gives the subcommand, the option and the input.
            SCOPED_TRACE(input + " " + args[1] + " " + args[2]);
            const ToolRun run = Tool(args);
            const auto [out, summary] = Expected(input, c.asked, c.top);
            ASSERT_EQ(run.exit, 0) << run.err;
            // Compared inside EXPECT_TRUE so that a mismatch prints the first 300 bytes of each
            // table; EXPECT_EQ would print both in full.
            EXPECT_TRUE(run.out == out) << run.out.substr(0, 300) << "\n---\n"
                                        << out.substr(0, 300);
            // A note on the search position may come before the summary.
            EXPECT_TRUE(run.err.ends_with(summary)) << run.err;
        }
    }
}

TEST(InspectTest, EveryKindOfFailureHasItsExitCode)
{
    TempDir dir;
    const std::string input = dir.Write("in.txt", "AB12\nCD34\n");
    layout::Layout typed;
    typed.fields[0] = {"1x", "2"};
    const std::string badNumber = dir.Path("bad-number.json");
    ASSERT_FALSE(layout::Store(badNumber, typed));
    typed.fields[0] = {"1", "2"};
    // typed is changed step by step and each Store keeps one state. no-search.json has to be
    // written before the search text is set, as one case needs that text empty.
    typed.fields[1] = {"3", "+"};
    const std::string noSearch = dir.Path("no-search.json");
    ASSERT_FALSE(layout::Store(noSearch, typed));
    typed.searchText = "AB";
    typed.searchPosition = "12345x";  // too long to be checked: converted, and not a number
    typed.searchLength = "2";
    const std::string badPosition = dir.Path("bad-position.json");
    ASSERT_FALSE(layout::Store(badPosition, typed));
    const std::string notJson = dir.Write("not.json", "{");

    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string said;  // a piece of stderr
    };
    // 2 is for a command line or layout that cannot be used, 3 for an input that cannot be opened,
    // 6 for a typed value that does not convert. Thus field 4, left untyped, gives 2, while field
    // 2 with the length + gives 6. dir.Path("") stands for the directory itself.
    const std::vector<Case> cases = {
        {{}, 2, "frequency"},
        {{"frequency", input}, 2, "--field N"},
        {{"frequency", "--slice", "1:2", "--line-lengths", input}, 2, "one of"},
        {{"frequency", "--bogus", input}, 2, "unknown option --bogus"},
        {{"frequency", "--slice", "1", input}, 2, "POS:LEN"},
        {{"frequency", "--slice", "1:2", "--top", "-1", input}, 2, "--top"},
        {{"frequency", "--field", "1", input}, 2, "needs --layout"},
        {{"frequency", "--layout", noSearch, "--field", "13", input}, 2, "1 to 12"},
        {{"frequency", "--layout", noSearch, "--field", "4", input}, 2, "No4"},
        {{"frequency", "--layout", notJson, "--field", "1", input}, 2, "not.json"},
        {{"frequency", "--layout", noSearch, "--field", "1", "--matching", input},
         2,
         "the search text is empty"},
        {{"frequency", "--slice", "1:2", input, input}, 2, "INPUT"},
        {{"frequency", "--slice", "1:2", dir.Path("missing.txt")}, 3, "No such file"},
        {{"frequency", "--slice", "1:2", dir.Path("")}, 3, "Is a directory"},
        {{"frequency", "--layout", badNumber, "--field", "1", input}, 6, "「1x」"},
        {{"frequency", "--layout", noSearch, "--field", "2", input}, 6, "No2 の長さ"},
        {{"frequency", "--layout", badPosition, "--field", "1", "--matching", input},
         6,
         "検索文字の位置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.back());
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // A failure leaves stdout empty, so a pipe reading the table gets no partial one.
        EXPECT_EQ(run.out, "");
    }
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kelvad-inspect frequency")) << help.out;
}

TEST(InspectTest, OutOfMemoryHasItsExitCode)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#else
    TempDir dir;
    // Every value distinct: the table is where memory runs out.
    std::string bytes;
    // From n = 1000000 on a line has 31 bytes and slice 1:30 drops its last one. The number at the
    // front survives whole, so the values stay distinct.
    for (int n = 0; n < 1600000; ++n)
        bytes += "V" + std::to_string(n) + "-distinct-value-padding\n";
    const std::string input = dir.Write("in.txt", bytes);
    int ranOut = 0;
    // How much memory the tool needs depends on the build, so several limits are tried, in MiB: 64
    // << 20 is 67108864 bytes.
    for (const rlim_t mib : {64, 96, 128, 192, 256}) {
        SCOPED_TRACE(mib);
        const ToolRun run = Tool({"frequency", "--slice", "1:30", input}, mib << 20);
        if (run.exit == 127)
            continue;  // too little for the program to load at all
        // A crash comes back as -1 and fails here: running out must end in the exit code 7, and
        // enough memory in 0.
        ASSERT_TRUE(run.exit == 0 || run.exit == 7) << run.exit << run.err;
        if (run.exit == 7) {
            ++ranOut;
            EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    // At least one limit has to be too small, or the loop has checked nothing about running out.
    EXPECT_GT(ranOut, 0);
#endif
}

TEST(InspectTest, TheProposedLayoutLoadsAndExportsAsItStands)
{
    TempDir dir;
    const std::string sample = std::string(KELVAD_SOURCE_DIR) + "/examples/sample.txt";
    const ToolRun run = Tool({"layout", sample});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string path = dir.Write("proposed.json", run.out);
    const auto loaded = layout::Load(path);
    // std::get below throws on the other alternative, so the test stops here if the layout did not
    // load.
    ASSERT_TRUE(std::holds_alternative<layout::Layout>(loaded));
    const layout::Layout& proposed = std::get<layout::Layout>(loaded);
    // In byte order from No1, ranks in the same order, nothing else typed.
    int fields = 0, last = 0;
    for (int n = 0; n < layout::kFields; ++n) {
        const layout::Field& field = proposed.fields[std::size_t(n)];
        if (field.position.isEmpty()) {
            EXPECT_TRUE(field.length.isEmpty());
            EXPECT_EQ(proposed.ranks[std::size_t(n)], "0");
            EXPECT_TRUE(proposed.names[std::size_t(n)].isEmpty());
            continue;
        }
        // fields counts the typed fields so far, so a gap fails: with No1 and No2 typed, No3 empty
        // and No4 typed, n is 3 and fields is 2.
        EXPECT_EQ(n, fields++);
        EXPECT_GT(field.position.toInt(), last);
        last = field.position.toInt();
        EXPECT_EQ(proposed.ranks[std::size_t(n)], QString::number(n + 1));
        // Named by what it holds.
        EXPECT_FALSE(proposed.names[std::size_t(n)].isEmpty());
    }
    EXPECT_NE(run.out.find("\"name\": \"数字\""), std::string::npos) << run.out;
    EXPECT_GE(fields, 2);
    EXPECT_TRUE(proposed.searchText.isEmpty());
    EXPECT_EQ(proposed.count, "+");
    // One line of reasons for each field, and a summary.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), fields + 1) << run.err;

    const ToolRun exported =
        Tool({"--layout", path, sample, dir.Path("out.txt")}, RLIM_INFINITY, KELVAD_EXPORT);
    EXPECT_EQ(exported.exit, 0) << exported.err;
    EXPECT_NE(exported.out.find("lines handed over: 49"), std::string::npos) << exported.out;
    EXPECT_EQ(Tool({"frequency", "--layout", path, "--field", "1", sample}).exit, 0);
    // Its names head the rows.
    const ToolRun rows =
        Tool({"--layout", path, "--format", "csv", "--header", sample, dir.Path("out.csv")},
             RLIM_INFINITY, KELVAD_EXPORT);
    EXPECT_EQ(rows.exit, 0) << rows.err;
    const std::string header = "数字,英字,";
    EXPECT_EQ(ReadFileBytes(dir.Path("out.csv")).substr(0, header.size()), header);

    // Nothing to propose is said, not printed as a layout.
    const ToolRun one = Tool({"layout", dir.Write("one.txt", "12345ABCDE\n")});
    EXPECT_EQ(one.exit, 9);
    EXPECT_TRUE(one.out.empty());
    EXPECT_NE(one.err.find("nothing to propose"), std::string::npos) << one.err;
    EXPECT_EQ(Tool({"layout", dir.Path("missing.txt")}).exit, 3);
    // --top belongs to frequency, so here it is a usage error even though the sample is readable.
    EXPECT_EQ(Tool({"layout", "--top", "3", sample}).exit, 2);
}

}  // namespace
