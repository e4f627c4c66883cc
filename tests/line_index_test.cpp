// The line index against the plain loop over the line reader: the same line starts, the same
// count, wherever the chunk borders fall.
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/line_reader.h"
#include "index/line_index.h"
#include "temp_files.h"

namespace {

using indexing::LinePoint;

// One sample input. The name appears only in failure traces; the bytes are what the tests write to
// disk.
struct File {
    const char* name;
    std::string bytes;
};

std::vector<File> Files()
{
    const std::string longLine(3000, 'x');
    const std::string longerThanBuffers(7000, 'y');
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += std::string(std::size_t(i % 13), 'a') + (i % 3 ? "\n" : "\r\n");
    return {
        {"empty", ""},
        {"one empty line", "\n"},
        {"CR LF", "ab\r\ncd\r\n\r\nef\r\n"},
        {"no final LF", "ab\ncd\nlast"},
        {"CR alone ends nothing", "a\rb\rc\nd\r"},
        {"NUL", "a\0b\n\0\n\0"},
        {"line past 2549 bytes", "a\n" + longLine + "\nb\n" + longLine},
        {"line past the buffers", longerThanBuffers + "\r\n" + longerThanBuffers + "\nz\n"},
        {"many lines", many},
        {"empty lines", "\n\n\n\r\n\n"},
    };
}

// Every line start as the reader reads them one by one.
std::vector<std::int64_t> ReaderStarts(const std::string& path)
{
    document::LineReader reader(7);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this helper must return
    // its starts.
    EXPECT_TRUE(reader.InputStream.Open(path));
    std::vector<std::int64_t> starts;
    while (!reader.InputStream.AtEnd() && !reader.InputStream.Failed()) {
        reader.ReadNextLine();
        // A read is dropped only when both flags are set. One that merely reached the end still
        // adds its start, which keeps a last line without LF.
        if (reader.InputStream.AtEnd() && reader.InputStream.Failed())
            break;
        // ReadFrom is taken after the read, as the start of the line just read.
        starts.push_back(reader.ReadFrom);
    }
    return starts;
}

// Fills in just the four options that the tests vary and leaves the others at their defaults.
search::ScanOptions Options(bool fast, int workers, std::int64_t chunkBytes, bool map = true)
{
    search::ScanOptions options;
    options.fast = fast;
    options.workers = workers;
    options.chunkBytes = chunkBytes;
    options.mapFile = map;
    return options;
}

TEST(LineIndex, FindsEveryLineStartTheReaderReads)
{
    TempDir dir;
    // Each way must give the same answer for the same bytes. Chunks of 1 are the extreme case,
    // where even a CR and its LF are parted; the fourth way turns file mapping off.
    const std::vector<std::pair<const char*, search::ScanOptions>> ways = {
        {"plain", Options(false, 1, 0)},
        {"one worker, chunks of 1", Options(true, 1, 1)},
        {"three workers, chunks of 5", Options(true, 3, 5)},
        {"two workers, chunks of 64, read", Options(true, 2, 64, false)},
        {"workers, chunks of 3001", Options(true, 0, 3001)},
    };
    for (const File& file : Files()) {
        const std::string path = dir.Write("f", file.bytes);
        // The expected starts are worked out once per file and shared by each way and step below.
        const std::vector<std::int64_t> starts = ReaderStarts(path);
        for (const auto& [way, options] : ways) {
            for (const std::int64_t step : {std::int64_t{1}, std::int64_t{3}}) {
                SCOPED_TRACE(std::string(file.name) + ", " + way + ", step " +
                             std::to_string(step));
                // A new reader for each run, so no position or flag carries over from the run
                // before.
                document::LineReader reader(5);
                ASSERT_TRUE(reader.InputStream.Open(path));
                std::vector<LinePoint> points;
                indexing::IndexedPart last;
                const std::atomic<bool> stop{false};
                const search::Fault fault = indexing::IndexLines(
                    reader, options,
                    [&](const indexing::IndexedPart& more) {
                        // The line count is a running total, so it may not fall from one part to
                        // the next. Compare before last is overwritten below.
                        EXPECT_GE(more.lines, last.lines);
                        // Unlike the totals, the points of a part are only the new ones, so they
                        // are gathered here.
                        points.insert(points.end(), more.points.begin(), more.points.end());
                        last = more;
                    },
                    stop, step);
                EXPECT_FALSE(fault);
                EXPECT_EQ(last.lines, std::int64_t(starts.size()));
                EXPECT_EQ(last.bytes, std::int64_t(file.bytes.size()));
                // Each point is a line the reader reads there; no gap is more than two steps.
                std::int64_t before = 0;
                for (const LinePoint& point : points) {
                    // Both range checks are ASSERTs because the line number is used as an index
                    // just below.
                    ASSERT_GE(point.lineNo, 1);
                    ASSERT_LE(point.lineNo, std::int64_t(starts.size()));
                    EXPECT_EQ(point.offset, starts[std::size_t(point.lineNo - 1)])
                        << "line " << point.lineNo;
                    EXPECT_GT(point.lineNo, before);
                    EXPECT_LE(point.lineNo - before, 2 * step);
                    before = point.lineNo;
                }
                if (step == 1) {
                    // The gap check alone would let step 1 skip a line. Rising line numbers within
                    // range and an equal count together prove that each line has its point.
                    EXPECT_EQ(points.size(), starts.size());
                }
                if (!starts.empty()) {
                    // Must stop here when there are no points, as front() on an empty vector is
                    // undefined.
                    ASSERT_FALSE(points.empty());
                    EXPECT_EQ(points.front().lineNo, 1);
                }
            }
        }
    }
}

TEST(LineIndex, InTheBackgroundFindsEachLineAndTheLineHoldingEachByte)
{
    TempDir dir;
    for (const File& file : Files()) {
        SCOPED_TRACE(file.name);
        const std::string path = dir.Write("f", file.bytes);
        const std::vector<std::int64_t> starts = ReaderStarts(path);
        document::InputStream held;
        ASSERT_TRUE(held.Open(path));
        indexing::LineIndex index;
        // The stamp comes from the stream held open, while the index is given the path; Start must
        // accept that the two agree.
        ASSERT_TRUE(index.Start(path, *indexing::StampOf(held), Options(true, 2, 4), 2));
        const std::int64_t count = std::int64_t(starts.size());
        for (std::int64_t n = 1; n <= count; ++n) {
            // The lines are asked for without waiting for the end first. The answer may be a point
            // before line n, so only its own line number and offset are checked.
            const std::optional<LinePoint> point = index.WaitForLine(n, nullptr);
            ASSERT_TRUE(point) << "line " << n;
            EXPECT_LE(point->lineNo, n);
            EXPECT_EQ(point->offset, starts[std::size_t(point->lineNo - 1)]);
        }
        EXPECT_FALSE(index.WaitForLine(count + 1, nullptr));
        EXPECT_FALSE(index.WaitForLine(0, nullptr));
        const indexing::LineIndex::State end = index.WaitForEnd(nullptr);
        EXPECT_TRUE(end.done);
        EXPECT_FALSE(end.fault);
        EXPECT_EQ(end.lines, count);
        for (std::int64_t at = 0; at < std::int64_t(file.bytes.size()); ++at) {
            std::int64_t line = 0;
            while (line < count && starts[std::size_t(line)] <= at)
                ++line;
            EXPECT_EQ(index.LineHolding(at, nullptr), line) << "byte " << at;
        }
        // The offset just past the last byte lies in no line, even when the last line has no LF.
        EXPECT_FALSE(index.LineHolding(std::int64_t(file.bytes.size()), nullptr));
    }
}

TEST(LineIndex, DescribesOnlyTheFileAsItWasWhenBuilt)
{
    TempDir dir;
    const std::string path = dir.Write("f", "a\nb\n");
    document::InputStream held;
    ASSERT_TRUE(held.Open(path));
    const indexing::FileStamp before = *indexing::StampOf(held);
    indexing::LineIndex index;
    ASSERT_TRUE(index.Start(path, before, {}));
    // The build must be over before the file is rewritten below, so that the index has read only
    // the old bytes.
    index.WaitForEnd(nullptr);
    EXPECT_TRUE(index.Describes(*indexing::StampOf(held)));
    dir.Write("f", "a\nb\nc\n");
    // The stamp is taken again from the same open stream, not from the path, and must no longer
    // match the one given to Start.
    EXPECT_FALSE(index.Describes(*indexing::StampOf(held)));

    // A path that now leads to another file is not indexed for the one held.
    const std::string other = dir.Write("g", "x\n");
    EXPECT_FALSE(index.Start(other, before, {}));
}

TEST(LineIndex, UniformLengthOnlyWhereTheSizeAgrees)
{
    TempDir dir;
    std::string fixed;
    // Eight letters with CR LF make 10 bytes a line and 100000 in all, so the length expected
    // below includes the line end.
    for (int i = 0; i < 10000; ++i)
        fixed += "abcdefgh\r\n";
    // Each pair holds the bytes and the expected length, where 0 means that no uniform length is
    // reported.
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {fixed, 10},
        {fixed + "x", 0},                           // size not a multiple
        {fixed.substr(0, fixed.size() - 1), 0},     // no final LF
        {"abc\nabc\nabc\n", 0},                     // all of it in the sample: counted instead
        {fixed.substr(0, 100) + "a\n" + fixed, 0},  // a line of another length in the sample
    };
    for (const auto& [bytes, length] : cases) {
        const std::string path = dir.Write("f", bytes);
        document::InputStream input;
        ASSERT_TRUE(input.Open(path));
        // The size is printed to tell which case failed; it differs in all five.
        EXPECT_EQ(indexing::UniformLineLength(input), length) << bytes.size();
    }
}

}  // namespace
