#pragma once
// The search condition, shared by SEARCH, SNext and the export.
#include <cstdint>
#include <string_view>

namespace search {

struct Condition {
    bool positional = false;
    std::int32_t position = 0;  // 1-based byte position of the compared slice
    std::int32_t length = 0;    // bytes in the slice
};

// Positional: the slice of `line` at `position`, `length` bytes long and cut by the line's
// end, equals `text` (a position below 1 or a length below 1 gives the empty slice).
// Otherwise: `text` occurs anywhere in `line`, at any byte; an empty text occurs nowhere.
bool Matches(const Condition& condition, std::string_view line, std::string_view text);

// The check of the position and length texts before SEARCH takes them: true when both are
// non-empty and either all ASCII digits or too long to be checked (more than 4 bytes of
// position or 2 of length), false when the search must go without a position.
bool TakesPosition(std::string_view positionText, std::string_view lengthText);

}  // namespace search
