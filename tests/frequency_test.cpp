// The count of a field's values against a plain loop over the line reader, on files whose lines
// the reader keeps otherwise than their bytes, with chunk borders everywhere.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/bytes.h"
#include "document/line_reader.h"
#include "frequency_loop.h"
#include "index/frequency.h"
#include "temp_files.h"

// Found by the tests' printer next to Counted itself.
std::ostream& operator<<(std::ostream& out, const Counted& c)
{
    // The length is printed in front of each value because the text is cut to 12 bytes, and
    // because values may differ only in NUL bytes that do not show.
    out << c.lines << " lines, " << c.unreached << " unreached:";
    for (const auto& [value, n] : c.counts)
        out << " [" << value.size() << "]" << value.substr(0, 12) << "=" << n;
    return out;
}

namespace {

using indexing::Query;

Counted Count(const std::string& path, const Query& query, const search::ScanOptions& options)
{
    // This reader has the default buffer, while the expected result is read with a tiny one, so
    // agreement also means that the buffer size has no effect.
    document::LineReader reader;
    // Not ASSERT, as the function returns a value.
    EXPECT_TRUE(reader.InputStream.Open(path));
    const indexing::Frequency got = indexing::CountValues(reader, query, options);
    EXPECT_FALSE(got.fault);
    return CountedOf(got);
}

// Options for one way of counting: how many workers, how large their chunks, and whether the file
// is mapped or read.
search::ScanOptions Way(int workers, std::int64_t chunkBytes, bool map = true)
{
    search::ScanOptions options;
    options.workers = workers;
    options.chunkBytes = chunkBytes;
    options.mapFile = map;
    return options;
}

std::string RandomFile(std::mt19937& rng)
{
    // A and B are listed twice to make matches and repeated values more likely. The line feed is
    // last and the draw below stops at index 6, so it is never picked and lines end just where the
    // loop ends them.
    static const char alphabet[] = {'A', 'B', 'A', 'B', 'x', '\r', '\0', '\n'};
    std::string bytes;
    const int lines = std::uniform_int_distribution<int>(0, 80)(rng);
    for (int i = 0; i < lines; ++i) {
        int length = std::uniform_int_distribution<int>(0, 9)(rng);
        // About one line in 26 is made long enough to lie around the places that the queries at
        // 2548 and 2550 look at.
        if (std::uniform_int_distribution<int>(0, 25)(rng) == 0)
            length = std::uniform_int_distribution<int>(2540, 3200)(rng);
        for (int j = 0; j < length; ++j)
            bytes.push_back(alphabet[std::uniform_int_distribution<int>(0, 6)(rng)]);
        // About one line in five ends in CR LF, on top of the stray CRs that the alphabet puts
        // inside lines.
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
            bytes += '\r';
        bytes += '\n';
    }
    // About one file in three gets a last line without a line feed.
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        bytes.append(std::uniform_int_distribution<std::size_t>(1, 5)(rng), 'B');
    return bytes;
}

// Every file is counted with every query in every way, and each result must equal that of the
// plain loop.
TEST(FrequencyTest, AgreesWithThePlainLoopWhereverChunksEnd)
{
    TempDir dir;
    // B is byte 2548 of this line and D byte 2550, so the queries starting there give values that
    // differ from the run of A.
    const std::string longLine = std::string(2547, 'A') + "BCDEF";
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""},
        {"one LF", "\n"},
        {"CR LF", "AB12\r\nAB12\r\n\r\nAB1\r\n"},
        {"a CR without LF at the end", "AB12\nAB1\r"},
        {"no final LF", "AB12\nCD34\nAB12"},
        {"empty lines", "\n\nAB12\n\n\nAB12\n"},
        {"short lines", "A\nAB\nAB1\nAB12\nAB123\nB\n"},
        {"NUL", std::string("AB\0"
                            "12\nA\0B12\n\0\nAB12\n",
                            18)},
        {"long lines", longLine + "\n" + longLine + "\r\n" + std::string(2549, 'Z') + "\r\n" +
                           std::string(4000, 'Q') + "\nAB12\n" + longLine},
        {"CP932 cut", "\x93\x8c\x8b\x9e\n\x41\x93\x8c\x8b\x9e\n\x93\x8c\x8b\x9e\n"},
    };
    // 3000 short lines with 37 different beginnings, every fifth ending in CR LF, give the workers
    // many chunks whose counts have to be added up.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "L" + std::to_string(i % 37) + (i % 5 ? " AB\n" : " AB12\r\n");
    files.push_back({"many lines", many});
    // The fixed seed makes a failure repeat on the next run.
    std::mt19937 rng(20240521);
    for (int i = 0; i < 6; ++i)
        files.push_back({"random " + std::to_string(i), RandomFile(rng)});

    // Each query gives the kind, the position and length of the slice, an optional condition on
    // the line, and the text that the condition looks for.
    const std::vector<std::pair<std::string, Query>> queries = {
        {"slice", {Query::Slice, 2, 2, {}, ""}},
        {"slice at the start", {Query::Slice, 1, 1, {}, ""}},
        {"slice the line's end cuts", {Query::Slice, 3, 10, {}, ""}},
        {"slice across the cut", {Query::Slice, 2548, 4, {}, ""}},
        {"slice past the cut", {Query::Slice, 2550, 2, {}, ""}},
        {"no length", {Query::Slice, 1, 0, {}, ""}},
        {"line lengths", {Query::LineLength, 0, 0, {}, ""}},
        {"matching anywhere", {Query::Slice, 1, 2, search::Condition{false, 0, 0}, "AB"}},
        {"matching a CR", {Query::Slice, 1, 2, search::Condition{false, 0, 0}, "B\r"}},
        {"matching at a place", {Query::Slice, 3, 2, search::Condition{true, 1, 2}, "AB"}},
        {"matching an empty slice", {Query::LineLength, 0, 0, search::Condition{true, 3, 2}, ""}},
        {"matching an empty text", {Query::Slice, 1, 2, search::Condition{false, 0, 0}, ""}},
    };
    search::ScanOptions plain;
    // Turns the fast path off, so this way goes line by line.
    plain.fast = false;
    for (const auto& [fileName, bytes] : files) {
        const std::string path = dir.Write("in.txt", bytes);
        for (const auto& [queryName, query] : queries) {
            // A buffer of 7 bytes makes the reference loop refill in the middle of most lines.
            const Counted expected = PlainLoop(path, query, 7);
            std::vector<std::pair<std::string, search::ScanOptions>> ways = {
                {"line by line", plain}, {"defaults", {}}};
            // Borders at most bytes of the small files; a few sizes for the larger ones.
            std::vector<std::int64_t> chunks = {64, 2551, 4096};
            // Chunks this small end inside lines and inside line ends: in a file starting with
            // AB12 CR LF, a border after 5 bytes falls between the CR and the LF.
            if (bytes.size() < 1000)
                chunks = {3, 5, 13, 64};
            for (const std::int64_t chunk : chunks) {
                const std::string size = ", chunks of " + std::to_string(chunk);
                ways.push_back({"workers" + size, Way(0, chunk)});
                ways.push_back({"one worker" + size, Way(1, chunk)});
                ways.push_back({"three workers, read" + size, Way(3, chunk, false)});
            }
            for (const auto& [way, options] : ways) {
                SCOPED_TRACE(fileName + ", " + queryName + ", " + way);
                // Stops at the first difference; the trace above names the file, the query and the
                // way.
                ASSERT_EQ(Count(path, query, options), expected);
            }
        }
    }
}

// Highest count first; ties by the bytes taken as unsigned, so a CP932 lead byte sorts after ASCII.
TEST(FrequencyTest, EntriesSortByCountThenBytes)
{
    const indexing::Counts counts = {{"b", 2}, {"\x93\x8c", 2}, {"a", 2}, {"z", 5}, {"A", 1}};
    // Three values share the count 2 and must come in byte order. Compared as signed chars, 0x93
    // would be negative and would wrongly come before a.
    const std::vector<indexing::Entry> expected = {
        {"z", 5}, {"a", 2}, {"b", 2}, {"\x93\x8c", 2}, {"A", 1}};
    EXPECT_EQ(indexing::ByCount(counts), expected);
}

// The file gets shorter between two reads: the count ends with the driver's fault, on the line
// loop and on the workers.
TEST(FrequencyTest, AFileThatShrinksEndsTheCountWithItsFault)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += "L" + std::to_string(i % 10) + " value\n";
    const std::string path = dir.Write("in.txt", bytes);
    for (const std::int64_t chunk : {std::int64_t{0}, std::int64_t{512}}) {
        SCOPED_TRACE(chunk);
        // The buffer is far smaller than the 18,000 bytes of the file, so reading is still going
        // on when the cut is reached.
        document::LineReader reader(256);
        ASSERT_TRUE(reader.InputStream.Open(path));
        // Half of 18,000 bytes is 9,000, which leaves 1,000 complete lines before the cut.
        const std::int64_t cut = std::int64_t(bytes.size()) / 2;
        // The file on disk keeps its length; just the reads come up short. From the cut on they
        // return 0, as pread does at the end of a file, and a read that would cross the cut is
        // shortened to stop at it.
        reader.InputStream.SetReadCall([cut](int fd, void* into, std::size_t size, off_t at) {
            if (at >= cut)
                return ssize_t{0};
            return ::pread(fd, into, std::min<std::size_t>(size, std::size_t(cut - at)), at);
        });
        const indexing::Frequency got =
            indexing::CountValues(reader, {Query::Slice, 1, 2, {}, ""}, Way(2, chunk));
        EXPECT_EQ(got.fault.kind, search::Fault::InputChanged);
        // Lines past the cut could not be read, so a full count of 2000 would mean the loss went
        // unseen.
        EXPECT_LT(got.lines, 2000);
    }
}

}  // namespace

namespace {

// Reports by the bytes done, not by a clock: a report for every chunk merged.
search::ScanOptions EveryChunk(int workers)
{
    search::ScanOptions options = Way(workers, 256);
    // A single byte of progress is enough for a report to be due.
    options.progressBytes = 1;
    // The clock stands still at the moment it was made, so no report can come from time passing.
    const auto start = std::chrono::steady_clock::now();
    options.now = [start] { return start; };
    return options;
}

}  // namespace

// The table so far grows with the file and is, at every report, a part of the final one; the
// last report holds the whole table.
TEST(FrequencyTest, PartialCountsGrowToTheWholeTable)
{
    // The lines come to 19,777 bytes, about 77 chunks of 256, which leaves room for many reports
    // before the end.
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += "L" + std::to_string(i % 13) + (i % 7 ? " x\n" : "\n");
    const std::string path = dir.Write("in.txt", bytes);
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        std::vector<indexing::Frequency> parts;
        std::vector<std::int64_t> done;
        const Query query{Query::Slice, 1, 3, {}, ""};
        // The table is handed over as a function, called here while the report is being made, so
        // each part is the state at that moment.
        const auto partial = [&](std::int64_t at, std::int64_t total,
                                 const std::function<indexing::Frequency()>& sofar) {
            EXPECT_EQ(total, std::int64_t(bytes.size()));
            done.push_back(at);
            parts.push_back(sofar());
            // True lets the count go on.
            return true;
        };
        document::LineReader reader;
        ASSERT_TRUE(reader.InputStream.Open(path));
        const indexing::Frequency whole =
            indexing::CountValues(reader, query, EveryChunk(workers), partial);
        ASSERT_GE(parts.size(), 3u);
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
        EXPECT_EQ(done.back(), std::int64_t(bytes.size()));
        // Counts the reports that are truly partial, neither empty nor complete. Without it, a
        // single report at the end could satisfy the comparisons below.
        int between = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const indexing::Frequency& part = parts[i];
            if (i > 0) {
                EXPECT_GE(part.lines, parts[i - 1].lines);
            }
            between += part.lines > 0 && part.lines < whole.lines;
            EXPECT_LE(part.unreached, whole.unreached);
            // at() throws if a part holds a value that the final table lacks, so this checks the
            // values as well as their counts.
            for (const auto& [value, n] : part.counts)
                EXPECT_LE(n, whole.counts.at(value)) << value;
        }
        EXPECT_GE(between, 2);
        EXPECT_EQ(parts.back().counts, whole.counts);
        EXPECT_EQ(parts.back().lines, 4000);
        EXPECT_FALSE(whole.stopped);
    }
}

// A report answered false ends the count where it stands.
TEST(FrequencyTest, APartialReportCanEndTheCount)
{
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 4000; ++i)
        bytes += "L" + std::to_string(i % 13) + "\n";
    const std::string path = dir.Write("in.txt", bytes);
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        const Query query{Query::LineLength, 0, 0, {}, ""};
        int reports = 0;
        const auto partial = [&](std::int64_t, std::int64_t,
                                 const std::function<indexing::Frequency()>& sofar) {
            ++reports;
            // Goes on while nothing is counted yet and ends the count at the first report that has
            // lines. This way the result is sure to be partial and not empty.
            return sofar().lines == 0;
        };
        document::LineReader reader;
        ASSERT_TRUE(reader.InputStream.Open(path));
        const indexing::Frequency got =
            indexing::CountValues(reader, query, EveryChunk(workers), partial);
        EXPECT_TRUE(got.stopped);
        EXPECT_GT(got.lines, 0);
        EXPECT_LT(got.lines, 4000);
        // Being told to stop is not a fault; the two are reported apart.
        EXPECT_FALSE(got.fault);
    }
}

namespace {

// Values of every length around the ones kept in place, some differing only in trailing NUL
// bytes or in their last byte, with counts of their own.
std::vector<std::pair<std::string, std::int64_t>> RandomValues(std::mt19937& rng, int n)
{
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (int i = 0; i < n; ++i) {
        // Lengths 0 to 20 cover the empty value and both sides of eight bytes.
        std::string value(std::uniform_int_distribution<std::size_t>(0, 20)(rng), '\0');
        // Four byte values, 0x00, 0x41, 0x82 and 0xC3, bring in NULs and bytes above 0x7F. With so
        // few of them short values repeat often, while long ones are mostly distinct.
        for (char& c : value)
            c = char(std::uniform_int_distribution<int>(0, 3)(rng) * 0x41);
        out.push_back({value, std::uniform_int_distribution<std::int64_t>(1, 3)(rng)});
    }
    return out;
}

}  // namespace

// Tables filled apart and taken together hold what one map of the same additions holds, in
// lookups, in iteration, copied, and sorted; a cleared table starts over.
TEST(CountsTest, TablesTakenTogetherHoldWhatOneMapHolds)
{
    std::mt19937 rng(7);
    std::map<std::string, std::int64_t> expected;
    indexing::Counts whole;
    // The sizes take an empty table into an empty one, then larger tables into smaller ones, and
    // last a small one into a large one.
    for (const int n : {0, 3, 5000, 150000, 40}) {
        indexing::Counts part;
        for (const auto& [value, lines] : RandomValues(rng, n)) {
            part.Add(value, lines);
            expected[value] += lines;
        }
        whole.Take(part);
        // Taking a table empties it, so its counts cannot be added twice.
        EXPECT_TRUE(part.empty());
    }
    // A value of every length up to 9 bytes that differs from the next only in a trailing NUL.
    for (std::size_t length = 0; length <= 9; ++length) {
        // The added NUL must keep this value apart from the one of the same length without it: the
        // length is part of the value.
        const std::string value = std::string(length, 'A') + '\0';
        whole.Add(value, 2);
        expected[value] += 2;
    }
    // Counts far above the rest, two of them equal.
    for (const auto& [value, lines] : std::vector<std::pair<std::string, std::int64_t>>{
             {"many", 70000}, {"lots", 70000}, {"most", std::int64_t{1} << 40}}) {
        // 1 << 40 does not fit in 32 bits, so a narrower count would show here.
        whole.Add(value, lines);
        expected[value] += lines;
    }
    // Compared before the contents, because a map built from the iterators would silently drop a
    // value that came up twice.
    ASSERT_EQ(whole.size(), expected.size());
    EXPECT_EQ((std::map<std::string, std::int64_t>(whole.begin(), whole.end())), expected);
    for (const auto& [value, lines] : expected)
        ASSERT_EQ(whole.at(value), lines) << value.size();
    // A value never added must throw rather than come back with a count of 0.
    EXPECT_THROW(whole.at("never"), std::out_of_range);

    const indexing::Counts copy = whole;
    EXPECT_EQ(copy, whole);
    indexing::Counts other = whole;
    // Called without a count, Add adds one line, so `other` is now one ahead for the first value.
    other.Add(expected.begin()->first);
    EXPECT_NE(other, whole);
    // The copy holds bytes of its own, and takes new ones.
    indexing::Counts again = whole;
    // Takes from a separate copy, because Take empties its argument and `whole` is still needed.
    // Every count in `other` is then doubled.
    other.Take(again);
    other.Add("a value longer than eight bytes", 5);
    // The first value had one extra line before the doubling table came in, so it alone is
    // expected at 2 * lines + 1.
    for (const auto& [value, lines] : expected)
        ASSERT_EQ(other.at(value), 2 * lines + (value == expected.begin()->first)) << value;
    EXPECT_EQ(other.at("a value longer than eight bytes"), 5);
    // Changing `other` must not reach the tables it was copied from.
    EXPECT_EQ(copy, whole);

    std::vector<indexing::Entry> sorted(expected.begin(), expected.end());
    // The map gives the values in unsigned byte order, and a stable sort by count keeps that order
    // among equals. So most comes first, then lots before many at 70,000 each.
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const indexing::Entry& a, const indexing::Entry& b) { return a.second > b.second; });
    EXPECT_TRUE(indexing::ByCount(whole) == sorted);

    other.Clear();
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(other.begin(), other.end());
    // The table must still work after Clear, with nothing of its earlier content coming back.
    other.Add("again", 4);
    EXPECT_EQ(other, (indexing::Counts{{"again", 4}}));
}
