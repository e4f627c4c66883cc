#include "export/export.h"

#include <string>

#include "search/chunk_scan.h"
#include "search/scan.h"
#include "search/workers.h"

namespace exporting {

namespace {

using search::detail::ProgressClock;

// What a chunk of the export found: its records, one after another each with its LF, already
// rid of repeats inside the chunk. Its first record is written only if it differs from the
// record written last before the chunk, which the merge alone knows.
struct ChunkRecords {
    search::ChunkLines scan;
    std::int64_t handled = 0;      // matching lines
    std::int64_t firstMatch = -1;  // lines passed before the first of them
    std::string records;
    std::size_t firstBytes = 0;  // the first record with its LF
    std::size_t lastAt = 0;      // where the last record starts
};

ChunkRecords ExportChunk(const document::InputStream& input, const search::LineFilter& filter,
                         const fields::Slices& slices, search::ChunkSpan span, bool first,
                         std::int64_t dataEnd, const search::PageBuffer& buffer)
{
    ChunkRecords chunk;
    std::string record;
    chunk.scan = search::ScanChunk(
        input, filter, span, first, dataEnd, buffer,
        [&](std::int64_t, std::string_view text, std::int64_t linesBefore) {
            if (chunk.handled++ == 0)
                chunk.firstMatch = linesBefore;
            fields::BuildRecord(text, slices, record);
            if (record.empty())
                return false;
            if (!chunk.records.empty()) {
                const std::string_view last =
                    std::string_view(chunk.records)
                        .substr(chunk.lastAt, chunk.records.size() - 1 - chunk.lastAt);
                if (last == record)
                    return false;
            }
            chunk.lastAt = chunk.records.size();
            chunk.records.append(record).push_back('\n');
            if (chunk.firstBytes == 0)
                chunk.firstBytes = chunk.records.size();
            return false;
        });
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
        const std::int64_t end = input.FileSize();
        if (end - begin < 2 * chunkBytes)
            return false;
        // The joined fields are converted at the first matching line; a conversion error is
        // for the line loop to meet there.
        const fields::Slices* joined = nullptr;
        try {
            joined = &slices();
        } catch (...) {
            return false;
        }
        std::int64_t pos = begin;
        search::OrderedChunks<ChunkRecords> chunks(
            search::SplitChunks(begin, end, chunkBytes), search::detail::Workers(options),
            search::detail::WorkerBuffer(options),
            [&](std::size_t i, search::ChunkSpan span, const search::PageBuffer& buffer) {
                return ExportChunk(input, filter, *joined, span, i == 0, end, buffer);
            });
        const auto tick = [&](std::int64_t done) { clock.Tick(begin + done); };
        for (std::size_t i = 0; i < chunks.Count(); ++i) {
            const ChunkRecords chunk = chunks.Take(i, tick, search::detail::kProgressInterval);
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
            if (!chunk.records.empty()) {
                std::string_view records = chunk.records;
                if (records.substr(0, chunk.firstBytes - 1) == writer.LastRecord)
                    records.remove_prefix(chunk.firstBytes);
                out->Write(records);
                writer.LastRecord.assign(chunk.records, chunk.lastAt,
                                         chunk.records.size() - 1 - chunk.lastAt);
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
        std::uint64_t written = 0;
        std::int64_t linesRead = 0;
        while (!input.AtEnd() && !input.Failed()) {
            if (!workersDone && input.Position() >= serialEnd) {
                workersDone = true;
                if (OnWorkers(filter))
                    return;
                continue;
            }
            if (fast)
                reader.LineNo +=
                    search::SkipNonMatching(input, filter, workersDone ? -1 : serialEnd, &clock);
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
            const bool wrote = writer.Write(reader.Line(), slices(), out);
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
    ProgressClock clock(options, reader.InputStream.FileSize());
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
