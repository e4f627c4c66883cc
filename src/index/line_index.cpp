/*
 * Walks a whole file on a background thread and keeps a sparse table of line starts, so that a
 * line number or byte offset can be found by reading a short stretch instead of the file from its
 * start. The thread runs IndexLines, whose job collects points from single reads and from chunks
 * scanned by workers, and publishes them in batches with the totals reached. Each batch is
 * appended under mutex_ and wakes the waiters, so questions are answered as soon as the walk has
 * passed the place asked about. One reader belongs to the walk and a second to the queries, so
 * neither moves the other's position.
 */
#include "index/line_index.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "search/chunk_scan.h"
#include "search/driver.h"
#include "search/progress.h"
#include "search/scan.h"

namespace indexing {

namespace {

struct ChunkPoints {
    search::ChunkLines scan;
    std::vector<LinePoint> points;  // lineNo counts from 0, the chunk's first line
};

// The index as a job of the driver: every line passes, and the line starts of every
// kIndexStep-th line, counted in the file on the calling thread and in each chunk on the
// workers, are handed on.
class IndexJob {
public:
    using Chunk = ChunkPoints;

    // Holds references to the input, the callback and the stop flag, so all three must outlive the
    // job. The step is a divisor in Take and Work and must not be zero.
    IndexJob(const document::InputStream& input,
             const std::function<void(const IndexedPart&)>& publish, const std::atomic<bool>& stop,
             std::int64_t step)
        : input_(input), publish_(publish), stop_(stop), step_(step),
          filter_(search::Condition{}, std::string_view{}, true)
    {
        // The index uses where a line starts and never its text.
        filter_.LimitTextHandedOn(0);
    }

    const search::LineFilter& Filter() const { return filter_; }
    void Passed(document::LineReader& reader, std::int64_t lines)
    {
        reader.LineNo += lines;
        lines_ += lines;
    }
    void Read(document::LineReader& reader)
    {
        reader.ReadNextLine();
        ++reader.LineNo;
    }
    search::Flow Take(document::LineReader& reader)
    {
        if (stop_.load(std::memory_order_relaxed))
            return search::Flow::Stop;
        // The read that met the end of the file holds no line.
        if (reader.InputStream.AtEnd() && reader.InputStream.Failed()) {
            Publish(reader.ReadFrom);
            return search::Flow::Continue;
        }
        if (lines_ % step_ == 0)
            part_.points.push_back({lines_ + 1, reader.ReadFrom});
        ++lines_;
        // Points and totals go out together, so whoever sees a line count also has a point at or
        // before each line it covers.
        if (lines_ % step_ == 0 || reader.InputStream.AtEnd())
            Publish(reader.ReadTo);
        return search::Flow::Continue;
    }

    bool ChunksReady() const { return true; }
    // Runs on a worker, which cannot know how many lines precede its chunk, so points are numbered
    // within the chunk and Merge shifts them. It writes nothing but its own result.
    Chunk Work(search::ChunkSpan span, bool first, std::int64_t dataEnd,
               const search::PageBuffer& buffer, bool map) const
    {
        Chunk chunk;
        chunk.scan = search::ScanChunk(
            input_, filter_, span, first, dataEnd, buffer,
            [&chunk, this](std::int64_t start, std::string_view, std::int64_t before) {
                if (before % step_ == 0)
                    chunk.points.push_back({before, start});
                return false;
            },
            map);
        return chunk;
    }
    static const search::ChunkLines& Lines(const Chunk& chunk) { return chunk.scan; }
    search::Taken Merge(Chunk& chunk, std::int64_t lineNo)
    {
        if (stop_.load(std::memory_order_relaxed))
            return search::Taken::Finish;
        for (const LinePoint& point : chunk.points)
            part_.points.push_back({lineNo + point.lineNo + 1, point.offset});
        // lineNo counts the lines before the chunk, read by the reader or by the chunks before.
        Publish(chunk.scan.end, lineNo + chunk.scan.lines);
        return search::Taken::Next;
    }
    void GiveBack(Chunk&) const {}
    std::size_t Window(int) const { return 0; }

    void Publish(std::int64_t bytes) { Publish(bytes, lines_); }
    // After a walk to the end: whatever the last lines read left unsaid.
    void Finish() { Publish(bytes_, lines_); }

private:
    // The totals cover everything so far, but the points are just those since the last call. They
    // are cleared on return, so the callback has to copy them.
    void Publish(std::int64_t bytes, std::int64_t lines)
    {
        bytes_ = bytes;
        part_.lines = lines;
        part_.bytes = bytes;
        publish_(part_);
        part_.points.clear();
    }

    const document::InputStream& input_;
    const std::function<void(const IndexedPart&)>& publish_;
    const std::atomic<bool>& stop_;
    const std::int64_t step_;
    search::LineFilter filter_;
    IndexedPart part_;
    std::int64_t lines_ = 0;
    std::int64_t bytes_ = 0;
};

}  // namespace

// Device and inode tell which file it is, size and modification time whether it changed. 12 s and
// 5 ns give 12000000005.
std::optional<FileStamp> StampOf(const document::InputStream& input)
{
    const std::optional<struct stat> status = input.HeldFileStatus();
    if (!status)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = status->st_dev;
    stamp.inode = status->st_ino;
    stamp.size = std::int64_t(status->st_size);
    stamp.mtimeNs = std::int64_t(status->st_mtim.tv_sec) * 1000000000 + status->st_mtim.tv_nsec;
    return stamp;
}

search::Fault IndexLines(document::LineReader& reader, const search::ScanOptions& options,
                         const std::function<void(const IndexedPart& more)>& publish,
                         const std::atomic<bool>& stop, std::int64_t step)
{
    reader.NextPos = 0;
    reader.LineNo = 0;
    reader.SeekTo(0);
    search::ProgressClock clock(options, reader.InputStream);
    clock.Final(0);
    IndexJob job(reader.InputStream, publish, stop, step);
    const search::DriveResult ended =
        search::Driver<IndexJob>(reader, job, options, clock).Run({false, options.fast});
    clock.Final(reader.InputStream.Position());
    return ended.fault;
}

// Returns the bytes per line, LF included, or 0 when the lines are not seen to be uniform. The
// answer is inferred from the first 64 KiB, the file size and the last byte; lines between are not
// looked at.
std::int64_t UniformLineLength(const document::InputStream& input)
{
    constexpr std::size_t kSample = 64 << 10;
    const std::int64_t size = input.Size();
    std::string sample(kSample, '\0');
    const std::int64_t got = input.ReadAt(0, sample.data(), sample.size());
    if (got <= 0 || size <= 0)
        return 0;
    sample.resize(std::size_t(got));
    std::int64_t length = 0;
    std::size_t from = 0;
    int lines = 0;
    for (;;) {
        const std::size_t lf = sample.find('\n', from);
        if (lf == std::string::npos)
            break;
        const std::int64_t bytes = std::int64_t(lf + 1 - from);
        if (length == 0)
            length = bytes;
        else if (bytes != length)
            return 0;
        ++lines;
        from = lf + 1;
    }
    // A sample of a few lines says little; the whole file in the sample needs no guess.
    if (lines < 16 || got == size || size % length != 0)
        return 0;
    char last = 0;
    if (input.ReadAt(size - 1, &last, 1) != 1 || last != '\n')
        return 0;
    return length;
}

bool LineIndex::Start(const std::string& path, const FileStamp& held, search::ScanOptions options,
                      std::int64_t step)
{
    // The former thread must be joined before its reader, points and state are replaced, which
    // happens below without the lock.
    Stop();
    walker_.InputStream.Close();
    query_.InputStream.Close();
    if (!walker_.InputStream.Open(path) || !query_.InputStream.Open(path))
        return false;
    const std::optional<FileStamp> stamp = StampOf(walker_.InputStream);
    // The path may by now name another file than the one the caller holds.
    if (!stamp || !(*stamp == held))
        return false;
    stamp_ = stamp;
    points_.clear();
    state_ = State{};
    state_.size = stamp->size;
    state_.uniform = UniformLineLength(walker_.InputStream);
    stop_ = false;
    auto report = options.progress;
    options.progress = [this, report](std::int64_t done, std::int64_t total) {
        {
            std::lock_guard lock(mutex_);
            state_.read = done;
        }
        // Called after the lock is released, so the caller's callback may ask for Now().
        if (report)
            report(done, total);
    };
    thread_ = std::thread([this, step, options = std::move(options)] {
        const std::function<void(const IndexedPart&)> publish = [this](const IndexedPart& more) {
            std::lock_guard lock(mutex_);
            // Batches arrive in file order, which keeps points_ sorted by line and by offset, as
            // both binary searches require.
            points_.insert(points_.end(), more.points.begin(), more.points.end());
            state_.lines = more.lines;
            state_.bytes = more.bytes;
            changed_.notify_all();
        };
        const search::Fault fault = IndexLines(walker_, options, publish, stop_, step);
        // A file that changed while it was walked is not the file stamped.
        const std::optional<FileStamp> after = StampOf(walker_.InputStream);
        std::lock_guard lock(mutex_);
        state_.fault = fault;
        // An earlier fault is kept, since it says more than the change does.
        if (!fault && (!after || !(*after == *stamp_)))
            state_.fault = {search::Fault::InputChanged, 0};
        state_.done = true;
        changed_.notify_all();
    });
    return true;
}

// Waits for the walk to notice the flag. It must not be called from the progress callback, which
// runs on the thread being joined.
void LineIndex::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    stamp_.reset();
}

LineIndex::State LineIndex::Now() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

// The condition is tested with mutex_ held and must not lock it; tick runs unlocked. A walk that
// ended, even by a stop or fault, also ends the wait, so callers check again what they got.
template <class Ready>
LineIndex::State LineIndex::WaitUntil(Ready&& ready, const std::function<void(State)>& tick)
{
    std::unique_lock lock(mutex_);
    while (!ready() && !state_.done) {
        changed_.wait_for(lock, search::kProgressInterval);
        if (tick) {
            const State now = state_;
            lock.unlock();
            tick(now);
            lock.lock();
        }
    }
    return state_;
}

std::optional<LinePoint> LineIndex::NearestLocked(std::int64_t n) const
{
    if (n < 1 || n > state_.lines)
        return std::nullopt;
    auto after =
        std::upper_bound(points_.begin(), points_.end(), n,
                         [](std::int64_t line, const LinePoint& p) { return line < p.lineNo; });
    if (after == points_.begin())
        return std::nullopt;
    return *(after - 1);
}

// Gives a point at or before the line, from which the caller reads on, or nothing when the walk
// ended short of it.
std::optional<LinePoint> LineIndex::WaitForLine(std::int64_t n,
                                                const std::function<void(State)>& tick)
{
    WaitUntil([&] { return state_.lines >= n; }, tick);
    std::lock_guard lock(mutex_);
    return NearestLocked(n);
}

LineIndex::State LineIndex::WaitForEnd(const std::function<void(State)>& tick)
{
    return WaitUntil([] { return false; }, tick);
}

std::optional<std::int64_t> LineIndex::LineHolding(std::int64_t offset,
                                                   const std::function<void(State)>& tick)
{
    WaitUntil([&] { return state_.bytes > offset; }, tick);
    LinePoint from;
    {
        std::lock_guard lock(mutex_);
        if (offset < 0 || offset >= state_.bytes || points_.empty())
            return std::nullopt;
        auto after =
            std::upper_bound(points_.begin(), points_.end(), offset,
                             [](std::int64_t at, const LinePoint& p) { return at < p.offset; });
        // Copied, because the walk may grow points_ and move its elements once the lock is gone.
        from = *(after - 1);
    }
    // Queries take turns on the one reader, while the walk can go on publishing.
    std::lock_guard lock(queryMutex_);
    document::LineReader& reader = query_;
    reader.NextPos = from.offset;
    reader.SeekTo(from.offset);
    for (std::int64_t line = from.lineNo;; ++line) {
        reader.ReadNextLine();
        if (reader.InputStream.ReadError() != 0 || reader.NextPos < 0)
            return std::nullopt;
        if (reader.NextPos > offset || reader.InputStream.AtEnd())
            return line;
    }
}

}  // namespace indexing
