/*
 * Cuts and searches byte strings by 1-based position and converts strict decimal text to 32-bit
 * integers. ToInt and IsInt share one parser, so they accept exactly the same texts; ToInt alone
 * throws, and its exception carries the rejected text. Nothing here keeps state between calls.
 */
#include "base/bytes.h"

#include <cstring>
#include <optional>

namespace base {

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value"), text_(text)
{
}

std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(text.size());
    if (start < 1 || count < 1 || start > size)
        return {};
    const std::int64_t available = size - (start - 1);
    // With 5 bytes and start 4, 2 are left, so a count of 10 yields 2. Adding start and count
    // instead could overflow for a huge count.
    return text.substr(static_cast<std::size_t>(start - 1),
                       static_cast<std::size_t>(count < available ? count : available));
}

std::int64_t Find(std::string_view text, std::string_view needle)
{
    if (needle.empty() || needle.size() > text.size())
        return 0;
    const void* hit = memmem(text.data(), text.size(), needle.data(), needle.size());
    return hit ? static_cast<const char*>(hit) - text.data() + 1 : 0;
}

namespace {

// The value of `text`, or nothing when it is not a decimal integer in range.
std::optional<std::int32_t> Parse(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // 2147483648 passes here because a minus sign makes it INT32_MIN; without one the range
        // check below refuses it.
        if (value > std::int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ToInt(std::string_view text)
{
    const std::optional<std::int32_t> value = Parse(text);
    if (!value)
        throw ConversionError(text);
    return *value;
}

bool IsInt(std::string_view text)
{
    return Parse(text).has_value();
}

std::string IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

}  // namespace base
