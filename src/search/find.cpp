#include "search/find.h"

#include "search/chunk_scan.h"
#include "search/scan.h"
#include "search/workers.h"

namespace search {

namespace detail {

std::int64_t ChunkBytes(const ScanOptions& options)
{
    return options.chunkBytes > 0 ? options.chunkBytes : kChunkBytes;
}

std::size_t WorkerBuffer(const ScanOptions& options)
{
    // Big enough to hold the decisive bytes of a line after a part line carried over.
    return options.chunkBytes > 0 ? 2 * kDecisiveBytes : kWorkerBuffer;
}

int Workers(const ScanOptions& options, const document::InputStream& input, std::int64_t begin,
            std::int64_t end)
{
    const int workers = options.workers > 0 ? options.workers : AutoWorkers();
    // A file that is not in the page cache comes fastest from the disk as one stream, which
    // the kernel's readahead keeps ahead of the scan; readers at several places defeat it.
    constexpr int kSamples = 16;
    if (workers > 1 && input.CachedPages(begin, end, kSamples) < kSamples / 2)
        return 1;
    return workers;
}

bool MapChunks(const ScanOptions& options, int workers)
{
    // One worker reads fastest from a mapping: it saves the copy out of the page cache, and
    // nearly all of the processor time on a file read from the disk. Several workers read as
    // fast into buffers of their own, while their mappings would contend for the process's
    // address space and count as its memory. Mapping less than a page costs more than reading.
    return options.mapFile && workers == 1 && ChunkBytes(options) >= 4096;
}

ProgressClock::ProgressClock(const ScanOptions& options, const document::InputStream& input)
    : options_(options), input_(input), last_(std::chrono::steady_clock::now())
{
}

void ProgressClock::Tick(std::int64_t done)
{
    if (!options_.progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressInterval)
        Report(done, now);
}

void ProgressClock::Final(std::int64_t done)
{
    if (options_.progress)
        Report(done, std::chrono::steady_clock::now());
}

void ProgressClock::Report(std::int64_t done, std::chrono::steady_clock::time_point now)
{
    // SNext over close hits ends a run every few microseconds: the size taken within the last
    // interval stands, instead of asking the file system each time.
    struct Size {
        const document::InputStream* input = nullptr;
        std::int64_t bytes = 0;
        std::chrono::steady_clock::time_point at;
    };
    thread_local Size size;
    if (size.input != &input_ || now - size.at >= kProgressInterval)
        size = {&input_, std::max<std::int64_t>(input_.Size(), 0), now};
    last_ = now;
    options_.progress(std::min(done, size.bytes), size.bytes);
}

bool SkipOnWorkers(document::LineReader& reader, const LineFilter& filter,
                   const ScanOptions& options, ProgressClock& clock, bool tellNextPos, Fault& fault)
{
    document::InputStream& input = reader.InputStream;
    const std::int64_t chunkBytes = detail::ChunkBytes(options);
    const std::int64_t begin = input.Position();
    const std::int64_t end = input.Size();
    if (end - begin < 2 * chunkBytes)
        return false;
    std::int64_t pos = begin;
    std::int64_t lines = 0;
    {
        const int workers = detail::Workers(options, input, begin, end);
        const bool map = detail::MapChunks(options, workers);
        OrderedChunks<ChunkLines> chunks(
            SplitChunks(begin, end, chunkBytes), workers, detail::WorkerBuffer(options),
            [&](std::size_t i, ChunkSpan span, const PageBuffer& buffer) {
                return ScanChunk(
                    input, filter, span, i == 0, end, buffer,
                    [](std::int64_t, std::string_view, std::int64_t) { return true; }, map);
            });
        const auto tick = [&](std::int64_t done) { clock.Tick(begin + done); };
        for (std::size_t i = 0; i < chunks.Count(); ++i) {
            const ChunkLines chunk = chunks.Take(i, tick, detail::kProgressInterval);
            clock.Tick(chunks.Span(i).end);
            if (chunk.fault) {
                fault = chunk.fault;
                break;
            }
            if (!chunk.owns)
                continue;
            lines += chunk.lines;
            pos = chunk.end;
            if (chunk.hit || chunk.trailing)
                break;
        }
    }
    if (lines > 0) {
        reader.LineNo += lines;
        input.Seek(pos);
        if (tellNextPos)
            reader.NextPos = pos;
    }
    return true;
}

}  // namespace detail

Fault FaultOf(const document::InputStream& input, std::int64_t sizeAtStart)
{
    if (input.ReadError() != 0)
        return {Fault::ReadError, input.ReadError()};
    if (input.AtEnd() && input.Position() < sizeAtStart)
        return {Fault::InputChanged, 0};
    return {};
}

namespace {
using detail::ProgressClock;
}  // namespace

FindResult FindNextMatch(document::LineReader& reader, const Condition& condition,
                         std::string_view text, const ScanOptions& options)
{
    document::InputStream& input = reader.InputStream;
    ProgressClock clock(options, input);
    struct AtEnd {
        ProgressClock& clock;
        document::InputStream& input;
        ~AtEnd() { clock.Final(input.Position()); }
    } atEnd{clock, input};

    const LineFilter filter(condition, text, false, options.kernel);
    const std::int64_t sizeAtStart = input.Size();
    // The first stretch is passed here, so that SNext over close hits never waits for workers.
    const std::int64_t serialEnd = input.Position() + detail::ChunkBytes(options) / 2;
    bool workersDone = false;
    std::int64_t linesRead = 0;
    for (;;) {
        if (input.AtEnd() || input.Failed())
            return {false, FaultOf(input, sizeAtStart)};
        // Lines that cannot match are passed over; the rest are read one by one, so the line
        // stopped on and every member end as the plain loop leaves them.
        if (options.fast) {
            std::int64_t skipped = 0;
            if (!workersDone && input.Position() >= serialEnd) {
                workersDone = true;
                Fault fault;
                if (!detail::SkipOnWorkers(reader, filter, options, clock, true, fault))
                    skipped = SkipNonMatching(input, filter, -1, &clock);
                if (fault)
                    return {false, fault};
            } else {
                skipped = SkipNonMatching(input, filter, workersDone ? -1 : serialEnd, &clock);
            }
            if (skipped) {
                reader.LineNo += skipped;
                reader.NextPos = input.Tell();
            }
        }
        reader.ReadNextLine();
        ++reader.LineNo;
        if ((++linesRead & 1023) == 0)
            clock.Tick(input.Position());
        if (input.ReadError() != 0 || (input.AtEnd() && input.Failed()))
            return {false, FaultOf(input, sizeAtStart)};
        if (Matches(condition, reader.Line(), text))
            return {true, {}};
    }
}

}  // namespace search
