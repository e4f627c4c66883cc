#include "index/frequency.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "base/bytes.h"
#include "search/chunk_scan.h"
#include "search/driver.h"
#include "search/scan.h"

namespace indexing {

namespace {

using search::ProgressClock;

// The counts of some lines: a chunk's, or the whole walk's so far.
struct Tally {
    Counts counts;
    // Line lengths are at most kLineLimit: counted in place, without hashing, up to the
    // longest line seen (a small chunk holds few).
    std::vector<std::int64_t> lengths;
    std::int64_t lines = 0;
    std::int64_t unreached = 0;

    // `text` is the line's kept text, or a prefix of it reaching past the slice's end.
    void Add(const Query& query, std::string_view text)
    {
        ++lines;
        if (query.kind == Query::LineLength) {
            if (text.size() >= lengths.size())
                lengths.resize(text.size() + 1);
            ++lengths[text.size()];
            return;
        }
        const std::string_view value = base::Substring(text, query.position, query.length);
        if (value.empty()) {
            ++unreached;
            return;
        }
        counts.Add(value);
    }

    // Takes the other's entries; the other is left empty.
    void Take(Tally& other)
    {
        lines += other.lines;
        unreached += other.unreached;
        if (other.lengths.size() > lengths.size())
            lengths.resize(other.lengths.size());
        for (std::size_t n = 0; n < other.lengths.size(); ++n)
            lengths[n] += other.lengths[n];
        counts.Take(other.counts);
    }
};

struct ChunkTally {
    search::ChunkLines scan;
    Tally tally;
    std::thread::id worker;  // the thread whose caches hold the table
};

// The count as a job of the driver: the first stretch and whatever the chunks leave are read
// with the reader's own step; the chunks count on the workers and are taken in file order.
class FrequencyJob {
public:
    using Chunk = ChunkTally;

    FrequencyJob(const Query& query, const document::InputStream& input, search::Kernel kernel)
        : query_(query), input_(input),
          filter_(query.condition ? *query.condition : search::Condition{},
                  query.condition ? std::string_view(query.text) : std::string_view(),
                  !query.condition, kernel),
          chunkFilter_(filter_)
    {
        // A slice reads no further into a line than its end; a length needs all of it.
        if (query.kind == Query::Slice && query.position >= 1 && query.length >= 1)
            chunkFilter_.LimitTextHandedOn(std::size_t(query.position) - 1 +
                                           std::size_t(query.length));
    }

    const search::LineFilter& Filter() const { return filter_; }
    void Passed(document::LineReader& reader, std::int64_t lines) const { reader.LineNo += lines; }
    void Read(document::LineReader& reader) const
    {
        ++reader.LineNo;
        reader.ReadLine();
    }
    search::Flow Take(document::LineReader& reader)
    {
        if (stopped)
            return search::Flow::Stop;
        // The read that met the end of the file holds no line.
        if (reader.InputStream.AtEnd() && reader.InputStream.Failed())
            return search::Flow::Continue;
        const std::string_view line = reader.Line();
        if (!query_.condition || search::Matches(*query_.condition, line, query_.text)) {
            run.Add(query_, line);
            // The first table to show comes at once, not a progress interval after the start.
            if (run.lines == kFirstReport && firstReport)
                firstReport(reader.InputStream.Position());
        }
        return search::Flow::Continue;
    }

    bool ChunksReady() const { return true; }
    Chunk Work(search::ChunkSpan span, bool first, std::int64_t dataEnd,
               const search::PageBuffer& buffer, bool map) const
    {
        Chunk chunk{{}, Tally{}, std::this_thread::get_id()};
        // A chunk's table is small and merged value by value: one part, so that a lookup
        // goes straight to its slot.
        chunk.tally.counts = Counts(0);
        {
            // A table a merged chunk left, already grown to the field, best one this thread
            // filled last, whose memory its caches still hold.
            const std::lock_guard lock(spareLock_);
            if (!spare_.empty()) {
                auto mine = std::find_if(spare_.begin(), spare_.end(), [&](const auto& table) {
                    return table.first == chunk.worker;
                });
                if (mine == spare_.end())
                    mine = spare_.end() - 1;
                chunk.tally.counts = std::move(mine->second);
                spare_.erase(mine);
            }
        }
        chunk.scan = search::ScanChunk(
            input_, chunkFilter_, span, first, dataEnd, buffer,
            [&](std::int64_t, std::string_view text, std::int64_t) {
                chunk.tally.Add(query_, text);
                return false;
            },
            map);
        return chunk;
    }
    static const search::ChunkLines& Lines(const Chunk& chunk) { return chunk.scan; }
    search::Taken Merge(Chunk& chunk, std::int64_t)
    {
        if (stopped)
            return search::Taken::Finish;
        run.Take(chunk.tally);
        return search::Taken::Next;
    }
    void GiveBack(Chunk& chunk) const
    {
        chunk.tally.counts.Clear();
        const std::lock_guard lock(spareLock_);
        spare_.emplace_back(chunk.worker, std::move(chunk.tally.counts));
    }
    // Tables waiting to be merged are memory: no more of them than the workers fill at once.
    std::size_t Window(int workers) const { return std::size_t(std::max(workers, 2)); }

private:
    const Query& query_;
    const document::InputStream& input_;
    const search::LineFilter filter_;
    search::LineFilter chunkFilter_;
    mutable std::mutex spareLock_;
    // No more than the chunks in flight.
    mutable std::vector<std::pair<std::thread::id, Counts>> spare_;

public:
    static constexpr std::int64_t kFirstReport = 1000;  // lines
    Tally run;
    bool stopped = false;
    std::function<void(std::int64_t done)> firstReport;
};

// The lengths counted in place become entries of the table.
void TakeLengths(const std::vector<std::int64_t>& lengths, Counts& counts)
{
    for (std::size_t n = 0; n < lengths.size(); ++n)
        if (lengths[n] > 0)
            counts.Add(base::IntToStr(std::int64_t(n)), lengths[n]);
}

}  // namespace

Frequency CountValues(document::LineReader& reader, const Query& query,
                      const search::ScanOptions& options, const Partial& partial)
{
    reader.LineNo = 0;
    reader.NextPos = 0;
    reader.SeekTo(0);
    FrequencyJob job(query, reader.InputStream, options.kernel);
    search::ScanOptions run = options;
    // Reports come between two lines or two merges: the table is whole then.
    const std::function<Frequency()> sofar = [&job] {
        Frequency part;
        part.counts = job.run.counts;
        part.lines = job.run.lines;
        part.unreached = job.run.unreached;
        TakeLengths(job.run.lengths, part.counts);
        return part;
    };
    if (partial) {
        run.progress = [&](std::int64_t done, std::int64_t total) {
            if (!job.stopped && !partial(done, total, sofar))
                job.stopped = true;
            if (options.progress)
                options.progress(done, total);
        };
    }
    ProgressClock clock(run, reader.InputStream);
    clock.Final(reader.InputStream.Position());
    if (partial)
        job.firstReport = [&clock](std::int64_t done) { clock.Final(done); };
    const search::DriveResult ended =
        search::Driver<FrequencyJob>(reader, job, run, clock)
            .Run({options.fast && query.condition.has_value(), options.fast});
    clock.Final(reader.InputStream.Position());
    Frequency out;
    out.counts = std::move(job.run.counts);
    out.lines = job.run.lines;
    out.unreached = job.run.unreached;
    out.fault = ended.fault;
    out.stopped = job.stopped;
    TakeLengths(job.run.lengths, out.counts);
    return out;
}

}  // namespace indexing
