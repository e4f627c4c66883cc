#include "export/export.h"

#include "search/scan.h"

namespace exporting {

namespace {

// The loop itself. With `out`, records are written and the loop ends at a failed write; without
// it, records are only decided, and the loop ends on handing over the `stopAt`-th record that
// would be written.
ExportRun Run(document::LineReader& reader, const search::Condition& condition,
              std::string_view text, std::optional<std::int64_t> limit,
              fields::RecordWriter& writer, const SlicesFn& slices, document::OutputStream* out,
              std::uint64_t stopAt, const search::ScanOptions& options)
{
    ExportRun run;
    document::InputStream& input = reader.InputStream;
    // Without a position an empty text matches every line, the final empty read included.
    const bool matchAll = !condition.positional && text.empty();
    const bool fast = options.fast && !matchAll;
    std::uint64_t written = 0;
    search::ProgressTicker ticker(input, options);
    while (!input.AtEnd() && !input.Failed()) {
        ticker.Tick();
        if (fast)
            reader.LineNo += search::SkipNonMatching(input, condition, text);
        ++reader.LineNo;
        reader.ReadLine();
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
    return run;
}

}  // namespace

ExportRun ExportMatchingLines(document::LineReader& reader, const search::Condition& condition,
                              std::string_view text, std::optional<std::int64_t> limit,
                              fields::RecordWriter& writer, const SlicesFn& slices,
                              document::OutputStream& out, const search::ScanOptions& options)
{
    const std::string lastBefore = writer.LastRecord;
    const std::int64_t lineNoBefore = reader.LineNo;
    const std::uint64_t writtenBefore = out.RecordsWritten();
    ExportRun run = Run(reader, condition, text, limit, writer, slices, &out, 0, options);
    if (out.Flush())
        return run;
    // Records are handed to the file in large writes, so a failure shows some records after
    // the one that failed. Run again without writing, up to that record: the same lines give
    // the same records.
    const std::uint64_t reached = out.RecordsWritten() - writtenBefore;
    writer.LastRecord = lastBefore;
    reader.LineNo = lineNoBefore;
    reader.SeekTo(0);
    run = Run(reader, condition, text, limit, writer, slices, nullptr, reached + 1, options);
    run.writeFailed = true;
    return run;
}

}  // namespace exporting
