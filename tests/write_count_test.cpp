// The write count of an export: "+" alone, or "+" and ASCII digits.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "export/write_count.h"

namespace {

using namespace std::literals;
using exporting::WriteCountKind;

// Runs ParseWriteCount over a table of texts and compares the kind and the digits it returns with
// each row's. KindName turns a kind into its enumerator's name, so that a mismatch prints as
// words.
const char* KindName(WriteCountKind kind)
{
    switch (kind) {
    case WriteCountKind::Empty: return "Empty";
    case WriteCountKind::Invalid: return "Invalid";
    case WriteCountKind::All: return "All";
    case WriteCountKind::Limit: return "Limit";
    }
    // Reached only by a value outside the four enumerators. "?" equals no expected name, so such a
    // kind fails its row.
    return "?";
}

TEST(ParseWriteCount, PlusAndDigitsOnly)
{
    struct Row {
        std::string_view text;
        WriteCountKind kind;
        std::string digits;
    };
    using enum WriteCountKind;
    // The full-width plus stands apart from its 3 because a hex escape would take the digit into
    // itself. The last row needs the sv suffix: a view of a plain literal would stop at the NUL
    // and test "+3".
    const Row rows[] = {
        {"", Empty, ""},
        {"+", All, ""},
        {"+5", Limit, "5"},
        {"+007", Limit, "007"},
        {"+0", Limit, "0"},  // below 1: the caller refuses it
        {"+000", Limit, "000"},
        {"+99999999999", Limit, "99999999999"},  // the caller's conversion refuses it
        {"5", Invalid, ""},
        {"0", Invalid, ""},
        {"3+", Invalid, ""},
        {"++3", Invalid, ""},
        {"+3+", Invalid, ""},
        {"++", Invalid, ""},
        {"+ 3", Invalid, ""},
        {" +3", Invalid, ""},
        {"+3 ", Invalid, ""},
        {"+ ", Invalid, ""},
        {"-3", Invalid, ""},
        {"+-3", Invalid, ""},
        {"+\x82\x53", Invalid, ""},  // +４, a full-width digit
        {"\x81\x7b"
         "3",
         Invalid, ""},  // ＋3, a full-width plus
        {"+3\r\n", Invalid, ""},
        {"+\r\n", Invalid, ""},
        {"+3\n", Invalid, ""},
        {"\r\n", Invalid, ""},
        {"+3\0"sv, Invalid, ""},
    };
    for (const Row& row : rows) {
        // The quotes make blanks at either end of the text visible in a failure.
        SCOPED_TRACE("'" + std::string(row.text) + "'");
        const exporting::WriteCount got = exporting::ParseWriteCount(row.text);
        EXPECT_STREQ(KindName(got.kind), KindName(row.kind));
        EXPECT_EQ(got.digits, row.digits);
    }
}

}  // namespace
