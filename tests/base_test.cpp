// Byte strings with 1-based positions, and the strict decimal conversion.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace {

using namespace std::literals;

// Starts are 1-based. A start below 1 or past the last byte, or a count of zero or less, gives an
// empty view, and a count running past the end is clipped: {3, 10} on five bytes leaves "CDE".
TEST(Substring, CutsInsideTheTextOnly)
{
    struct Row {
        std::int64_t start, count;
        std::string_view want;
    };
    constexpr std::int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    const std::string_view text = "ABCDE";
    // The kMax and kMin rows catch arithmetic that adds start and count before clipping. With
    // {kMax, kMax} that sum overflows a signed 64-bit integer, which is undefined behaviour in
    // C++.
    const Row rows[] = {
        {1, 3, "ABC"},      {3, 10, "CDE"},   {5, 1, "E"},      {1, 5, "ABCDE"}, {6, 1, ""},
        {100, 2, ""},       {0, 2, ""},       {-1, 3, ""},      {2, 0, ""},      {2, -1, ""},
        {1, kMax, "ABCDE"}, {kMax, kMax, ""}, {kMin, kMax, ""}, {3, kMin, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.start) + ", " + std::to_string(row.count));
        const std::string_view got = base::Substring(text, row.start, row.count);
        EXPECT_EQ(got, row.want);
        if (!got.empty()) {
            // Equal contents alone would also pass for a copy. Start 3 has to point at text.data()
            // + 2. Empty results are left out because their pointer carries no meaning here.
            EXPECT_EQ(got.data(), text.data() + (row.start - 1)) << "must be a view into the text";
        }
    }
    EXPECT_EQ(base::Substring("", 1, 1), "");
    // A field may split a double-byte character: あい is 82 A0 82 A2.
    EXPECT_EQ(base::Substring("\x82\xa0\x82\xa2", 2, 2), "\xa0\x82");
    // The s suffix keeps the NUL and the byte after it; a plain literal turned into a string_view
    // would stop at "a".
    EXPECT_EQ(base::Substring("a\0b"s, 2, 2), "\0b"s);
}

// Positions are 1-based, so 0 is free to mean "not found". An empty needle also gives 0, unlike
// std::string_view::find, which finds it at the start.
TEST(Find, FirstOccurrenceAtAnyByte)
{
    struct Row {
        std::string_view text, needle;
        std::int64_t want;
    };
    const Row rows[] = {
        {"ABCABC", "BC", 2},
        {"ABC", "ABC", 1},
        {"xyzC", "C", 4},
        {"ABC", "", 0},
        {"", "", 0},
        {"", "A", 0},
        {"AB", "ABC", 0},
        {"abc", "ABC", 0},
        {"a\0b"sv, "b", 3},
        {"a\0b"sv, "\0"sv, 2},
        {"\x83\x41", "A", 2},                 // ア is 83 41: its second byte is 'A'
        {"\x82\xa0\x82\xa2", "\xa0\x82", 2},  // across two characters of あい
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " / " + std::string(row.needle));
        EXPECT_EQ(base::Find(row.text, row.needle), row.want);
    }
}

TEST(ToInt, AcceptsSignedDecimalsInRange)
{
    struct Row {
        std::string_view text;
        std::int32_t want;
    };
    // The range applies to the value and not to the number of digits, so long runs of leading
    // zeros pass. INT32_MIN has a magnitude one larger than INT32_MAX, so the sign has to count in
    // the range check.
    const Row rows[] = {
        {"0", 0},
        {"-0", 0},
        {"7", 7},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"+2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"000000000000000000000000012", 12},
        {"-00000000000000000000002147483648", INT32_MIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(base::ToInt(row.text), row.want);
    }
}

TEST(ToInt, RejectsEverythingElse)
{
    // 4294967296 is 2^32 and would wrap to 0 in 32 bits, so a range check made after wrapping
    // would miss it.
    const std::string_view rows[] = {
        "",
        "+",
        "-",
        " ",
        " 1",
        "1 ",
        "1\r\n",
        "\r\n",
        "1\n",
        "+-1",
        "--1",
        "1+",
        "1.0",
        "1e3",
        "0x10",
        "$10",
        "2147483648",
        "+2147483648",
        "-2147483649",
        "4294967296",
        "99999999999999999999999999999",
        "-99999999999999999999999999999",
        "\x82\x4f",      // ０, a full-width digit
        "1\x82\x50",     // 1１
        "\xef\xbc\x91",  // １ in UTF-8
        "1\0"sv,
    };
    for (const std::string_view text : rows) {
        SCOPED_TRACE(std::string(text));
        try {
            base::ToInt(text);
            ADD_FAILURE() << "converted";
        } catch (const base::ConversionError& e) {
            // The exception carries the whole refused text, including blanks, line ends and a NUL.
            // An exception of another type is not caught here and fails the test.
            EXPECT_EQ(e.Text(), text);
        }
    }
}

TEST(IsDigit, OnlyTheTenAsciiDigits)
{
    // The counter is an int because a char could not reach 256 and the loop would not end. Where
    // char is signed, bytes from 128 up arrive as negative values and still must not count as
    // digits.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(base::IsDigit(c), b >= '0' && b <= '9') << "byte " << b;
    }
}

TEST(IntToStr, DecimalWithoutLeadingZeros)
{
    EXPECT_EQ(base::IntToStr(0), "0");
    EXPECT_EQ(base::IntToStr(-1), "-1");
    // This is 2^32 + 50, which would print as "50" if cut to 32 bits. INT64_MIN below has no
    // positive counterpart, so negating it first would overflow.
    EXPECT_EQ(base::IntToStr(4294967346), "4294967346");
    EXPECT_EQ(base::IntToStr(INT64_MIN), "-9223372036854775808");
}

}  // namespace
