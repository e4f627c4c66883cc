// SEARCH, SNext and the export on worker threads, with chunk borders everywhere, against the
// plain loop that reads every line: the same lines stopped on, offsets, line numbers, records.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/bytes.h"
#include "cold_streams.h"
#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/export.h"
#include "fields/record_writer.h"
#include "kernels.h"
#include "search/chunk_scan.h"
#include "search/find.h"
#include "temp_files.h"

namespace {

using search::Kernel;
using search::ScanOptions;

struct Stop {
    bool found;
    std::int64_t lineNo, lineStart, nextPos, lineBytes, position;
    bool atEnd, failed;
    std::string text;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << (s.found ? "hit" : "end") << " line " << s.lineNo << " start " << s.lineStart
               << " next " << s.nextPos << " bytes " << s.lineBytes << " at " << s.position
               << (s.atEnd ? " atEnd" : "") << (s.failed ? " failed" : "") << " text["
               << s.text.size() << "]";
}

struct Exported {
    std::string file;
    std::optional<std::int64_t> firstLineNo;
    std::int64_t handled, lineNo, position;
    bool writeFailed, atEnd, failed;
    std::string lastRecord, text;
    bool operator==(const Exported&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Exported& e)
{
    return out << "file[" << e.file.size() << "] first " << e.firstLineNo.value_or(-1)
               << " handled " << e.handled << " line " << e.lineNo << " at " << e.position
               << (e.writeFailed ? " writeFailed" : "") << (e.atEnd ? " atEnd" : "")
               << (e.failed ? " failed" : "") << " last '" << e.lastRecord << "' text["
               << e.text.size() << "]";
}

class ParallelScanFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvad-parallel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        in_ = (dir_ / "in.txt").string();
        out_ = (dir_ / "out.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Write(const std::string& bytes) { std::ofstream(in_, std::ios::binary) << bytes; }

    // SEARCH, then SNext until nothing more is found.
    std::vector<Stop> SearchAll(const search::Condition& condition, const std::string& text,
                                const ScanOptions& options)
    {
        document::LineReader reader;
        reader.InputStream.Open(in_);
        reader.SeekTo(0);
        std::vector<Stop> stops;
        for (int round = 0; round < 200; ++round) {
            const bool found = search::FindNextMatch(reader, condition, text, options).hit;
            const document::InputStream& input = reader.InputStream;
            stops.push_back({found, reader.LineNo, reader.LineStart, reader.NextPos,
                             reader.LineBytes, input.Position(), input.AtEnd(), input.Failed(),
                             std::string(reader.Line())});
            if (!found)
                break;
        }
        return stops;
    }

    // The export with records of bytes 1-2 and then 4-5, written by a stream whose buffer holds
    // `outBuffer` bytes.
    Exported Export(const search::Condition& condition, const std::string& text,
                    std::optional<std::int64_t> limit, const ScanOptions& options,
                    std::size_t outBuffer = 1 << 20)
    {
        document::LineReader reader;
        reader.InputStream.Open(in_);
        reader.SeekTo(0);
        document::OutputStream out(outBuffer);
        out.Open(out_);
        fields::RecordWriter writer;
        const fields::Slices slices = {{1, 2}, {4, 2}};
        const exporting::ExportRun run = exporting::ExportMatchingLines(
            reader, condition, text, limit, writer,
            [&]() -> const fields::Slices& { return slices; }, out, options);
        out.Close();
        const document::InputStream& input = reader.InputStream;
        return {ReadFileBytes(out_), run.firstLineNo,           run.handled,   reader.LineNo,
                input.Position(),    run.writeFailed,           input.AtEnd(), input.Failed(),
                writer.LastRecord,   std::string(reader.Line())};
    }

    std::filesystem::path dir_;
    std::string in_, out_;
};

ScanOptions Options(int workers, std::int64_t chunkBytes, Kernel kernel, bool mapFile = true)
{
    ScanOptions options;
    options.workers = workers;
    options.chunkBytes = chunkBytes;
    options.kernel = kernel;
    options.mapFile = mapFile;
    return options;
}

ScanOptions Plain()
{
    ScanOptions options;
    options.fast = false;
    return options;
}

// The ways the fast scan can run on `kernel`, each with chunks of `chunkBytes`.
std::vector<std::pair<std::string, ScanOptions>> Ways(std::int64_t chunkBytes, Kernel kernel)
{
    return {
        {"workers", Options(0, chunkBytes, kernel)},
        {"one worker", Options(1, chunkBytes, kernel)},
        {"three workers", Options(3, chunkBytes, kernel)},
        {"two workers, read", Options(2, chunkBytes, kernel, false)},
        {"cold, one stream", TakenAsCold(Options(2, chunkBytes, kernel), ColdChoice::One)},
        {"cold, one then several, read",
         TakenAsCold(Options(0, chunkBytes, kernel, false), ColdChoice::OneThenSeveral)},
    };
}

// Every test on each kernel forced.
using ParallelScanTest = PerKernel<ParallelScanFiles>;
INSTANTIATE_TEST_SUITE_P(Kernels, ParallelScanTest, kEveryKernel, KernelName);

struct Case {
    const char* name;
    search::Condition condition;
    std::string text;
};

// Anywhere and positional, a text with a CR, one byte, a slice the line's end cuts, an empty
// text with and without a position, slices at the line limit, a text too long for any line.
const std::vector<Case> kCases = {
    {"anywhere", {false, 0, 0}, "AB"},
    {"one byte", {false, 0, 0}, "B"},
    {"with CR", {false, 0, 0}, "B\r"},
    {"across a NUL", {false, 0, 0}, std::string("X\0A", 3)},
    {"empty, anywhere", {false, 0, 0}, ""},
    {"positional", {true, 5, 2}, "AB"},
    {"cut slice", {true, 5, 10}, "AB"},
    {"at the start", {true, 1, 2}, "AB"},
    {"empty slice", {true, 3, 2}, ""},
    {"empty at position 0", {true, 0, 2}, ""},
    {"at the limit", {true, 2548, 2}, "AB"},
    {"longer than a line", {false, 0, 0}, std::string(2550, 'A')},
};

// CR LF, empty lines, NUL bytes, the text at many columns, a last line without LF.
constexpr char kMixedBytes[] = "L01 AB\r\nAB\n\nXXX\0AB\nL05 AB\r\n\r\nL07 ab\nL08 AB\n"
                               "AB AB AB\nB\r\n\nL12 AB\r\nX\0AB\nL14 AB";
const std::string kMixed(kMixedBytes, sizeof kMixedBytes - 1);

// Lines past the 2549-byte limit with the text before and after the cut and across it, a line of
// exactly 2549 bytes before CR LF, lines that repeat their records.
std::string LongLines()
{
    std::string file = "L01 AB\n" + std::string(2546, 'x') + "AB" + std::string(500, 'y') + "\n";
    file += std::string(2560, 'z') + "AB\n";
    file += "L04 AB\nL04 AB\n" + std::string(2547, 'A') + "B\r\n";
    file += std::string(2548, 'q') + "AB" + std::string(3000, 'r') + "AB\nL07 AB\r\nL07 AB\n";
    return file;
}

std::string RandomFile(std::mt19937& rng)
{
    static const char alphabet[] = {'A', 'B', 'A', 'B', 'x', '\r', '\0', '\n', '\n'};
    std::string bytes;
    const int lines = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < lines; ++i) {
        int length = std::uniform_int_distribution<int>(0, 9)(rng);
        if (std::uniform_int_distribution<int>(0, 25)(rng) == 0)
            length = std::uniform_int_distribution<int>(2540, 3200)(rng);
        for (int j = 0; j < length; ++j)
            bytes.push_back(alphabet[std::uniform_int_distribution<int>(0, 6)(rng)]);
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0)
            bytes += '\r';
        bytes += '\n';
    }
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        bytes.append(std::uniform_int_distribution<std::size_t>(1, 5)(rng), 'B');
    return bytes;
}

TEST_P(ParallelScanTest, SearchAndExportAgreeWithThePlainLoopWhereverChunksEnd)
{
    std::mt19937 rng(20261222);
    // A long line holds the text only past the cut, inside the chunk of 4096 bytes that
    // starts the line, and lines with the text come before and after it.
    std::string lateInALongLine;
    for (int i = 0; i < 586; ++i)
        lateInALongLine += "L01 AB\n";
    lateInALongLine += std::string(2560, 'z') + "AB\n";
    for (int i = 0; i < 1000; ++i)
        lateInALongLine += "L03 AB\n";
    std::vector<std::pair<std::string, std::string>> files = {
        {"mixed", kMixed}, {"long lines", LongLines()}, {"late in a long line", lateInALongLine}};
    for (int i = 0; i < 6; ++i)
        files.push_back({"random " + std::to_string(i), RandomFile(rng)});
    const ScanOptions plain = Plain();
    for (const auto& [fileName, bytes] : files) {
        Write(bytes);
        for (const Case& c : kCases) {
            const std::vector<Stop> stops = SearchAll(c.condition, c.text, plain);
            const Exported all = Export(c.condition, c.text, std::nullopt, plain);
            const Exported limited = Export(c.condition, c.text, 2, plain);
            // Borders at every byte of the small one; a few sizes for the others, the last one mapped.
            std::vector<std::int64_t> chunks = {13, 64, 509, 2551, 4096};
            if (fileName == "mixed")
                for (std::int64_t chunk = 3; chunk < 26; ++chunk)
                    chunks.push_back(chunk);
            if (fileName == "late in a long line")
                chunks = {509, 4096};
            for (const std::int64_t chunk : chunks) {
                for (const auto& [way, options] : Ways(chunk, GetParam())) {
                    SCOPED_TRACE(fileName + ", " + c.name + ", " + way + ", chunks of " +
                                 std::to_string(chunk));
                    ASSERT_EQ(SearchAll(c.condition, c.text, options), stops);
                    ASSERT_EQ(Export(c.condition, c.text, std::nullopt, options), all);
                    ASSERT_EQ(Export(c.condition, c.text, 2, options), limited);
                }
            }
        }
    }
}

// Many chunks of repeated records: a record equal to the last one written is dropped also when
// chunks without a record lie between them, and the limit falls inside a chunk.
TEST_P(ParallelScanTest, RepeatsAndTheLimitAcrossChunks)
{
    std::string file;
    for (int i = 0; i < 400; ++i) {
        const std::string tag = std::to_string(i / 37 % 3);
        file += "L" + tag + " AB\n";
        file += i % 5 == 0 ? std::string(60, '-') + "\n" : "";
        file += i % 11 == 0 ? "\n\n" : "";
    }
    Write(file);
    const search::Condition anywhere{false, 0, 0};
    for (const std::string text : {"AB", ""}) {
        for (const std::optional<std::int64_t> limit :
             {std::optional<std::int64_t>(), std::optional<std::int64_t>(1),
              std::optional<std::int64_t>(250), std::optional<std::int64_t>(100000)}) {
            const Exported expected = Export(anywhere, text, limit, Plain());
            for (const std::int64_t chunk : {16, 100, 333, 1024, 4096}) {
                for (const auto& [way, options] : Ways(chunk, GetParam())) {
                    SCOPED_TRACE(way + ", text '" + text + "', limit " +
                                 std::to_string(limit.value_or(0)) + ", chunks of " +
                                 std::to_string(chunk));
                    ASSERT_EQ(Export(anywhere, text, limit, options), expected);
                }
            }
        }
    }
}

// A write that fails part way leaves exactly the records before the first failed one, and the
// run's numbers at that record, as when every record is written the moment it is made.
TEST_P(ParallelScanTest, AFailedWriteStopsAtTheSameRecord)
{
    std::string file;
    for (int i = 0; i < 3000; ++i)
        file += "L" + std::to_string(i % 97) + " AB " + std::to_string(i) + "\n";
    Write(file);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit small{1000, saved.rlim_max};
    const search::Condition anywhere{false, 0, 0};
    for (const std::size_t outBuffer : {std::size_t{16}, std::size_t{4096}}) {
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Exported expected = Export(anywhere, "AB", std::nullopt, Plain(), outBuffer);
        std::vector<std::pair<std::string, Exported>> got;
        for (const auto& [way, options] : Ways(512, GetParam()))
            got.push_back({way, Export(anywhere, "AB", std::nullopt, options, outBuffer)});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(expected.writeFailed);
        EXPECT_LE(expected.file.size(), 1000u);
        for (const auto& [way, exported] : got)
            EXPECT_EQ(exported, expected) << way << ", stream buffer " << outBuffer;
    }
    ::sigaction(SIGXFSZ, &before, nullptr);
}

// The calling thread reports progress while workers scan, and once at the end of every run.
TEST_P(ParallelScanTest, ProgressIsReportedUpToTheFileSize)
{
    std::string file;
    for (int i = 0; i < 2000; ++i)
        file += "L" + std::to_string(i) + " no match here\n";
    Write(file);
    const std::int64_t size = std::int64_t(file.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ScanOptions options = Options(2, 256, GetParam());
    options.progress = [&](std::int64_t done, std::int64_t total) {
        calls.push_back({done, total});
    };
    const search::Condition anywhere{false, 0, 0};
    EXPECT_TRUE(SearchAll(anywhere, "AB", options).back().found == false);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
    calls.clear();
    Export(anywhere, "AB", std::nullopt, options);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
}

// Lines longer than the reader's buffer, passed over without reading them, with the text after
// the cut (no match) and in the head (a match); the last one meets the end of the file.
TEST_P(ParallelScanTest, LinesLongerThanTheBufferAgreeWithThePlainLoop)
{
    const std::string huge(std::size_t{3} << 19, 'x');
    const std::string file = "L1 AB\n" + huge + "AB\nL3 AB\nAB" + huge + "\nL5\n" + huge + "AB";
    Write(file);
    const search::Condition anywhere{false, 0, 0};
    const ScanOptions defaults = Options(0, 0, GetParam());
    EXPECT_EQ(SearchAll(anywhere, "AB", defaults), SearchAll(anywhere, "AB", Plain()));
    EXPECT_EQ(Export(anywhere, "AB", std::nullopt, defaults),
              Export(anywhere, "AB", std::nullopt, Plain()));
}

// A file shorter than the scan expects (it shrank after its size was taken) ends the chunk with
// that fault, also where a worker maps the pages past its end, whose touch raises SIGBUS.
TEST_P(ParallelScanTest, AFileThatShrankEndsTheChunkAsChanged)
{
    std::string file;
    while (file.size() < 10000)
        file += "L" + std::to_string(file.size()) + " no match\n";
    Write(file);
    document::InputStream input;
    ASSERT_TRUE(input.Open(in_));
    const search::LineFilter filter({false, 0, 0}, "AB", false, GetParam());
    const search::PageBuffer buffer(4096);
    const std::int64_t expectedEnd = std::int64_t(1) << 20;
    for (const bool map : {true, false}) {
        SCOPED_TRACE(map ? "mapped" : "read");
        const search::ChunkLines chunk = search::ScanChunk(
            input, filter, {0, expectedEnd}, true, expectedEnd, buffer,
            [](std::int64_t, std::string_view, std::int64_t) { return true; }, map);
        EXPECT_FALSE(chunk.hit);
        EXPECT_EQ(chunk.fault.kind, search::Fault::InputChanged);
    }
}

// The joined fields are converted at the first matching line, far beyond the first stretch the
// calling thread scans, and not at all when no line matches.
TEST_P(ParallelScanTest, FieldsAreConvertedAtTheFirstMatchingLine)
{
    std::string file;
    for (int i = 0; i < 500; ++i)
        file += "L" + std::to_string(i) + (i == 321 ? " AB\n" : " no\n");
    Write(file);
    for (const std::string text : {"AB", "XY"}) {
        for (const auto& [way, options] : Ways(64, GetParam())) {
            SCOPED_TRACE(way + ", text " + text);
            document::LineReader reader;
            reader.InputStream.Open(in_);
            reader.SeekTo(0);
            document::OutputStream out;
            out.Open(out_);
            fields::RecordWriter writer;
            std::vector<std::int64_t> convertedAt;
            const auto slices = [&]() -> const fields::Slices& {
                convertedAt.push_back(reader.LineNo);
                throw base::ConversionError("x");
            };
            if (text == "AB") {
                EXPECT_THROW(exporting::ExportMatchingLines(reader, {false, 0, 0}, text,
                                                            std::nullopt, writer, slices, out,
                                                            options),
                             base::ConversionError);
                EXPECT_EQ(convertedAt, std::vector<std::int64_t>{322});
            } else {
                exporting::ExportMatchingLines(reader, {false, 0, 0}, text, std::nullopt, writer,
                                               slices, out, options);
                EXPECT_TRUE(convertedAt.empty());
            }
        }
    }
}

}  // namespace
