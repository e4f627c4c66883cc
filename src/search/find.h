#pragma once
// The scan of SEARCH and SNext: from where the reader stands to the next line that satisfies
// the search condition.
#include <string_view>

#include "document/line_reader.h"
#include "search/condition.h"
#include "search/fault.h"
#include "search/options.h"

namespace search {

struct FindResult {
    bool hit = false;
    // Why the scan ended early, when it did: then no line was stopped on.
    Fault fault;
    explicit operator bool() const { return hit; }
};

// Reads on until a line satisfies `condition` for `text`; a hit when it stopped on one. The
// line stopped on is in LineBuffer, counted in LineNo, with LineStart, NextPos and LineBytes
// as ReadNextLine left them, whether lines were passed over fast or read one by one. A failed
// read, or a file that ends before the size it had when the scan began, ends the scan with
// its fault; the line that read is not tested.
FindResult FindNextMatch(document::LineReader& reader, const Condition& condition,
                         std::string_view text, const ScanOptions& options = {});

}  // namespace search
