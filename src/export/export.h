#pragma once
// The run of File > Save: every matching line's record into the output file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "document/line_reader.h"
#include "document/output_stream.h"
#include "fields/record_writer.h"
#include "search/condition.h"
#include "search/find.h"

namespace exporting {

struct ExportRun {
    std::optional<std::int64_t> firstLineNo;  // LineNo of the first matching line
    std::int64_t handled = 0;                 // matching lines handed to the writer
    bool writeFailed = false;
    // The input could not be read to its end: the run stopped where the reading did.
    search::Fault fault;
    // Rows only: the values written that held a byte that does not decode, and whether a
    // strict run ended at one (as at a failed write).
    std::int64_t undecodable = 0;
    bool undecodableStop = false;
};

struct RowFormat;

// Gives the joined fields' slices, converting the cells the first time (which may throw).
using SlicesFn = std::function<const fields::Slices&()>;

// From where the reader stands (the caller has rewound it) to the end of the file, or to the
// first matching line past `limit`: each matching line's record goes to `writer` and `out`.
// The reads leave NextPos, LineStart and LineBytes alone; LineNo counts them.
//
// A failed read, or a file that ends before the size it had when the run began, ends the run
// there with its fault: the line that read is counted in LineNo but not tested, and the records
// before it are in `out`.
//
// When a write fails the run ends as if every record had been written the moment it was made:
// the reader, LineNo, the counts and LastRecord stand at the first record that did not reach
// the file, which holds exactly the records before it.
ExportRun ExportMatchingLines(document::LineReader& reader, const search::Condition& condition,
                              std::string_view text, std::optional<std::int64_t> limit,
                              fields::RecordWriter& writer, const SlicesFn& slices,
                              document::OutputStream& out, const search::ScanOptions& options = {});

// The same run, writing each record as a row of `format`, after its byte order mark and header.
// The repeat of a record is judged on its joined bytes, as above.
ExportRun ExportMatchingRows(document::LineReader& reader, const search::Condition& condition,
                             std::string_view text, std::optional<std::int64_t> limit,
                             fields::RecordWriter& writer, const SlicesFn& slices,
                             document::OutputStream& out, const RowFormat& format,
                             const search::ScanOptions& options = {});

}  // namespace exporting
