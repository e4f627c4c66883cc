#pragma once
// The write count of an export: "+" alone for every matching line, "+" and digits for a limit.
#include <string>
#include <string_view>

namespace exporting {

enum class WriteCountKind { Empty, Invalid, All, Limit };

struct WriteCount {
    WriteCountKind kind;
    std::string digits;  // for Limit: the ASCII digits after the "+", leading zeros kept
};

// A "+" as the first byte and then only ASCII digits; anything else (digits without the "+",
// a second "+", a blank, a line break, a double-byte digit) is invalid. Whether the digits
// make a value of at least 1 is for the caller, which converts them.
WriteCount ParseWriteCount(std::string_view text);

}  // namespace exporting
