#pragma once
// The join order and the two records built from the fields of a line.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fields {

inline constexpr int kFieldCount = 12;

// Entry r - 1 holds the field number (1 to 12) joined at rank r, or 0 for none.
using JoinOrder = std::array<std::int32_t, kFieldCount>;

// Fills in `joinOrder`, all 0 on entry, from the rank texts of fields No1 to No12. A rank of
// 1 to 12 puts its field at that place; when several fields share a rank the highest-numbered
// one takes it; other integers leave the field out. A text that is not an integer throws ConversionError,
// leaving the entries set so far (only rank 1 can have been set by then).
void BuildJoinOrder(const std::array<std::string, kFieldCount>& rankTexts, JoinOrder& joinOrder);

// Calls visit(fieldNumber) for each joined field in rank order, up to the first rank that no
// field holds: a gap in the ranks ends the record.
template <class Visit> void ForEachJoined(const JoinOrder& joinOrder, Visit visit)
{
    for (std::int32_t field : joinOrder) {
        if (field == 0)
            return;
        visit(field);
    }
}

// The record shown on screen: the joined fields with a TAB before each one, except while the
// record is still empty, so leading empty fields vanish with their TABs.
template <class Cut> std::string DisplayRecord(const JoinOrder& joinOrder, Cut cut)
{
    std::string record;
    ForEachJoined(joinOrder, [&](std::int32_t field) {
        const std::string_view value = cut(field);
        if (!record.empty())
            record.push_back('\t');
        record.append(value);
    });
    return record;
}

}  // namespace fields
