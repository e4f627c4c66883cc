#include "export/export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "search/chunk_scan.h"
#include "search/scan.h"
#include "search/workers.h"

namespace exporting {

namespace {

using search::detail::ProgressClock;

// Bytes appended a few at a time without a library call or a fill for each. Kept in pages of
// its own: they count as memory only where written, grow without a copy, and go back to the
// system whole when the buffer goes, leaving nothing in the allocator's pools.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~ByteBuffer()
    {
        if (data_)
            ::munmap(data_, capacity_);
    }

    std::string_view View() const { return {data_, size_}; }
    std::size_t Size() const { return size_; }
    // Room for `more` bytes at the end, to be taken with Grow.
    char* End(std::size_t more)
    {
        if (size_ + more > capacity_)
            Resize(std::max(2 * capacity_, size_ + more));
        return data_ + size_;
    }
    void Grow(std::size_t n) { size_ += n; }
    // Room for `bytes` in all.
    void Reserve(std::size_t bytes)
    {
        if (bytes > capacity_)
            Resize(bytes);
    }
    void Clear() { size_ = 0; }

private:
    void Resize(std::size_t bytes)
    {
        constexpr std::size_t kPage = 4096;
        const std::size_t capacity = (bytes + kPage - 1) / kPage * kPage;
        void* data = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                           : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<char*>(data);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What a chunk of the export found: its records one after another, each with its LF, already
// rid of repeats inside the chunk, so that the merge writes them as one batch. Its first record
// is written only if it differs from the record written last before the chunk, which the merge
// alone knows.
struct Records {
    ByteBuffer bytes;
    std::size_t count = 0;
    std::size_t lastStart = 0;  // where the last record starts in `bytes`

    // Without their LFs.
    std::string_view First() const
    {
        const std::string_view all = bytes.View();
        return all.substr(0, all.find('\n'));
    }
    std::string_view Last() const
    {
        return bytes.View().substr(lastStart, bytes.Size() - 1 - lastStart);
    }
};

// n bytes, a field's worth, without a library call: two copies that may overlap.
inline void CopyField(char* to, const char* from, std::size_t n)
{
    if (n >= 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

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
        records.count = 0;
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
    // A buffer that never grows leaves no copies behind in the allocator: a quarter of the
    // chunk holds the fields of every line for lines of 40 bytes and more.
    chunk.records.bytes.Reserve(std::size_t(span.end - span.begin) / 4);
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
    Records& records = chunk.records;
    ByteBuffer& bytes = records.bytes;
    const auto onMatch = [&](std::int64_t, std::string_view text, std::int64_t linesBefore) {
        if (chunk.handled++ == 0)
            chunk.firstMatch = linesBefore;
        // Built in place after the records so far, and taken back when it is empty or repeats
        // the last one.
        const std::size_t start = bytes.Size();
        char* const begin = bytes.End(most + 1);
        char* at = begin;
        for (const Cut& cut : cuts) {
            // base::Substring's cut, inlined: this runs for every line of the file.
            if (cut.from >= text.size())
                continue;
            const std::size_t n = std::min(cut.length, text.size() - cut.from);
            CopyField(at, text.data() + cut.from, n);
            at += n;
        }
        const std::size_t length = std::size_t(at - begin);
        if (length == 0)
            return false;
        if (records.count > 0 && start - 1 - records.lastStart == length) {
            const char* last = begin - 1 - length;
            if (base::SameBytes(last, begin, length))
                return false;
        }
        *at = '\n';
        bytes.Grow(length + 1);
        records.lastStart = start;
        ++records.count;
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
        chunkFilter.LimitTextHandedOn(std::size_t(reach));
        std::int64_t pos = begin;
        RecordsPool pool;  // outlives the workers
        const int workers = search::detail::Workers(options, input, begin, end);
        const bool map = search::detail::MapChunks(options, workers);
        search::OrderedChunks<ChunkRecords> chunks(
            search::SplitChunks(begin, end, chunkBytes), workers,
            search::detail::WorkerBuffer(options),
            [&](std::size_t i, search::ChunkSpan span, const search::PageBuffer& buffer) {
                return ExportChunk(input, chunkFilter, *joined, span, i == 0, end, buffer, pool,
                                   map);
            },
            // Records waiting to be merged are the export's memory: no more of them than the
            // workers build at once, counting the chunk being written, or two for one worker.
            std::size_t(std::max(workers, 2)));
        const auto tick = [&](std::int64_t done) { clock.Tick(begin + done); };
        for (std::size_t i = 0; i < chunks.Count(); ++i) {
            ChunkRecords chunk = chunks.Take(i, tick, search::detail::kProgressInterval, false);
            struct GiveBack {
                RecordsPool& pool;
                Records& records;
                search::OrderedChunks<ChunkRecords>& chunks;
                std::size_t i;
                ~GiveBack()
                {
                    pool.Give(std::move(records));
                    chunks.Release(i);
                }
            } giveBack{pool, chunk.records, chunks, i};
            clock.Tick(chunks.Span(i).end);
            if (chunk.scan.fault) {
                // As the line loop counts it: the read that failed is the last line read.
                run.fault = chunk.scan.fault;
                reader.LineNo += 1;
                input.Seek(pos);
                return true;
            }
            if (!chunk.scan.owns)
                continue;
            // The limit falls inside this chunk: the line loop takes it from its first line.
            if (limit && run.handled + chunk.handled > *limit)
                break;
            if (chunk.handled > 0 && !run.firstLineNo)
                run.firstLineNo = reader.LineNo + chunk.firstMatch + 1;
            run.handled += chunk.handled;
            const Records& records = chunk.records;
            if (records.count > 0) {
                const std::string_view first = records.First();
                const std::size_t skip = first == writer.LastRecord ? 1 : 0;
                // One batch, which a failed write cuts after a whole record.
                if (records.count > skip)
                    out->WriteRecords(records.bytes.View().substr(skip ? first.size() + 1 : 0),
                                      records.count - skip);
                writer.LastRecord.assign(records.Last());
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
        const std::int64_t sizeAtStart = input.Size();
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
                    if (!search::detail::SkipOnWorkers(reader, filter, options, clock, false,
                                                       run.fault))
                        workersDone = true;
                    if (run.fault) {
                        ++reader.LineNo;
                        return;
                    }
                }
            }
            if (fast)
                reader.LineNo += search::SkipNonMatching(
                    input, filter, workersDone || sought ? -1 : serialEnd, &clock);
            ++reader.LineNo;
            reader.ReadLine();
            if ((++linesRead & 1023) == 0)
                clock.Tick(input.Position());
            if (input.ReadError() != 0)
                break;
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
        if (input.AtEnd() || input.Failed())
            run.fault = search::FaultOf(input, sizeAtStart);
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
