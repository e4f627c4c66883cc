#pragma once
// The output record of a line, and writing it into the output file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/output_stream.h"
#include "fields/fields.h"

namespace fields {

// A joined field's position and length, converted from its cells.
struct Slice {
    std::int32_t position;
    std::int32_t length;
};
using Slices = std::vector<Slice>;  // the joined fields in rank order

// The join order's fields as slices. `cell(col, row)` gives a cell's converted value and
// throws on a text that is not a number: position before length, fields in rank order, so
// the first error is the one converting per record would meet.
template <class Convert> Slices JoinedSlices(const JoinOrder& joinOrder, Convert cell)
{
    Slices slices;
    ForEachJoined(joinOrder, [&](std::int32_t field) {
        const std::int32_t position = cell(1, field);
        slices.push_back({position, cell(2, field)});
    });
    return slices;
}

// The fields of `line` joined with nothing between them.
void BuildRecord(std::string_view line, const Slices& slices, std::string& record);

class RecordWriter {
public:
    // The record written last in the running export.
    std::string LastRecord;

    // Writes the record of `line` with its line end, as one piece, unless it is empty or
    // equals LastRecord; returns whether it was written. With no stream, only decides.
    bool Write(std::string_view line, const Slices& slices, document::OutputStream* out);

private:
    std::string record_;  // reused, so a run allocates nothing per line
};

}  // namespace fields
