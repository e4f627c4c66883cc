// The scans of SEARCH, SNext and the export as they ship, with the fast skip against reading every
// line: the same lines stopped on, the same line numbers, offsets and texts, the same records
// written and the same counts, for any file and condition.
//
// Input: [buffer size][flags][position][length][text length][text...][long line][file...]
// Flags: 1 positional, 2 export (else SEARCH then SNext), 4 slice near the line limit,
// 8|16 the write-count limit (none, 1, 2, 3), 32 the record is the slice of the condition (else
// the whole line), 64 the file is run-encoded (0xFF v n: byte v repeated 16 * n times),
// 128 the disk fills up after (position % 48) bytes of output.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "cold_streams.h"
#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/export.h"
#include "fields/record_writer.h"
#include "fuzz_support.h"
#include "search/find.h"
#include "temp_files.h"

namespace {

using fuzzing::Load;
using fuzzing::MemFile;
using fuzzing::NewMemFile;
using fuzzing::Store;

// The fast scans run on workers over chunks small enough to end anywhere in these files.
std::int64_t chunkBytes = 0;
int workers = 0;
// 0: as the page cache says; else taken as cold, going on with one stream (1) or one and then
// several (2).
int cold = 0;

search::ScanOptions Options(bool fast)
{
    search::ScanOptions options;
    options.fast = fast;
    options.chunkBytes = chunkBytes;
    options.workers = workers;
    if (cold)
        options = TakenAsCold(options, cold == 1 ? ColdChoice::One : ColdChoice::OneThenSeveral);
    return options;
}

// Where the reader stands; each scan's or each handed-over line's, in order.
struct Trace {
    std::vector<std::int64_t> numbers;  // found, LineNo, LineStart, NextPos, LineBytes, flags
    std::vector<std::string> texts;
    std::string output;

    void Add(const document::LineReader& reader, std::int64_t tag)
    {
        numbers.insert(numbers.end(),
                       {tag, reader.LineNo, reader.LineStart, reader.NextPos, reader.LineBytes,
                        reader.InputStream.AtEnd(), reader.InputStream.Failed()});
        texts.emplace_back(reader.Line());
    }
    bool operator==(const Trace&) const = default;
};

Trace SearchAll(const std::string& path, std::size_t bufferSize, const search::Condition& condition,
                const std::string& text, bool fast)
{
    document::LineReader reader(bufferSize);
    reader.InputStream.Open(path);
    reader.SeekTo(0);
    Trace trace;
    for (int round = 0; round < 64; ++round) {
        const bool found = search::FindNextMatch(reader, condition, text, Options(fast)).hit;
        trace.Add(reader, found);
        if (!found)
            break;
    }
    return trace;
}

Trace ExportAll(const std::string& path, std::size_t bufferSize, const search::Condition& condition,
                const std::string& text, std::optional<std::int64_t> limit,
                const fields::Slices& slices, const MemFile& output,
                std::optional<std::size_t> room, bool fast)
{
    document::LineReader reader(bufferSize);
    reader.InputStream.Open(path);
    reader.SeekTo(0);
    fields::RecordWriter writer;
    document::OutputStream out(32);  // small, so records reach the file during the run
    out.Open(output.path);
    if (room)
        out.SetWriteCall(DiskWithRoom(*room));
    Trace trace;
    const exporting::ExportRun run = exporting::ExportMatchingLines(
        reader, condition, text, limit, writer,
        [&, converted = false]() mutable -> const fields::Slices& {
            // The cells are converted at the first matching line; later calls, if any, only
            // take what that gave.
            if (!converted)
                trace.Add(reader, 2);
            converted = true;
            return slices;
        },
        out, Options(fast));
    out.Close();
    trace.Add(reader, 3);
    trace.numbers.insert(trace.numbers.end(),
                         {run.firstLineNo.value_or(-1), run.handled, run.writeFailed});
    trace.texts.push_back(writer.LastRecord);
    trace.output = Load(output);
    return trace;
}

void Print(const char* side, const Trace& trace)
{
    std::fprintf(stderr, "%s:", side);
    for (std::size_t i = 0; i < trace.numbers.size(); ++i)
        std::fprintf(stderr, "%s%lld", i % 7 ? " " : "\n  ",
                     static_cast<long long>(trace.numbers[i]));
    std::fprintf(stderr, "\n  texts:");
    for (const std::string& t : trace.texts)
        std::fprintf(stderr, " [%zu]", t.size());
    std::fprintf(stderr, "\n  output: %zu bytes\n", trace.output.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MemFile input = NewMemFile("kelvad_fuzz_scan");
    static const MemFile output = NewMemFile("kelvad_fuzz_scan_out");
    if (size < 7)
        return 0;
    static const std::size_t kBufferSizes[] = {1, 2, 3, 5, 16, 17, 64, 100, 4096, 1 << 20};
    const std::size_t bufferSize = kBufferSizes[data[0] % std::size(kBufferSizes)];
    static const std::int64_t kChunkBytes[] = {0, 3, 5, 7, 16, 31, 64, 509, 2551, 4096};
    chunkBytes = kChunkBytes[data[0] / 10 % std::size(kChunkBytes)];
    workers = data[0] / 100;
    cold = data[4] / 9 % 3;
    const std::uint8_t flags = data[1];
    search::Condition condition;
    condition.positional = flags & 1;
    const bool exporting = flags & 2;
    condition.position = static_cast<std::int8_t>(data[2]);
    condition.length = static_cast<std::int8_t>(data[3]);
    if (flags & 4)  // slices near the line limit
        condition.position += 2540;
    std::optional<std::int64_t> limit;
    if (const int l = (flags >> 3) & 3)
        limit = l;
    const fields::Slices slices = flags & 32
                                      ? fields::Slices{{condition.position, condition.length}}
                                      : fields::Slices{{1, 2549}};
    const std::size_t textLength = std::min<std::size_t>(data[4] % 9, size - 6);
    const std::string text(reinterpret_cast<const char*>(data) + 5, textLength);
    std::size_t at = 5 + textLength;
    const std::uint8_t longLine = data[at++];
    const std::string file = fuzzing::ScanFile(data, at, size, flags & 64, longLine, text);
    Store(input, file);
    std::optional<std::size_t> room;
    if (flags & 128)
        room = data[2] % 48;
    const Trace plain = exporting ? ExportAll(input.path, bufferSize, condition, text, limit,
                                              slices, output, room, false)
                                  : SearchAll(input.path, bufferSize, condition, text, false);
    const Trace fast = exporting ? ExportAll(input.path, bufferSize, condition, text, limit, slices,
                                             output, room, true)
                                 : SearchAll(input.path, bufferSize, condition, text, true);
    if (!(plain == fast)) {
        std::fprintf(stderr, "mismatch: the skip stops elsewhere than reading every line\n");
        Print("every line read", plain);
        Print("fast skip", fast);
        std::abort();
    }
    return 0;
}
