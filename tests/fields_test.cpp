// The join order built from the rank texts, and the TAB-joined record it gives.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "fields/fields.h"

namespace {

using fields::JoinOrder;
using fields::kFieldCount;
using RankTexts = std::array<std::string, kFieldCount>;

// Rank texts of fields No1, No2, ... as given; the rest "0", as the edits start.
RankTexts Ranks(std::initializer_list<const char*> given)
{
    // Takes at most kFieldCount texts; nothing here checks for more, and a longer list would write
    // past the array.
    RankTexts texts;
    texts.fill("0");
    std::size_t k = 0;
    for (const char* text : given)
        texts[k++] = text;
    return texts;
}

// Join order entries for ranks 1, 2, ... as given; the rest 0.
JoinOrder Order(std::initializer_list<std::int32_t> given)
{
    // The braces set every entry to 0, which stands for a rank that no field holds.
    JoinOrder order{};
    std::size_t r = 0;
    for (std::int32_t field : given)
        order[r++] = field;
    return order;
}

// A field numbered f with rank r belongs in entry r - 1. Ranks 1, 2 and 4 on the first three
// fields thus give 1, 2, 0, 3, with the gap left at 0.
TEST(BuildJoinOrder, RanksPutFieldsInPlace)
{
    struct Row {
        const char* name;
        RankTexts ranks;
        JoinOrder want;
    };
    // Field k + 1 gets rank 12 - k: No1 has "12" and No12 has "1".
    RankTexts reversed;
    for (int k = 0; k < kFieldCount; ++k)
        reversed[std::size_t(k)] = std::to_string(kFieldCount - k);
    const Row rows[] = {
        {"all 0", Ranks({}), Order({})},
        {"in order", Ranks({"1", "2"}), Order({1, 2})},
        {"swapped", Ranks({"2", "1"}), Order({2, 1})},
        {"gap at rank 3", Ranks({"1", "2", "4"}), Order({1, 2, 0, 3})},
        {"duplicate rank: highest field wins", Ranks({"1", "0", "0", "1"}), Order({4})},
        {"three share rank 2", Ranks({"2", "2", "1", "2"}), Order({3, 4})},
        {"out of range ranks", Ranks({"13", "-1", "1", "2147483647"}), Order({3})},
        {"signs and zeros", Ranks({"+2", "001", "-0"}), Order({2, 1})},
        {"all twelve reversed", reversed, Order({12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"No12 alone", Ranks({"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}),
         Order({12})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JoinOrder order{};
        fields::BuildJoinOrder(row.ranks, order);
        EXPECT_EQ(order, row.want);
    }
}

// The expected orders follow from placing rank 1 across all the fields before rank 2 is looked at.
// With "2", "1", " 3", No1 is passed over, No2 is placed, and No3 then fails, which leaves No2
// alone in the order.
TEST(BuildJoinOrder, ConversionErrorLeavesOnlyRankOneSet)
{
    struct Row {
        const char* name;
        RankTexts ranks;
        JoinOrder want;
    };
    const Row rows[] = {
        {"first text bad", Ranks({"x", "1"}), Order({})},
        {"rank 1 before the bad text", Ranks({"1", "x", "2"}), Order({1})},
        // Rank 2 of No1 is not placed yet when No3 fails at rank 1.
        {"rank 2 before the bad text", Ranks({"2", "1", " 3"}), Order({2})},
        {"later rank 1 overwrites before the error", Ranks({"1", "1", ""}), Order({2})},
        {"bad text after every ranked field", Ranks({"1", "2", "3", "4", "1.5"}), Order({1})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared outside the EXPECT_THROW so that what was written before the exception can
        // still be compared.
        JoinOrder order{};
        EXPECT_THROW(fields::BuildJoinOrder(row.ranks, order), base::ConversionError);
        EXPECT_EQ(order, row.want);
    }
}

// The position counts from 1. Positions of 0 or beyond the line are used on purpose and must give
// an empty value.
struct Field {
    std::int64_t position, length;
};

// The expected texts show when a TAB is written: not while the record is still empty, but before
// every later field, empty or not. So empty, X, Y gives X, TAB, Y, while X, empty, Y keeps both
// TABs.
TEST(DisplayRecord, TabsBetweenJoinedFields)
{
    struct Row {
        const char* name;
        std::string line;
        std::vector<Field> fields;  // No1, No2, ...
        RankTexts ranks;
        std::string want;
    };
    // Position 9 lies past the end of the two-byte line, which makes No2 the empty field.
    const std::vector<Field> xEmptyY = {{1, 1}, {9, 1}, {2, 1}};  // X, empty, Y of "XY"
    const Row rows[] = {
        {"ABCDEFGHIJ", "ABCDEFGHIJ", {{3, 4}, {9, 5}}, Ranks({"1", "2"}), "CDEF\tIJ"},
        {"ABCDEFGHIJ swapped", "ABCDEFGHIJ", {{3, 4}, {9, 5}}, Ranks({"2", "1"}), "IJ\tCDEF"},
        {"empty, X, Y", "XY", xEmptyY, Ranks({"2", "1", "3"}), "X\tY"},
        {"X, empty, Y", "XY", xEmptyY, Ranks({"1", "2", "3"}), "X\t\tY"},
        {"X, empty", "XY", xEmptyY, Ranks({"1", "2"}), "X\t"},
        {"empty, empty, Y", "XY", {{5, 1}, {0, 3}, {2, 1}}, Ranks({"1", "2", "3"}), "Y"},
        {"all empty", "XY", {{5, 1}, {1, 0}}, Ranks({"1", "2"}), ""},
        {"empty line", "", {{1, 4}, {2, 5}}, Ranks({"1", "2"}), ""},
        {"no field joined", "ABCDEFGHIJ", {{3, 4}}, Ranks({}), ""},
        {"gap ends the record",
         "ABCDEFGHIJ",
         {{1, 1}, {2, 1}, {3, 1}},
         Ranks({"1", "2", "4"}),
         "A\tB"},
        {"duplicate rank", "ABCDEFGHIJ", {{1, 1}, {2, 1}, {3, 1}}, Ranks({"1", "1", "2"}), "B\tC"},
        // あい is 82 A0 82 A2; the field starts on the second byte of あ.
        {"split double-byte",
         "\x82\xa0\x82\xa2",
         {{2, 2}, {4, 9}},
         Ranks({"1", "2"}),
         "\xa0\x82\t\xa2"},
        {"field past the end",
         "ABCDEFGHIJ",
         {{9, 50}, {11, 1}, {1, 1}},
         Ranks({"1", "2", "3"}),
         "IJ\t\tA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JoinOrder order{};
        fields::BuildJoinOrder(row.ranks, order);
        // Records which fields the callback is asked for, and in what order.
        std::vector<int> cut;
        const std::string record = fields::DisplayRecord(order, [&](std::int32_t field) {
            cut.push_back(field);
            // Field numbers start at 1, hence the subtraction. at() throws for a field the row
            // does not define, so a needless request cannot go unnoticed.
            const Field& f = row.fields.at(std::size_t(field - 1));
            return base::Substring(row.line, f.position, f.length);
        });
        EXPECT_EQ(record, row.want);
        // Only the joined fields, up to the first gap, are cut: others may have no cells.
        std::vector<int> joined;
        // The order 1, 2, 0, 3 must cut fields 1 and 2 and never reach 3, although it has a rank.
        for (std::int32_t field : order) {
            if (field == 0)
                break;
            joined.push_back(field);
        }
        EXPECT_EQ(cut, joined);
    }
}

}  // namespace
