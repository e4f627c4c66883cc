#include "export/export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/chunk_scan.h"
#include "search/scan.h"
#include "search/workers.h"

namespace exporting {

namespace {

using search::detail::ProgressClock;

// Bytes appended a few at a time without a library call or a fill for each.
class ByteBuffer {
public:
    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    // Room for `more` bytes at the end, to be taken with Grow.
    char* End(std::size_t more)
    {
        if (size_ + more > capacity_) {
            const std::size_t capacity = std::max(2 * capacity_, size_ + more + 4096);
            std::unique_ptr<char[]> data(new char[capacity]);
            if (size_)
                std::memcpy(data.get(), data_.get(), size_);
            data_ = std::move(data);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void Grow(std::size_t n) { size_ += n; }
    void Clear() { size_ = 0; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What a chunk of the export found: its records one after another, without their LFs, already
// rid of repeats inside the chunk. Its first record is written only if it differs from the
// record written last before the chunk, which the merge alone knows.
struct Records {
    ByteBuffer bytes;
    std::vector<std::uint32_t> ends;  // where each record ends in `bytes`

    std::string_view Record(std::size_t i) const
    {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return bytes.View().substr(from, ends[i] - from);
    }
};

struct ChunkRecords {
    search::ChunkLines scan;
    std::int64_t handled = 0;      // matching lines
    std::int64_t firstMatch = -1;  // lines passed before the first of them
    Records records;
};

// Record buffers handed back after the merge, so that chunks write into memory already mapped.
class RecordsPool {
public:
    Records Take()
    {
        std::lock_guard lock(mutex_);
        if (free_.empty())
            return {};
        Records records = std::move(free_.back());
        free_.pop_back();
        records.bytes.Clear();
        records.ends.clear();
        return records;
    }
    void Give(Records records)
    {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(records));
    }

private:
    std::mutex mutex_;
    std::vector<Records> free_;
};

ChunkRecords ExportChunk(const document::InputStream& input, const search::LineFilter& filter,
                         const fields::Slices& slices, search::ChunkSpan span, bool first,
                         std::int64_t dataEnd, const search::PageBuffer& buffer, RecordsPool& pool,
                         bool map)
{
    ChunkRecords chunk;
    chunk.records = pool.Take();
    // The fields as 0-based offsets; a position or length below 1 cuts nothing.
    struct Cut {
        std::size_t from, length;
    };
    std::vector<Cut> cuts;
    std::size_t most = 0;  // bytes a record takes at most
    for (const fields::Slice& slice : slices) {
        if (slice.position < 1 || slice.length < 1)
            continue;
        cuts.push_back({std::size_t(slice.position) - 1, std::size_t(slice.length)});
        most += std::min(std::size_t(slice.length), document::kLineLimit);
    }
    ByteBuffer& bytes = chunk.records.bytes;
    std::vector<std::uint32_t>& ends = chunk.records.ends;
    const auto onMatch = [&](std::int64_t, std::string_view text, std::int64_t linesBefore) {
        if (chunk.handled++ == 0)
            chunk.firstMatch = linesBefore;
        // Built in place after the records so far, and taken back when it is empty or repeats
        // the last one.
        const std::size_t start = bytes.Size();
        char* const begin = bytes.End(most);
        char* at = begin;
        for (const Cut& cut : cuts) {
            // base::Substring's cut, inlined: this runs for every line of the file.
            if (cut.from >= text.size())
                continue;
            const std::size_t n = std::min(cut.length, text.size() - cut.from);
            for (std::size_t i = 0; i < n; ++i)
                *at++ = text[cut.from + i];
        }
        const std::size_t length = std::size_t(at - begin);
        if (length == 0)
            return false;
        const std::size_t lastStart = ends.size() < 2 ? 0 : ends[ends.size() - 2];
        if (!ends.empty() && start - lastStart == length) {
            const char* last = begin - length;
            std::size_t i = 0;
            while (i < length && last[i] == begin[i])
                ++i;
            if (i == length)
                return false;
        }
        bytes.Grow(length);
        ends.push_back(std::uint32_t(start + length));
        return false;
    };
    chunk.scan = search::ScanChunk(input, filter, span, first, dataEnd, buffer, onMatch, map);
    return chunk;
}

struct Loop {
    document::LineReader& reader;
    const search::Condition& condition;
    std::string_view text;
    std::optional<std::int64_t> limit;
    fields::RecordWriter& writer;
    const SlicesFn& slices;
    document::OutputStream* out;
    std::uint64_t stopAt;
    const search::ScanOptions& options;
    ProgressClock& clock;
    ExportRun run;

    // Passes the rest of the file from the reader's position to the workers, merging their
    // records in file order. Returns false when the line loop is to go on from the reader's
    // position: the run is not over, or the workers were not worth starting.
    bool OnWorkers(const search::LineFilter& filter)
    {
        document::InputStream& input = reader.InputStream;
        const std::int64_t chunkBytes = search::detail::ChunkBytes(options);
        const std::int64_t begin = input.Position();
        const std::int64_t end = input.Size();
        if (end - begin < 2 * chunkBytes)
            return false;
        // The line loop has converted the joined fields at the first matching line.
        const fields::Slices* joined = &slices();
        // Records read no further into a line than their fields' ends.
        search::LineFilter chunkFilter = filter;
        std::int64_t reach = 0;
        for (const fields::Slice& slice : *joined)
            if (slice.position >= 1 && slice.length >= 1)
                reach = std::max(reach, std::int64_t(slice.position) - 1 + slice.length);
        chunkFilter.LimitTextOfEveryLine(std::size_t(reach));
        std::int64_t pos = begin;
        RecordsPool pool;  // outlives the workers
        const int workers = search::detail::Workers(options, input, begin, end);
        const bool map = search::detail::MapChunks(options);
        search::OrderedChunks<ChunkRecords> chunks(
            search::SplitChunks(begin, end, chunkBytes), workers,
            search::detail::WorkerBuffer(options),
            [&](std::size_t i, search::ChunkSpan span, const search::PageBuffer& buffer) {
                return ExportChunk(input, chunkFilter, *joined, span, i == 0, end, buffer, pool,
                                   map);
            });
        const auto tick = [&](std::int64_t done) { clock.Tick(begin + done); };
        for (std::size_t i = 0; i < chunks.Count(); ++i) {
            ChunkRecords chunk = chunks.Take(i, tick, search::detail::kProgressInterval);
            struct GiveBack {
                RecordsPool& pool;
                Records& records;
                ~GiveBack() { pool.Give(std::move(records)); }
            } giveBack{pool, chunk.records};
            clock.Tick(chunks.Span(i).end);
            if (chunk.scan.readError)
                break;
            if (!chunk.scan.owns)
                continue;
            // The limit falls inside this chunk: the line loop takes it from its first line.
            if (limit && run.handled + chunk.handled > *limit)
                break;
            if (chunk.handled > 0 && !run.firstLineNo)
                run.firstLineNo = reader.LineNo + chunk.firstMatch + 1;
            run.handled += chunk.handled;
            const Records& records = chunk.records;
            if (!records.ends.empty()) {
                const std::size_t count = records.ends.size();
                // One piece a record, so that a failed write ends the file on a whole one.
                for (std::size_t r = records.Record(0) == writer.LastRecord ? 1 : 0; r < count; ++r)
                    out->WriteRecord(records.Record(r));
                writer.LastRecord.assign(records.Record(count - 1));
            }
            reader.LineNo += chunk.scan.lines;
            pos = chunk.scan.end;
            if (out->Failed())
                return true;
            if (chunk.scan.trailing)
                break;
        }
        if (pos != begin)
            input.Seek(pos);
        return false;
    }

    // The loop itself. With `out`, records are written and the loop ends at a failed write;
    // without it, records are only decided, and the loop ends on handing over the `stopAt`-th
    // record that would be written.
    void Run()
    {
        document::InputStream& input = reader.InputStream;
        // Without a position an empty text matches every line, the final empty read included.
        const bool matchAll = !condition.positional && text.empty();
        const search::LineFilter filter(condition, text, true, options.kernel);
        const bool fast = options.fast && !matchAll;
        // Workers write records, so they take no part in a run that only decides them.
        const bool workers = options.fast && out;
        const std::int64_t serialEnd = input.Position() + search::detail::ChunkBytes(options) / 2;
        bool workersDone = !workers;
        // The workers build records from the joined fields, which are converted at the first
        // matching line here; until that line the workers only look for it.
        bool converted = false;
        bool sought = false;
        std::uint64_t written = 0;
        std::int64_t linesRead = 0;
        while (!input.AtEnd() && !input.Failed()) {
            if (!workersDone && input.Position() >= serialEnd) {
                if (converted) {
                    workersDone = true;
                    if (OnWorkers(filter))
                        return;
                    continue;
                }
                if (!sought) {
                    sought = true;
                    if (!search::detail::SkipOnWorkers(reader, filter, options, clock, false))
                        workersDone = true;
                }
            }
            if (fast)
                reader.LineNo += search::SkipNonMatching(
                    input, filter, workersDone || sought ? -1 : serialEnd, &clock);
            ++reader.LineNo;
            reader.ReadLine();
            if ((++linesRead & 1023) == 0)
                clock.Tick(input.Position());
            if (!matchAll && !search::Matches(condition, reader.Line(), text))
                continue;
            if (limit && run.handled >= *limit)
                break;
            if (!run.firstLineNo)
                run.firstLineNo = reader.LineNo;
            const fields::Slices& joined = slices();
            converted = true;
            const bool wrote = writer.Write(reader.Line(), joined, out);
            ++run.handled;
            if (out && out->Failed())
                break;
            if (wrote && ++written == stopAt)
                break;
        }
    }
};

ExportRun Run(document::LineReader& reader, const search::Condition& condition,
              std::string_view text, std::optional<std::int64_t> limit,
              fields::RecordWriter& writer, const SlicesFn& slices, document::OutputStream* out,
              std::uint64_t stopAt, const search::ScanOptions& options, ProgressClock& clock)
{
    Loop loop{reader, condition, text, limit, writer, slices, out, stopAt, options, clock, {}};
    loop.Run();
    return loop.run;
}

}  // namespace

ExportRun ExportMatchingLines(document::LineReader& reader, const search::Condition& condition,
                              std::string_view text, std::optional<std::int64_t> limit,
                              fields::RecordWriter& writer, const SlicesFn& slices,
                              document::OutputStream& out, const search::ScanOptions& options)
{
    ProgressClock clock(options, reader.InputStream);
    // An export is long work: the first report comes before the first line is read.
    clock.Final(reader.InputStream.Position());
    const std::string lastBefore = writer.LastRecord;
    const std::int64_t lineNoBefore = reader.LineNo;
    const std::uint64_t writtenBefore = out.RecordsWritten();
    ExportRun run = Run(reader, condition, text, limit, writer, slices, &out, 0, options, clock);
    if (out.Flush()) {
        clock.Final(reader.InputStream.Position());
        return run;
    }
    // Records are handed to the file in large writes, so a failure shows some records after
    // the one that failed. Run again without writing, up to that record: the same lines give
    // the same records.
    const std::uint64_t reached = out.RecordsWritten() - writtenBefore;
    writer.LastRecord = lastBefore;
    reader.LineNo = lineNoBefore;
    reader.SeekTo(0);
    run = Run(reader, condition, text, limit, writer, slices, nullptr, reached + 1, options, clock);
    run.writeFailed = true;
    clock.Final(reader.InputStream.Position());
    return run;
}

}  // namespace exporting
