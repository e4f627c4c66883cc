// The search condition, the digit check of the position and length texts, and the integer
// conversion, each against a direct model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "base/bytes.h"
#include "search/condition.h"

namespace {

// Aborting instead of returning makes the fuzzer stop on the input that led here and report it.
[[noreturn]] void Mismatch(const std::string& what)
{
    std::fprintf(stderr, "fuzz_condition mismatch: %s\n", what.c_str());
    std::abort();
}

// Written out value by value, so neither the locale nor the signedness of char can change the
// result; a byte such as 0xB2 is no digit.
bool AsciiDigit(char c)
{
    return c == '0' || c == '1' || c == '2' || c == '3' || c == '4' || c == '5' || c == '6' ||
           c == '7' || c == '8' || c == '9';
}

// Positions count from 1, and a positional condition needs the whole slice to equal the text. In
// the line "abcdef", position 2 and length 3 cut "bcd", so the text "bc" does not match. An empty
// slice, from a position past the end or below 1, matches only an empty text.
bool ModelMatches(const search::Condition& condition, const std::string& line,
                  const std::string& text)
{
    // The explicit test for an empty text is needed because find reports an empty text at offset 0
    // of any line.
    if (!condition.positional)
        return !text.empty() && line.find(text) != std::string::npos;
    std::string slice;
    if (condition.position >= 1 && condition.length >= 1) {
        // The slice stops at the end of the line, so position 3 and length 5 in "abc" give "c",
        // and a huge length costs no extra steps. The index is 64 bits wide, like the sizes it is
        // compared with.
        for (std::int64_t i = condition.position - 1;
             i < static_cast<std::int64_t>(line.size()) &&
             static_cast<std::int64_t>(slice.size()) < condition.length;
             ++i)
            slice.push_back(line[std::size_t(i)]);
    }
    return slice == text;
}

// Empty texts go without a position; short texts are checked byte by byte, the position text
// first; a position text over 4 bytes or a length text over 2 skips the check.
bool ModelTakesPosition(const std::string& position, const std::string& length)
{
    if (position.empty() || length.empty())
        return false;
    // The sizes are tested before any byte, so "-1234" as position is accepted unread while "-1"
    // is refused for its sign.
    if (position.size() > 4 || length.size() > 2)
        return true;
    for (char c : position)
        if (!AsciiDigit(c))
            return false;
    for (char c : length)
        if (!AsciiDigit(c))
            return false;
    return true;
}

// Accepts one optional sign followed by at least one digit and nothing else. A lone sign, a space
// anywhere or a value outside 32 bits gives nullopt.
std::optional<std::int32_t> ModelToInt(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // A value under 2^64 times ten plus nine still fits easily in 128 bits, so a text of any
    // length cannot overflow here, and the later bytes are still checked for being digits.
    __int128 value = 0;
    for (; i < text.size(); ++i) {
        if (!AsciiDigit(text[i]))
            return std::nullopt;
        if (value < (__int128{1} << 64))  // far beyond the range already; keep it there
            value = value * 10 + (text[i] - '0');
    }
    // The sign is applied before the range check because the range is not symmetric: "-2147483648"
    // is valid, "2147483648" is not.
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string NumberText(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return std::to_string(in.ConsumeIntegral<std::int32_t>());
    case 1: return std::to_string(in.ConsumeIntegral<std::int64_t>());
    case 2: {
        // Near the ends of the range, with a sign or leading zeros now and then.
        const std::int64_t edge = in.ConsumeBool() ? INT32_MAX : INT32_MIN;
        // Summed in 64 bits, so INT32_MAX + 2 becomes 2147483649 instead of overflowing.
        const std::int64_t value = edge + in.ConsumeIntegralInRange(-2, 2);
        std::string text = std::to_string(value < 0 ? -value : value);
        // The zeros go in before the sign, so -2147483649 with two zeros becomes "-002147483649".
        text.insert(0, in.ConsumeIntegralInRange<std::size_t>(0, 3), '0');
        if (value < 0)
            return "-" + text;
        return in.ConsumeBool() ? "+" + text : text;
    }
    case 3: return std::to_string(in.ConsumeIntegralInRange(-3, 20));
    default: return in.ConsumeRandomLengthString(24);
    }
}

// A thrown ConversionError leaves the result empty, as the model does for a bad text, so one
// comparison covers both the value and whether the conversion failed. The error must also carry
// the whole text unchanged.
void CheckToInt(const std::string& text)
{
    const std::optional<std::int32_t> expected = ModelToInt(text);
    std::optional<std::int32_t> actual;
    try {
        actual = base::ToInt(text);
    } catch (const base::ConversionError& error) {
        if (error.Text() != text)
            Mismatch("ConversionError names '" + error.Text() + "' for '" + text + "'");
    }
    if (actual != expected)
        Mismatch("ToInt('" + text + "'): model " +
                 (expected ? std::to_string(*expected) : std::string("error")) + ", got " +
                 (actual ? std::to_string(*actual) : std::string("error")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);

    const std::string positionText = NumberText(in);
    const std::string lengthText = NumberText(in);
    CheckToInt(positionText);
    CheckToInt(lengthText);
    if (search::TakesPosition(positionText, lengthText) !=
        ModelTakesPosition(positionText, lengthText))
        Mismatch("TakesPosition('" + positionText + "', '" + lengthText + "')");

    search::Condition condition;
    condition.positional = in.ConsumeBool();
    // Small values land in or near the line often; the full range tries the arithmetic at the
    // extremes.
    condition.position =
        in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 40) : in.ConsumeIntegral<std::int32_t>();
    condition.length =
        in.ConsumeBool() ? in.ConsumeIntegralInRange(-3, 40) : in.ConsumeIntegral<std::int32_t>();
    std::string text = in.ConsumeRandomLengthString(16);
    const std::string lineText = in.ConsumeRemainingBytesAsString();
    if (!text.empty() && !lineText.empty() && text.size() % 3 == 0) {
        // A text cut from the line itself, so positional hits are found too.
        const std::size_t from = text.size() % lineText.size();
        // The low four bits of the old text's first byte give the new length, 0 to 15, and substr
        // cuts it at the end of the line. With a text of 6 bytes and a line of 4, the cut starts
        // at offset 2, which is position 3. The condition's length stays as drawn.
        text = lineText.substr(from, std::min<std::size_t>(std::size_t(text[0]) & 15, 16));
        condition.position = static_cast<std::int32_t>(from + 1);
    }

    // Line and text each alone in an allocation of their exact size, for ASan.
    const std::unique_ptr<char[]> lineBytes(new char[lineText.size()]);
    std::copy(lineText.begin(), lineText.end(), lineBytes.get());
    const std::unique_ptr<char[]> textBytes(new char[text.size()]);
    std::copy(text.begin(), text.end(), textBytes.get());
    const std::string_view line(lineBytes.get(), lineText.size());
    const std::string_view needle(textBytes.get(), text.size());

    // Only the tested function reads the exact-size copies; the model works on the original
    // strings.
    if (search::Matches(condition, line, needle) != ModelMatches(condition, lineText, text))
        Mismatch(std::string("Matches, ") + (condition.positional ? "positional" : "anywhere") +
                 " at " + std::to_string(condition.position) + " for " +
                 std::to_string(condition.length) + ", text of " + std::to_string(text.size()) +
                 " bytes, line of " + std::to_string(lineText.size()));
    return 0;
}
