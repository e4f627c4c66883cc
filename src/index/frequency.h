#pragma once
// How often each value of a field occurs: for every line of the file, or every line SEARCH's
// condition matches, the value the field list shows for a byte slice of it, or the line's
// length as Memo7 shows it. The whole file in one walk of the scan driver; the table grows
// with the distinct values, never with the file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/line_reader.h"
#include "index/counts.h"
#include "search/condition.h"
#include "search/fault.h"
#include "search/options.h"

namespace indexing {

struct Query {
    enum Kind {
        Slice,       // the bytes at position, length bytes long, as base::Substring cuts them
        LineLength,  // the line's length in decimal digits
    } kind = Slice;
    std::int32_t position = 0;  // 1-based
    std::int32_t length = 0;
    // Only the lines this matches, as search::Matches judges them.
    std::optional<search::Condition> condition;
    std::string text;
};

struct Frequency {
    Counts counts;               // a value only when it is not empty
    std::int64_t lines = 0;      // lines counted: every line, or every matching one
    std::int64_t unreached = 0;  // of them, those whose value is empty: the slice begins past the
                                 // line's end (or cuts nothing at all); they are not in `counts`
    // The input could not be read to its end: the counts are of the lines before that.
    search::Fault fault;
    bool stopped = false;  // Query::partial ended it early: the counts are of part of the file
};

// From the start of the file to its end. A line is what the plain loop over the reader reads
// and TOP + NEXT would show, except the read that meets the end of the file having consumed
// nothing: "a\nb\n" and "a\nb" hold two lines, "" none, "\n" one empty line. The reader is left
// where the walk ended.
//
// `partial`, when given, is called on the calling thread as ScanOptions::progress is (at least
// every ~100 ms while the count runs), with the bytes done and the input's size; `sofar` makes
// a copy of the table of the lines counted so far, for a caller that wants one now. Returning
// false ends the count early.
using Partial = std::function<bool(std::int64_t done, std::int64_t total,
                                   const std::function<Frequency()>& sofar)>;
Frequency CountValues(document::LineReader& reader, const Query& query,
                      const search::ScanOptions& options = {}, const Partial& partial = {});

}  // namespace indexing
