// The fast scans must leave exactly what reading every line would: SEARCH, SNext and the export
// as they ship, run with the skip and without it, stop on the same lines with the same offsets,
// line numbers and texts, and write the same records.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/bytes.h"
#include "document/input_stream.h"
#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/export.h"
#include "fields/record_writer.h"
#include "kernels.h"
#include "search/find.h"
#include "search/scan.h"
#include "temp_files.h"

namespace {

// Where the reader stands, and the line it holds.
struct Stop {
    bool found;
    std::int64_t lineNo, lineStart, nextPos, lineBytes;
    std::string text;
    bool atEnd, failed;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << (s.found ? "hit" : "end") << " line " << s.lineNo << " start " << s.lineStart
               << " next " << s.nextPos << " bytes " << s.lineBytes << " text[" << s.text.size()
               << "]" << (s.atEnd ? " at-end" : "") << (s.failed ? " failed" : "");
}

Stop Where(const document::LineReader& reader, bool found)
{
    return {found,
            reader.LineNo,
            reader.LineStart,
            reader.NextPos,
            reader.LineBytes,
            std::string(reader.Line()),
            reader.InputStream.AtEnd(),
            reader.InputStream.Failed()};
}

struct Export {
    std::vector<Stop> handed;  // each line handed to the writer
    std::optional<std::int64_t> firstLineNo;
    std::int64_t handled;
    bool writeFailed;
    Stop end;
    std::string lastRecord;
    std::string output;
    bool operator==(const Export&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Export& e)
{
    out << "first " << (e.firstLineNo ? std::to_string(*e.firstLineNo) : "-") << " handled "
        << e.handled << (e.writeFailed ? " write failed" : "") << " last[" << e.lastRecord.size()
        << "] output[" << e.output.size() << "] end: " << e.end << "\n";
    for (const Stop& s : e.handed)
        out << "  " << s << "\n";
    return out;
}

// The plain loop, or the fast scan on `kernel`.
search::ScanOptions Options(bool fast, search::Kernel kernel = search::Kernel::Best)
{
    search::ScanOptions options;
    options.fast = fast;
    options.kernel = kernel;
    return options;
}

// SEARCH's rewind, then SEARCH and SNext until one finds nothing (at most `maxStops` scans).
std::vector<Stop> SearchAll(const std::string& path, std::size_t bufferSize,
                            const search::Condition& condition, const std::string& text,
                            const search::ScanOptions& options, int maxStops = 1 << 30)
{
    document::LineReader reader(bufferSize);
    reader.InputStream.Open(path);
    reader.SeekTo(0);
    std::vector<Stop> stops;
    for (int round = 0; round < maxStops; ++round) {
        const bool found = search::FindNextMatch(reader, condition, text, options).hit;
        stops.push_back(Where(reader, found));
        if (!found)
            break;
    }
    return stops;
}

// File > Save's run from a rewound reader into `outPath`, on a disk that fills up after
// `room` bytes when given.
Export ExportAll(const std::string& path, std::size_t bufferSize,
                 const search::Condition& condition, const std::string& text,
                 std::optional<std::int64_t> limit, const fields::Slices& slices,
                 const std::string& outPath, const search::ScanOptions& options,
                 std::optional<std::size_t> room = {})
{
    document::LineReader reader(bufferSize);
    reader.InputStream.Open(path);
    reader.SeekTo(0);
    fields::RecordWriter writer;
    document::OutputStream out(64);  // small, so records reach the file during the run
    out.Open(outPath);
    if (room)
        out.SetWriteCall(DiskWithRoom(*room));
    Export e{};
    const exporting::ExportRun run = exporting::ExportMatchingLines(
        reader, condition, text, limit, writer,
        [&]() -> const fields::Slices& {
            e.handed.push_back(Where(reader, true));
            return slices;
        },
        out, options);
    out.Close();
    e.firstLineNo = run.firstLineNo;
    e.handled = run.handled;
    e.writeFailed = run.writeFailed;
    e.end = Where(reader, false);
    e.lastRecord = writer.LastRecord;
    e.output = ReadFileBytes(outPath);
    return e;
}

std::string RandomFile(std::mt19937& rng)
{
    static const char alphabet[] = {'A', 'B', 'A', 'B', 'x', '\r', '\0', '\n', '\n', '\n'};
    std::string bytes;
    const int lines = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < lines; ++i) {
        int length = std::uniform_int_distribution<int>(0, 12)(rng);
        const int kind = std::uniform_int_distribution<int>(0, 30)(rng);
        if (kind == 0)
            length = std::uniform_int_distribution<int>(2540, 2560)(rng);
        if (kind == 1)
            length = 3000;
        for (int j = 0; j < length; ++j)
            bytes.push_back(alphabet[std::uniform_int_distribution<int>(0, 6)(rng)]);
        if (kind >= 2 && kind <= 4)
            bytes += "\r";
        bytes += '\n';
    }
    // Sometimes a last line without LF.
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        bytes.append(std::uniform_int_distribution<std::size_t>(1, 5)(rng), 'A');
    // Stray LF bytes make lines of every shape, long ones included.
    for (char& c : bytes)
        if (c == 'x' && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            c = '\n';
    return bytes;
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = TempPath();
        outPath_ = TempPath();
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        std::remove(outPath_.c_str());
    }

    static std::string TempPath()
    {
        char name[] = "/tmp/kelvad-scan-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        return name;
    }

    void Write(const std::string& bytes)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string path_, outPath_;
};

// The scans on each kernel forced.
using KernelScanTest = PerKernel<ScanTest>;
INSTANTIATE_TEST_SUITE_P(Kernels, KernelScanTest, kEveryKernel, KernelName);

TEST_P(KernelScanTest, SearchAndExportStopWhereEveryLineReadWould)
{
    const search::ScanOptions plain = Options(false), fast = Options(true, GetParam());
    std::mt19937 rng(20261222);
    const std::vector<std::string> texts = {"A", "AB", "BA", "ABA", "A\r", "AAAAB", "", "x"};
    const std::size_t bufferSizes[] = {1, 2, 3, 5, 16, 17, 64, 4096, std::size_t{1} << 20};
    for (int round = 0; round < 400; ++round) {
        const std::string file = RandomFile(rng);
        Write(file);
        const std::string text = texts[std::size_t(round) % texts.size()];
        search::Condition condition;
        condition.positional = round % 3 == 0;
        condition.position = std::uniform_int_distribution<std::int32_t>(-1, 6)(rng);
        condition.length = std::uniform_int_distribution<std::int32_t>(-1, 5)(rng);
        const std::size_t bufferSize = bufferSizes[std::size_t(round) % std::size(bufferSizes)];
        // No limit, or one that the matching lines may reach.
        std::optional<std::int64_t> limit;
        if (const int l = std::uniform_int_distribution<int>(0, 5)(rng); l > 0)
            limit = l;
        // The whole line, or a field or two of it.
        fields::Slices slices = {{1, 2549}};
        if (round % 2)
            slices = {{std::uniform_int_distribution<std::int32_t>(1, 4)(rng), 2},
                      {std::uniform_int_distribution<std::int32_t>(1, 8)(rng), 3}};
        // Now and then a disk that fills up, from the first record on or part way.
        std::optional<std::size_t> room;
        if (round % 5 == 2)
            room = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " buffer " << bufferSize << " text '" << text
                     << "' positional " << condition.positional << " at " << condition.position
                     << "," << condition.length << " limit " << (limit ? *limit : 0) << " room "
                     << (room ? std::to_string(*room) : "-"));
        ASSERT_EQ(SearchAll(path_, bufferSize, condition, text, plain),
                  SearchAll(path_, bufferSize, condition, text, fast));
        ASSERT_EQ(
            ExportAll(path_, bufferSize, condition, text, limit, slices, outPath_, plain, room),
            ExportAll(path_, bufferSize, condition, text, limit, slices, outPath_, fast, room));
    }
}

// A text as long as a line keeps matches the kept head of a longer line; one byte more matches
// nothing, though the raw bytes hold it.
TEST_P(KernelScanTest, TextsAsLongAsTheLineLimit)
{
    const search::ScanOptions plain = Options(false), fast = Options(true, GetParam());
    Write(std::string(3000, 'A') + "\n" + std::string(2549, 'A') + "\nA\n");
    const fields::Slices whole = {{1, 3000}};
    for (const std::size_t length : {2549u, 2550u})
        for (const bool positional : {false, true}) {
            const std::string text(length, 'A');
            const search::Condition condition{positional, 1, 3000};
            const bool matches = length == 2549;
            const std::vector<Stop> found = SearchAll(path_, 4096, condition, text, fast);
            EXPECT_EQ(SearchAll(path_, 4096, condition, text, plain), found);
            EXPECT_EQ(found.size(), matches ? 3u : 1u) << length << " positional " << positional;
            const Export run = ExportAll(path_, 4096, condition, text, {}, whole, outPath_, fast);
            EXPECT_EQ(ExportAll(path_, 4096, condition, text, {}, whole, outPath_, plain), run);
            EXPECT_EQ(run.handled, matches ? 2 : 0) << length << " positional " << positional;
        }
}

// Lines of one length put an LF in the same byte lane of block after block, for hundreds of
// blocks in one buffer: the lines counted before a hit, and at the end, are every line's.
TEST_P(KernelScanTest, LinesOfOneLengthOverManyBlocks)
{
    const search::ScanOptions plain = Options(false), fast = Options(true, GetParam());
    const struct {
        search::Condition condition;
        std::string text;
    } cases[] = {
        {{false, 0, 0}, "QZ"}, {{true, 3, 2}, "QZ"}, {{true, 4, 2}, "QZ"},
        {{false, 0, 0}, ""},   {{true, 3, 2}, ""},
    };
    const fields::Slices whole = {{1, 2549}};
    const std::size_t bufferSize = std::size_t{1} << 20;
    for (const std::size_t period : {16u, 32u, 64u, 128u}) {
        const std::size_t lines = 3000;
        std::string file;
        for (std::size_t i = 0; i < lines; ++i) {
            std::string line(period - 1, char('0' + i % 10));
            if (i == lines / 2 || i == lines - 3)
                line.replace(2, 2, "QZ");
            file += line + "\n";
        }
        Write(file);
        for (const auto& [condition, text] : cases) {
            SCOPED_TRACE(testing::Message() << "lines of " << period << ", text '" << text
                                            << "' positional " << condition.positional);
            EXPECT_EQ(SearchAll(path_, bufferSize, condition, text, fast),
                      SearchAll(path_, bufferSize, condition, text, plain));
            EXPECT_EQ(ExportAll(path_, bufferSize, condition, text, {}, whole, outPath_, fast),
                      ExportAll(path_, bufferSize, condition, text, {}, whole, outPath_, plain));
        }
    }
}

TEST(FindBytesTest, AgreesWithStringFind)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string haystack(std::uniform_int_distribution<std::size_t>(0, 80)(rng), 'a');
        for (char& c : haystack)
            c = "ab\x82\xA0"[std::uniform_int_distribution<int>(0, 3)(rng)];
        std::string needle(std::uniform_int_distribution<std::size_t>(0, 5)(rng), 'a');
        for (char& c : needle)
            c = "ab\x82\xA0"[std::uniform_int_distribution<int>(0, 3)(rng)];
        const std::size_t expected = needle.empty() ? std::string::npos : haystack.find(needle);
        ASSERT_EQ(search::FindBytes(haystack, needle), expected)
            << "haystack " << haystack.size() << " needle " << needle.size();
    }
}

// A copy of the text that differs in one byte only, wherever that byte lies, comes before the
// text itself, for texts of every length up to past the ones compared a word at a time.
TEST(FindBytesTest, ADifferenceAnywhereInTheTextCounts)
{
    for (std::size_t m = 1; m <= 24; ++m) {
        std::string text(m, ' ');
        for (std::size_t i = 0; i < m; ++i)
            text[i] = static_cast<char>('A' + i);
        for (std::size_t k = 0; k < m; ++k) {
            std::string near = text;
            near[k] = '*';
            const std::string haystack = "xx" + near + "yy" + text + "z";
            EXPECT_EQ(search::FindBytes(haystack, text), 4 + m) << "length " << m << ", byte " << k;
        }
    }
}

std::int64_t Lfs(std::string_view bytes)
{
    return std::count(bytes.begin(), bytes.end(), '\n');
}

TEST(CountLineEndsTest, CountsEveryLf)
{
    std::string bytes(1000, 'x');
    for (std::size_t i = 0; i < bytes.size(); i += 7)
        bytes[i] = '\n';
    for (std::size_t start : {0u, 1u, 15u, 16u, 17u})
        for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 500u, 983u}) {
            const std::string_view part = std::string_view(bytes).substr(start, length);
            EXPECT_EQ(search::CountLineEnds(part), Lfs(part));
        }
}

// The byte-wide counters take one LF per 16-byte block: a lane that meets an LF in every block
// overflows unless they are summed in time.
TEST(CountLineEndsTest, CountsRunsThatFillTheByteCounters)
{
    std::string lines;
    while (lines.size() < 4096 + 3 * 16)
        lines += "0123456789ABCDE\n";
    for (const std::string& bytes : {std::string(4096, '\n'), std::string(4112, '\n'), lines})
        for (std::size_t start : {0u, 1u, 15u}) {
            const std::string_view part = std::string_view(bytes).substr(start);
            EXPECT_EQ(search::CountLineEnds(part), Lfs(part))
                << bytes.size() << " bytes from " << start;
        }
}

// The slice a positional search compares near the 2549-byte line limit, taken from the raw bytes
// before the LF, against the same slice of the line the reader stores.
TEST_F(ScanTest, PositionalSliceNearTheLineLimit)
{
    const std::pair<std::int32_t, std::int32_t> slices[] = {
        {2549, 1}, {2548, 5}, {2550, 1}, {2547, 2}, {1, 2549}, {1, 2600}, {2540, 99}};
    for (const std::size_t length : {2549u, 2550u, 2600u})
        for (const bool cr : {false, true})
            for (const bool nul : {false, true}) {
                std::string raw(length, 'a');
                for (std::size_t i = 0; i < length; ++i)
                    raw[i] = char('a' + i % 26);
                if (nul)
                    raw[2546] = '\0';
                if (cr)
                    raw += '\r';
                Write(raw + "\n");
                document::InputStream input(64);
                ASSERT_TRUE(input.Open(path_));
                char stored[document::kLineBufferSize];
                input.ReadLine(stored);
                for (const auto& [position, count] : slices)
                    EXPECT_EQ(search::PositionalSlice(raw, position, count),
                              base::Substring(stored, position, count))
                        << "line of " << length << (cr ? " + CR" : "") << (nul ? " with NUL" : "")
                        << ", slice " << position << "," << count;
            }
}

}  // namespace
