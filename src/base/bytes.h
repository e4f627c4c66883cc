#pragma once
// Byte strings as the commands see them: CP932 bytes, positions counted from 1.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace base {

// Raised by ToInt for a text that is not a decimal integer in the signed 32-bit range.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);
    // The text that is not a number, as it was converted (CP932 bytes).
    const std::string& Text() const { return text_; }
    // Which control held it, in words for the user (UTF-8); empty when not known.
    const std::string& Where() const { return where_; }
    void SetWhere(std::string where) { where_ = std::move(where); }

private:
    std::string text_;
    std::string where_;
};

// The bytes of `text` from 1-based `start` on, at most `count` of them: cut at the end of the
// text, empty when `start` lies past the end, below 1, or `count` is below 1. Never reads
// outside `text`.
std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count);

// 1-based position of the first occurrence of `needle` in `text`, or 0 when there is none.
// An empty needle is found nowhere.
std::int64_t Find(std::string_view text, std::string_view needle);

// Decimal text to a signed 32-bit integer: an optional + or - and one or more ASCII digits,
// nothing else (no blanks). Anything else, or a value out of range, throws ConversionError.
std::int32_t ToInt(std::string_view text);
// Whether ToInt takes `text` without throwing.
bool IsInt(std::string_view text);

std::string IntToStr(std::int64_t value);

// Whether a[0, m) and b[0, m) are the same bytes. Search texts and records are mostly a few
// bytes long: two loads that may overlap each other settle it without a library call.
inline bool SameBytes(const char* a, const char* b, std::size_t m)
{
    if (m > 16)
        return std::memcmp(a, b, m) == 0;
    if (m >= 8) {
        std::uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + m - 8, 8);
        std::memcpy(&b1, b + m - 8, 8);
        return a0 == b0 && a1 == b1;
    }
    if (m >= 4) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + m - 4, 4);
        std::memcpy(&b1, b + m - 4, 4);
        return a0 == b0 && a1 == b1;
    }
    for (std::size_t i = 0; i < m; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// True for the ten ASCII digits only, whatever the locale.
constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace base
