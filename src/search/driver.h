#pragma once
// The one walk over the file that every whole-file job takes. The calling thread reads a first
// stretch itself, so that a job ending close by (SNext over close hits) never waits for threads;
// the rest of the file goes to the workers in chunks, which the calling thread takes back in file
// order; the reader reads on from where they stopped. A job is a sink: it reads and decides the
// lines the reader reads, and may scan and merge chunks of its own.
//
// A chunk owns the lines that start in it. A chunk that could not be read whole ends the walk
// there with its fault, and nothing after it is taken: what a job sees is always a prefix of the
// file as the plain line loop reads it.
//
// The job's side:
//   const LineFilter& Filter() const          lines it can pass over unread
//   void Passed(LineReader&, std::int64_t n)  n lines were passed over; the reader stands after
//   void Read(LineReader&)                    reads the next line, counting it
//   Flow Take(LineReader&)                    decides the line just read
//   bool ChunksReady()                        its own chunk work may take the rest of the file
//   Chunk Work(ChunkSpan, bool first, std::int64_t dataEnd, const PageBuffer&, bool map) const
//                                             on a worker thread
//   static const ChunkLines& Lines(const Chunk&)
//   Taken Merge(Chunk&, std::int64_t lineNo)  a chunk in file order; lineNo counts the lines before it
//   void GiveBack(Chunk&)                     after Merge, before the chunk's slot is reused
//   std::size_t Window(int workers) const     chunks it lets run ahead of the merge (0: the
//                                             default)
// Until ChunksReady, the workers only look for the next line the filter lets through.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "document/line_reader.h"
#include "search/chunk_scan.h"
#include "search/fault.h"
#include "search/options.h"
#include "search/progress.h"
#include "search/scan.h"
#include "search/workers.h"

namespace search {

enum class Flow { Continue, Stop };

// What the merge of one chunk means for the walk.
enum class Taken {
    Next,    // its lines are passed: on to the next chunk
    Before,  // not taken: the reader reads on from the chunk's first line
    Finish,  // taken, and the job is over
};

struct DriveResult {
    bool stopped = false;  // the job said Stop, or Finish
    Fault fault;           // the input could not be read to its end; the walk ended there
};

// Which lanes a job may use: passing over lines unread, and the workers.
struct Lanes {
    bool skip = true;
    bool workers = true;
};

inline constexpr std::int64_t kChunkBytes = std::int64_t{8} << 20;
inline constexpr std::size_t kWorkerBuffer = std::size_t{256} << 10;

std::int64_t ChunkBytes(const ScanOptions& options);
// A worker's buffer: sized for L2, or small when tests make the chunks small.
std::size_t WorkerBuffer(const ScanOptions& options);
// How many workers read the chunks of [begin, end). Where the file is mostly outside the page
// cache, the first `severalChunks` are read by `workers` and the next `oneChunks` by one, both
// timed; one goes on, `oneChunks` at a time and timed again, while it reads faster, and
// `workers` take the rest.
struct StreamPlan {
    int workers = 1;
    bool measure = false;
    std::size_t oneChunks = 0;
    std::size_t severalChunks = 0;
};
StreamPlan PlanStreams(const ScanOptions& options, const document::InputStream& input,
                       std::int64_t begin, std::int64_t end);
// Whether the rest goes to several workers, given the rates (bytes a second) of one and several:
// by SeveralFaster, unless the options choose.
bool SeveralFaster(double one, double several);
bool SeveralStreams(const ScanOptions& options, double one, double several);
// Whether workers map their chunks.
bool MapChunks(const ScanOptions& options, int workers);

template <class Job> class Driver {
public:
    Driver(document::LineReader& reader, Job& job, const ScanOptions& options, ProgressClock& clock)
        : reader_(reader), input_(reader.InputStream), job_(job), options_(options), clock_(clock)
    {
    }

    DriveResult Run(Lanes lanes)
    {
        const std::int64_t sizeAtStart = input_.Size();
        const std::int64_t serialEnd = input_.Position() + ChunkBytes(options_) / 2;
        bool handed = !lanes.workers;  // the job's own chunks have run, or cannot
        bool sought = !lanes.workers;  // the workers have looked for the next line
        std::int64_t linesRead = 0;
        for (;;) {
            if (input_.AtEnd() || input_.Failed())
                return {false, FaultOf(input_, sizeAtStart)};
            if (!handed && input_.Position() >= serialEnd) {
                if (job_.ChunksReady()) {
                    handed = true;
                    const Handed ran = OnChunks<typename Job::Chunk>(
                        [this](ChunkSpan span, bool first, std::int64_t end,
                               const PageBuffer& buffer,
                               bool map) { return job_.Work(span, first, end, buffer, map); },
                        [](const typename Job::Chunk& chunk) -> const ChunkLines& {
                            return Job::Lines(chunk);
                        },
                        [this](typename Job::Chunk& chunk, std::int64_t lineNo) {
                            return job_.Merge(chunk, lineNo);
                        },
                        [this](typename Job::Chunk& chunk) { job_.GiveBack(chunk); },
                        [this](int workers) { return job_.Window(workers); });
                    if (ran.fault)
                        return {false, ran.fault};
                    if (ran.finished)
                        return {true, {}};
                    continue;
                }
                if (!sought) {
                    sought = true;
                    if (const Fault fault = SeekOnWorkers())
                        return {false, fault};
                }
            }
            if (lanes.skip) {
                const std::int64_t skipped = SkipNonMatching(
                    input_, job_.Filter(), handed || sought ? -1 : serialEnd, &clock_);
                if (skipped)
                    job_.Passed(reader_, skipped);
            }
            job_.Read(reader_);
            if ((++linesRead & 1023) == 0)
                clock_.Tick(input_.Position());
            // A line cut short by a failed read is no line of the file.
            if (input_.ReadError() != 0)
                return {false, FaultOf(input_, sizeAtStart)};
            if (job_.Take(reader_) == Flow::Stop)
                return {true, {}};
        }
    }

private:
    struct Handed {
        bool finished = false;
        Fault fault;
    };

    // Passes over the lines the filter rejects, on the workers, up to the next line it lets
    // through (or the file's last line); the reader reads that line as usual.
    Fault SeekOnWorkers()
    {
        const LineFilter& filter = job_.Filter();
        const Handed ran = OnChunks<ChunkLines>(
            [&filter, this](ChunkSpan span, bool first, std::int64_t end, const PageBuffer& buffer,
                            bool map) {
                return ScanChunk(
                    input_, filter, span, first, end, buffer,
                    [](std::int64_t, std::string_view, std::int64_t) { return true; }, map);
            },
            [](const ChunkLines& chunk) -> const ChunkLines& { return chunk; },
            [](ChunkLines&, std::int64_t) { return Taken::Next; }, [](ChunkLines&) {},
            [](int) { return std::size_t{0}; });
        return ran.fault;
    }

    // The rest of the file in chunks on the workers, merged in file order; then the reader
    // stands where the merge stopped. Nothing happens when the rest is too short to be worth it.
    template <class Chunk, class Work, class LinesOf, class Merge, class GiveBack, class WindowOf>
    Handed OnChunks(Work&& work, LinesOf&& linesOf, Merge&& merge, GiveBack&& giveBack,
                    WindowOf&& windowOf)
    {
        const std::int64_t chunkBytes = ChunkBytes(options_);
        const std::int64_t begin = input_.Position();
        const std::int64_t end = input_.Size();
        Handed out;
        if (end - begin < 2 * chunkBytes)
            return out;
        const std::vector<ChunkSpan> spans = SplitChunks(begin, end, chunkBytes);
        const StreamPlan plan = PlanStreams(options_, input_, begin, end);
        std::int64_t pos = begin;
        std::int64_t lines = 0;
        // Chunks [from, to) on `workers`; false once the walk ends in them.
        const auto run = [&](std::size_t from, std::size_t to, int workers) {
            const bool map = MapChunks(options_, workers);
            OrderedChunks<Chunk> chunks(
                {spans.begin() + std::ptrdiff_t(from), spans.begin() + std::ptrdiff_t(to)}, workers,
                WorkerBuffer(options_),
                [&](std::size_t i, ChunkSpan span, const PageBuffer& buffer) {
                    return work(span, from + i == 0, end, buffer, map);
                },
                windowOf(workers));
            const std::int64_t start = spans[from].begin;
            const auto tick = [&](std::int64_t done) { clock_.Tick(start + done); };
            for (std::size_t i = 0; i < chunks.Count(); ++i) {
                Chunk chunk = chunks.Take(i, tick, kProgressInterval, false);
                struct Return {
                    GiveBack& giveBack;
                    Chunk& chunk;
                    OrderedChunks<Chunk>& chunks;
                    std::size_t i;
                    ~Return()
                    {
                        giveBack(chunk);
                        chunks.Release(i);
                    }
                } giveBackOnExit{giveBack, chunk, chunks, i};
                clock_.Tick(chunks.Span(i).end);
                const ChunkLines& scan = linesOf(chunk);
                if (scan.fault) {
                    // As the line loop counts it: the read that failed is the last line read.
                    out.fault = scan.fault;
                    ++lines;
                    return false;
                }
                if (!scan.owns)
                    continue;
                const Taken taken = merge(chunk, reader_.LineNo + lines);
                if (taken == Taken::Before)
                    return false;
                lines += scan.lines;
                pos = scan.end;
                if (taken == Taken::Finish) {
                    out.finished = true;
                    return false;
                }
                if (scan.hit || scan.trailing)
                    return false;
            }
            return true;
        };
        // The rate of chunks [from, to) on `workers`, in bytes a second; none once the walk ends.
        const auto timed = [&](std::size_t from, std::size_t to,
                               int workers) -> std::optional<double> {
            const auto started = std::chrono::steady_clock::now();
            if (!run(from, to, workers))
                return std::nullopt;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            return double(spans[to - 1].end - spans[from].begin) / std::max(took.count(), 1e-9);
        };
        if (!plan.measure) {
            run(0, spans.size(), plan.workers);
        } else {
            // Chunks from `at` on, up to `count` of them, timed; false once the walk ends or
            // no chunk is left.
            std::size_t at = 0;
            const auto next = [&](std::size_t count, int workers, double& rate) {
                const std::size_t to = std::min(spans.size(), at + count);
                if (at == to)
                    return false;
                const std::optional<double> timedRate = timed(at, to, workers);
                at = to;
                if (timedRate)
                    rate = *timedRate;
                return timedRate.has_value();
            };
            double several = 0, one = 0;
            bool going =
                next(plan.severalChunks, plan.workers, several) && next(plan.oneChunks, 1, one);
            // One stream goes on only while it keeps ahead: what else reads the disk can slow
            // it more than several.
            while (going && !SeveralStreams(options_, one, several))
                going = next(plan.oneChunks, 1, one);
            if (going && at < spans.size())
                run(at, spans.size(), plan.workers);
        }
        if (pos != begin)
            input_.Seek(pos);
        if (lines > 0)
            job_.Passed(reader_, lines);
        return out;
    }

    document::LineReader& reader_;
    document::InputStream& input_;
    Job& job_;
    const ScanOptions& options_;
    ProgressClock& clock_;
};

}  // namespace search
