/*
 * Joins a line's slices in a reused buffer, then compares the result with the record before it.
 */
#include "fields/record_writer.h"

#include "base/bytes.h"

namespace fields {

void BuildRecord(std::string_view line, const Slices& slices, std::string& record)
{
    record.clear();
    for (const Slice& slice : slices)
        record.append(base::Substring(line, slice.position, slice.length));
}

bool RecordWriter::Write(std::string_view line, const Slices& slices, document::OutputStream* out)
{
    BuildRecord(line, slices, record_);
    // Only adjacent repeats are dropped: A, A, B, A gives A, B, A.
    if (record_.empty() || record_ == LastRecord)
        return false;
    // Updated even without a stream, so deciding alone advances the comparison.
    LastRecord = record_;
    if (out)
        out->WriteRecord(record_);
    return true;
}

}  // namespace fields
