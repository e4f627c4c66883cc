#pragma once
// Fast skipping over lines that cannot satisfy the search condition. The scans look at the
// reader's buffer directly, so a line that cannot match costs no copy; every line that might
// match, and every line the buffer does not hold whole, is left to the ordinary line read.
#include <cstdint>
#include <string_view>

#include "document/input_stream.h"
#include "search/condition.h"

namespace search {

// The offset of the first occurrence of `needle` in `haystack`, or npos.
// An empty needle is found nowhere.
std::size_t FindBytes(std::string_view haystack, std::string_view needle);

// Number of LF bytes in `bytes`.
std::int64_t CountLineEnds(std::string_view bytes);

// The slice that a positional search compares, taken from a complete line's bytes before its
// LF: as Substring gives it from the line's text (no CR before the LF, at most kLineLimit
// bytes, up to the first NUL), reading only the bytes up to the slice's end.
std::string_view PositionalSlice(std::string_view raw, std::int32_t position, std::int32_t length);

// Skips, from the reader's position, the complete lines (ended by LF) that cannot satisfy
// `condition` for `text`, and stops at the first line that might, or that the buffer does not
// hold whole. Returns the number of lines skipped. The stream is left neither at end nor
// failed, unless a read error failed it; the lines left are read as usual.
std::int64_t SkipNonMatching(document::InputStream& input, const Condition& condition,
                             std::string_view text);

}  // namespace search
