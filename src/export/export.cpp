#include "export/export.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "export/rows.h"
#include "search/chunk_scan.h"
#include "search/driver.h"
#include "search/scan.h"
#include "search/workers.h"

namespace exporting {

namespace {

using search::ProgressClock;

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KELVAD_POISON(at, n) ASAN_POISON_MEMORY_REGION(at, n)
#define KELVAD_UNPOISON(at, n) ASAN_UNPOISON_MEMORY_REGION(at, n)
#else
#define KELVAD_POISON(at, n) ((void)(at), (void)(n))
#define KELVAD_UNPOISON(at, n) ((void)(at), (void)(n))
#endif

// Bytes appended a few at a time without a library call or a fill for each. Kept in pages of
// its own: they count as memory only where written, grow without a copy, and go back to the
// system whole when the buffer goes, leaving nothing in the allocator's pools. The allocator
// does not watch these pages, so under AddressSanitizer everything past the room last asked for
// is poisoned: a record built one byte too long is caught where it is written.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), room_(std::exchange(other.room_, 0))
    {
    }
    ByteBuffer& operator=(ByteBuffer&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(room_, other.room_);
        return *this;
    }
    ~ByteBuffer()
    {
        if (data_) {
            // Pages mapped here later must not find the poison of these.
            KELVAD_UNPOISON(data_, capacity_);
            ::munmap(data_, capacity_);
        }
    }

    std::string_view View() const { return {data_, size_}; }
    std::size_t Size() const { return size_; }
    // Room for `more` bytes at the end, to be taken with Grow.
    char* End(std::size_t more)
    {
        if (size_ + more > capacity_)
            Resize(std::max(2 * capacity_, size_ + more));
        KELVAD_UNPOISON(data_ + size_, more);
        room_ = more;
        return data_ + size_;
    }
    void Grow(std::size_t n)
    {
        assert(n <= room_ && size_ + n <= capacity_);
        size_ += n;
        room_ = 0;
        KELVAD_POISON(data_ + size_, capacity_ - size_);
    }
    // Room for `bytes` in all.
    void Reserve(std::size_t bytes)
    {
        if (bytes > capacity_)
            Resize(bytes);
    }
    void Clear()
    {
        size_ = room_ = 0;
        KELVAD_POISON(data_, capacity_);
    }

private:
    void Resize(std::size_t bytes)
    {
        constexpr std::size_t kPage = 4096;
        const std::size_t capacity = (bytes + kPage - 1) / kPage * kPage;
        KELVAD_UNPOISON(data_, capacity_);
        void* data = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                           : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data == MAP_FAILED) {
            KELVAD_POISON(data_ + size_, capacity_ - size_);
            throw std::bad_alloc();
        }
        data_ = static_cast<char*>(data);
        capacity_ = capacity;
        room_ = 0;
        KELVAD_POISON(data_ + size_, capacity_ - size_);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t room_ = 0;  // asked for by the last End
};

// What a chunk of the export found: its records one after another, each with its LF, already
// rid of repeats inside the chunk, so that the merge writes them as one batch. Its first record
// is written only if it differs from the record written last before the chunk, which the merge
// alone knows.
struct Records {
    ByteBuffer bytes;
    std::size_t count = 0;
    std::size_t lastStart = 0;  // where the last record starts in `bytes`
    // The same records as rows, when the export writes rows.
    ByteBuffer rows;
    std::size_t firstRowSize = 0;
    std::int64_t undecodable = 0;       // values that held a byte that does not decode
    std::int64_t firstUndecodable = 0;  // of them, in the first row
    // Where the first two rows holding one start in `rows`, and which rows they are: the
    // first row may be a repeat that is not written.
    std::size_t badStart[2] = {0, 0};
    std::size_t badIndex[2] = {SIZE_MAX, SIZE_MAX};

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
        records.rows.Clear();
        records.undecodable = records.firstUndecodable = 0;
        records.badIndex[0] = records.badIndex[1] = SIZE_MAX;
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
                         bool map, const RowCodec* codec)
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
    // Every joined field is a value of the row, the ones that cut nothing too.
    std::vector<Cut> columns;
    if (codec) {
        for (const fields::Slice& slice : slices)
            columns.push_back(
                slice.position < 1 || slice.length < 1
                    ? Cut{SIZE_MAX, 0}
                    : Cut{std::size_t(slice.position) - 1, std::size_t(slice.length)});
        chunk.records.rows.Reserve(std::size_t(span.end - span.begin) / 4);
    }
    const std::size_t mostRow = RowCodec::MostBytes(most, columns.size());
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
        if (codec) {
            ByteBuffer& rows = records.rows;
            const std::size_t rowStart = rows.Size();
            char* const rowBegin = rows.End(mostRow);
            char* to = rowBegin;
            std::int64_t bad = 0;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const Cut& cut = columns[i];
                const std::string_view value =
                    cut.from >= text.size()
                        ? std::string_view()
                        : text.substr(cut.from, std::min(cut.length, text.size() - cut.from));
                bool held = false;
                to = codec->Value(to, value, i == 0, held);
                bad += held;
            }
            to = codec->End(to);
            rows.Grow(std::size_t(to - rowBegin));
            if (records.count == 0) {
                records.firstRowSize = std::size_t(to - rowBegin);
                records.firstUndecodable = bad;
            }
            if (bad > 0 && records.badIndex[1] == SIZE_MAX) {
                const int which = records.badIndex[0] == SIZE_MAX ? 0 : 1;
                records.badIndex[which] = records.count;
                records.badStart[which] = rowStart;
            }
            records.undecodable += bad;
        }
        ++records.count;
        return false;
    };
    chunk.scan = search::ScanChunk(input, filter, span, first, dataEnd, buffer, onMatch, map);
    return chunk;
}

// File > Save as a job of the driver. With `out`, records are written and the run ends at a
// failed write; without it, records are only decided, and the run ends on handing over the
// `stopAt`-th record that would be written.
class ExportJob {
public:
    using Chunk = ChunkRecords;

    ExportJob(const search::Condition& condition, std::string_view text,
              std::optional<std::int64_t> limit, fields::RecordWriter& writer,
              const SlicesFn& slices, document::OutputStream* out, std::uint64_t stopAt,
              search::Kernel kernel, const RowCodec* codec)
        : condition_(condition), text_(text), limit_(limit), writer_(writer), slices_(slices),
          out_(out), stopAt_(stopAt), codec_(out ? codec : nullptr),
          matchAll_(!condition.positional && text.empty()), filter_(condition, text, true, kernel),
          chunkFilter_(filter_)
    {
    }

    ExportRun run;

    // Without a position an empty text matches every line, the final empty read included:
    // no line can be passed over unread.
    bool MatchesAll() const { return matchAll_; }

    const search::LineFilter& Filter() const { return filter_; }
    void Passed(document::LineReader& reader, std::int64_t lines) const { reader.LineNo += lines; }
    void Read(document::LineReader& reader) const
    {
        ++reader.LineNo;
        reader.ReadLine();
    }
    search::Flow Take(document::LineReader& reader)
    {
        if (!matchAll_ && !search::Matches(condition_, reader.Line(), text_))
            return search::Flow::Continue;
        if (limit_ && run.handled >= *limit_)
            return search::Flow::Stop;
        if (!run.firstLineNo)
            run.firstLineNo = reader.LineNo;
        joined_ = &slices_();
        const bool wrote = writer_.Write(reader.Line(), *joined_, codec_ ? nullptr : out_);
        ++run.handled;
        if (wrote && codec_ && !WriteRow(reader.Line()))
            return search::Flow::Stop;
        if (out_ && out_->Failed())
            return search::Flow::Stop;
        if (wrote && ++written_ == stopAt_)
            return search::Flow::Stop;
        return search::Flow::Continue;
    }

    // The chunks build records from the joined fields, which the line loop converts at the
    // first matching line; until that line the workers only look for it. A run that only
    // decides records takes no chunks.
    bool ChunksReady()
    {
        if (!joined_ || !out_)
            return false;
        // Records read no further into a line than their fields' ends.
        std::int64_t reach = 0;
        for (const fields::Slice& slice : *joined_)
            if (slice.position >= 1 && slice.length >= 1)
                reach = std::max(reach, std::int64_t(slice.position) - 1 + slice.length);
        chunkFilter_.LimitTextHandedOn(std::size_t(reach));
        return true;
    }
    Chunk Work(search::ChunkSpan span, bool first, std::int64_t dataEnd,
               const search::PageBuffer& buffer, bool map) const
    {
        return ExportChunk(*input_, chunkFilter_, *joined_, span, first, dataEnd, buffer, pool_,
                           map, codec_);
    }
    static const search::ChunkLines& Lines(const Chunk& chunk) { return chunk.scan; }
    search::Taken Merge(Chunk& chunk, std::int64_t lineNo)
    {
        // The limit falls inside this chunk: the line loop takes it from its first line.
        if (limit_ && run.handled + chunk.handled > *limit_)
            return search::Taken::Before;
        if (chunk.handled > 0 && !run.firstLineNo)
            run.firstLineNo = lineNo + chunk.firstMatch + 1;
        run.handled += chunk.handled;
        const Records& records = chunk.records;
        if (records.count > 0) {
            const std::string_view first = records.First();
            const std::size_t skip = first == writer_.LastRecord ? 1 : 0;
            if (codec_)
                return MergeRows(records, skip);
            // One batch, which a failed write cuts after a whole record.
            if (records.count > skip)
                out_->WriteRecords(records.bytes.View().substr(skip ? first.size() + 1 : 0),
                                   records.count - skip);
            writer_.LastRecord.assign(records.Last());
        }
        return out_->Failed() ? search::Taken::Finish : search::Taken::Next;
    }
    void GiveBack(Chunk& chunk) { pool_.Give(std::move(chunk.records)); }
    // Records waiting to be merged are the export's memory: those the workers build at once,
    // and four chunks' more, so that a worker done ahead of a slower chunk goes on to the next
    // instead of waiting for the merge to take that one; two for one worker, which is never
    // ahead of itself.
    std::size_t Window(int workers) const
    {
        return workers > 1 ? std::size_t(workers) + 4 : std::size_t{2};
    }

    void SetInput(const document::InputStream& input) { input_ = &input; }

private:
    // The row of a record the line loop writes; false when it ends the run.
    bool WriteRow(std::string_view line)
    {
        std::size_t bytes = 0;
        for (const fields::Slice& slice : *joined_)
            bytes += base::Substring(line, slice.position, slice.length).size();
        row_.resize(RowCodec::MostBytes(bytes, joined_->size()));
        char* at = row_.data();
        std::int64_t bad = 0;
        for (std::size_t i = 0; i < joined_->size(); ++i) {
            const fields::Slice& slice = (*joined_)[i];
            bool held = false;
            at = codec_->Value(at, base::Substring(line, slice.position, slice.length), i == 0,
                               held);
            bad += held;
        }
        if (bad > 0 && codec_->Format().strict) {
            run.undecodableStop = true;
            return false;
        }
        run.undecodable += bad;
        at = codec_->End(at);
        // Without the LF, which the stream adds.
        out_->WriteRecord(std::string_view(row_.data(), std::size_t(at - row_.data()) - 1));
        return true;
    }

    // A chunk's rows in one batch, which a failed write cuts after a whole row: every row ends
    // with the only LF it holds, as no value can hold one.
    search::Taken MergeRows(const Records& records, std::size_t skip)
    {
        const std::string_view rows = records.rows.View();
        const std::size_t from = skip ? records.firstRowSize : 0;
        std::size_t to = rows.size();
        std::uint64_t count = records.count - skip;
        const int which = skip && records.badIndex[0] == 0 ? 1 : 0;
        const bool stops = codec_->Format().strict && records.badIndex[which] != SIZE_MAX;
        if (stops) {
            to = records.badStart[which];
            count = records.badIndex[which] - skip;
            run.undecodableStop = true;
        } else {
            run.undecodable += records.undecodable - (skip ? records.firstUndecodable : 0);
        }
        if (count > 0)
            out_->WriteRecords(rows.substr(from, to - from), count);
        writer_.LastRecord.assign(records.Last());
        return out_->Failed() || stops ? search::Taken::Finish : search::Taken::Next;
    }

    const search::Condition& condition_;
    std::string_view text_;
    std::optional<std::int64_t> limit_;
    fields::RecordWriter& writer_;
    const SlicesFn& slices_;
    document::OutputStream* out_;
    std::uint64_t stopAt_;
    const RowCodec* codec_;
    std::string row_;
    const bool matchAll_;
    const search::LineFilter filter_;
    search::LineFilter chunkFilter_;
    const fields::Slices* joined_ = nullptr;
    const document::InputStream* input_ = nullptr;
    std::uint64_t written_ = 0;
    mutable RecordsPool pool_;  // taken from on the workers; outlives them
};

ExportRun Run(document::LineReader& reader, const search::Condition& condition,
              std::string_view text, std::optional<std::int64_t> limit,
              fields::RecordWriter& writer, const SlicesFn& slices, document::OutputStream* out,
              std::uint64_t stopAt, const search::ScanOptions& options, ProgressClock& clock,
              const RowCodec* codec)
{
    ExportJob job(condition, text, limit, writer, slices, out, stopAt, options.kernel, codec);
    job.SetInput(reader.InputStream);
    const search::DriveResult ended =
        search::Driver<ExportJob>(reader, job, options, clock)
            .Run({options.fast && !job.MatchesAll(), options.fast && out != nullptr});
    job.run.fault = ended.fault;
    return job.run;
}

ExportRun Export(document::LineReader& reader, const search::Condition& condition,
                 std::string_view text, std::optional<std::int64_t> limit,
                 fields::RecordWriter& writer, const SlicesFn& slices, document::OutputStream& out,
                 const search::ScanOptions& options, const RowFormat* format)
{
    std::optional<RowCodec> codec;
    if (format)
        codec.emplace(*format);
    const RowCodec* const rows = codec ? &*codec : nullptr;
    ProgressClock clock(options, reader.InputStream);
    // An export is long work: the first report comes before the first line is read.
    clock.Final(reader.InputStream.Position());
    const std::string lastBefore = writer.LastRecord;
    const std::int64_t lineNoBefore = reader.LineNo;
    const std::uint64_t writtenBefore = out.RecordsWritten();
    if (rows)
        if (const std::string prefix = rows->Prefix(); !prefix.empty())
            out.Write(prefix);
    ExportRun run =
        Run(reader, condition, text, limit, writer, slices, &out, 0, options, clock, rows);
    const bool flushed = out.Flush();
    if (flushed && !run.undecodableStop) {
        clock.Final(reader.InputStream.Position());
        return run;
    }
    // Records are handed to the file in large writes, so a failure shows some records after
    // the one that failed. Run again without writing, up to that record: the same lines give
    // the same records.
    // A value that does not decode ends a strict run the same way, at its record.
    const std::uint64_t reached = out.RecordsWritten() - writtenBefore;
    const std::int64_t undecodable = run.undecodable;
    writer.LastRecord = lastBefore;
    reader.LineNo = lineNoBefore;
    reader.SeekTo(0);
    run = Run(reader, condition, text, limit, writer, slices, nullptr, reached + 1, options, clock,
              nullptr);
    if (flushed)
        run.undecodableStop = true;
    else
        run.writeFailed = true;
    run.undecodable = undecodable;
    clock.Final(reader.InputStream.Position());
    return run;
}

}  // namespace

ExportRun ExportMatchingLines(document::LineReader& reader, const search::Condition& condition,
                              std::string_view text, std::optional<std::int64_t> limit,
                              fields::RecordWriter& writer, const SlicesFn& slices,
                              document::OutputStream& out, const search::ScanOptions& options)
{
    return Export(reader, condition, text, limit, writer, slices, out, options, nullptr);
}

ExportRun ExportMatchingRows(document::LineReader& reader, const search::Condition& condition,
                             std::string_view text, std::optional<std::int64_t> limit,
                             fields::RecordWriter& writer, const SlicesFn& slices,
                             document::OutputStream& out, const RowFormat& format,
                             const search::ScanOptions& options)
{
    return Export(reader, condition, text, limit, writer, slices, out, options, &format);
}

}  // namespace exporting
