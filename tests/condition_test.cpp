// The search condition and the digit check of the position and length texts.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "search/condition.h"

namespace {

using namespace std::literals;
using search::Condition;

// Runs one table through both modes of Matches. Without a position the text may start at any byte
// of the line, but an empty text matches nothing. With a position the slice must equal the whole
// text, so an empty text matches exactly when the slice is empty.
TEST(Matches, AnywhereOrInTheSlice)
{
    struct Row {
        const char* name;
        Condition condition;
        // Views carry their length, so the rows with the sv suffix keep a NUL byte. A plain
        // literal would end at it, and "\0b" would become the empty text.
        std::string_view line, text;
        bool want;
    };
    // The default-built condition has no position, so these rows also pin the defaults of
    // Condition.
    const Condition anywhere{};
    // Positions count bytes from 1: at(3, 2) on "xxAByy" is bytes 3 and 4, "AB".
    const auto at = [](std::int32_t position, std::int32_t length) {
        return Condition{true, position, length};
    };
    // The line's end cuts a slice: at(5, 4) on "xxxxAB" leaves "AB" and matches, while on
    // "xxxxABxx" it is "ABxx" and does not. A position below 1 gives an empty slice and is not
    // moved up to the start: at(-5, 7) does not reach the "A" of "ABC". The rows with INT32_MAX
    // need end arithmetic that does not overflow 32 bits.
    const Row rows[] = {
        {"anywhere, inside", anywhere, "xxAByy", "AB", true},
        {"anywhere, at the start", anywhere, "ABxxxx", "AB", true},
        {"anywhere, at the end", anywhere, "xxxxAB", "AB", true},
        {"anywhere, whole line", anywhere, "AB", "AB", true},
        {"anywhere, text longer than line", anywhere, "AB", "ABC", false},
        {"anywhere, case differs", anywhere, "ABC", "abc", false},
        {"anywhere, empty text", anywhere, "ABC", "", false},
        {"anywhere, empty text and line", anywhere, "", "", false},
        {"anywhere, empty line", anywhere, "", "A", false},
        // ア is 83 41: 'A' is its second byte.
        {"anywhere, second byte of a double-byte character", anywhere, "\x83\x41", "A", true},
        // あい is 82 A0 82 A2.
        {"anywhere, across two characters", anywhere, "\x82\xa0\x82\xa2", "\xa0\x82", true},
        {"anywhere, NUL in the text", anywhere, "a\0b"sv, "\0b"sv, true},

        {"slice matches", at(3, 2), "xxAByy", "AB", true},
        {"slice elsewhere", at(3, 2), "ABxxxx", "AB", false},
        {"slice cut by the line's end", at(5, 4), "xxxxAB", "AB", true},
        {"slice not cut", at(5, 4), "xxxxABxx", "AB", false},
        {"slice shorter than text", at(1, 1), "ABC", "AB", false},
        {"slice longer, text is a prefix", at(1, 3), "ABC", "AB", false},
        {"slice case differs", at(1, 2), "ab", "AB", false},
        {"slice on the second byte", at(2, 1), "\x83\x41", "A", true},
        {"length 0", at(1, 0), "ABC", "A", false},
        {"length 0, empty text", at(1, 0), "ABC", "", true},
        {"slice past the end", at(4, 1), "ABC", "C", false},
        {"slice past the end, empty text", at(10, 2), "ABC", "", true},
        {"empty line, empty text", at(1, 2), "", "", true},
        {"position 0", at(0, 2), "ABC", "AB", false},
        {"position 0, empty text", at(0, 2), "ABC", "", true},
        {"negative position", at(-5, 7), "ABC", "A", false},
        {"negative length", at(1, -1), "ABC", "A", false},
        {"negative length, empty text", at(1, -1), "ABC", "", true},
        {"largest position and length", at(INT32_MAX, INT32_MAX), "ABC", "", true},
        {"smallest position and length", at(INT32_MIN, INT32_MIN), "ABC", "A", false},
        {"position 1, largest length", at(1, INT32_MAX), "ABC", "ABC", true},
    };
    for (const Row& row : rows) {
        // All rows share one EXPECT_EQ, so the name tells which of them failed; the loop goes on
        // after a failure.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(search::Matches(row.condition, row.line, row.text), row.want);
    }
}

// The digit check applies only when the position has at most four bytes and the length at most
// two. Then both must be non-empty and all ASCII digits.
TEST(TakesPosition, DigitCheckWithinFourAndTwoBytes)
{
    struct Row {
        std::string_view position, length;
        // True means either that both texts passed or that one was too long to be checked, so it
        // does not promise a number: "abcde" with "1" gives true.
        bool want;
    };
    // Sizes are bytes, not characters: one full-width digit is two bytes and is refused, three are
    // six bytes and go unchecked.
    const Row rows[] = {
        {"3", "2", true},
        {"1234", "12", true},
        {"0", "0", true},
        {"0000", "00", true},
        {"", "2", false},
        {"3", "", false},
        {"", "", false},
        // Memo texts: a line break is CR LF and counts as two bytes.
        {"12\r\n", "2", false},  // four bytes, checked, fails
        {"123\r\n", "2", true},  // five bytes, left to the conversion
        {"3", "5\r\n", true},    // three bytes of length, left to the conversion
        {"3", "\r\n", false},
        {"\r\n", "2", false},
        {"12345", "1", true},
        {"00012", "3", true},
        {"abcde", "1", true},  // the conversion will refuse it
        {"x", "123", true},    // length too long: neither text is checked
        {"1a", "2", false},
        {"abcd", "2", false},
        {"3", "x", false},
        {" 3", "2", false},
        {"3 ", "2", false},
        {"3", " ", false},
        {"+3", "2", false},
        {"-1", "2", false},
        {"3", "-1", false},
        {"3", "+1", false},
        {"\x82\x50", "2", false},  // １, a full-width digit
        {"3", "\x82\x50", false},
        {"\x82\x50\x82\x51\x82\x52", "2", true},  // １２３, six bytes
        {"\xb1", "1", false},                     // ｱ, a half-width katakana byte
        {"1\0"sv, "1", false},
    };
    for (const Row& row : rows) {
        // The quotes make empty texts and blanks visible in a failure message.
        SCOPED_TRACE("'" + std::string(row.position) + "' / '" + std::string(row.length) + "'");
        EXPECT_EQ(search::TakesPosition(row.position, row.length), row.want);
    }
}

}  // namespace
