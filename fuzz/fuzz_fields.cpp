// The join order and the display record against direct models: the join order as the plain
// double loop over ranks and fields, converting every rank text once per rank; each field as a
// slice taken byte by byte; the record built with the TAB rule written out.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "base/bytes.h"
#include "fields/fields.h"

namespace {

using fields::JoinOrder;
using fields::kFieldCount;

[[noreturn]] void Mismatch(const std::string& what)
{
    std::fprintf(stderr, "fuzz_fields mismatch: %s\n", what.c_str());
    std::abort();
}

// The narrow range of the first three cases makes repeated ranks likely, along with ranks that fit
// no entry, such as -1 and 0.
std::string RankText(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
    case 1:
    case 2: return std::to_string(in.ConsumeIntegralInRange(-1, 13));
    case 3: return std::to_string(in.ConsumeIntegral<std::int64_t>());
    case 4: return "";
    // A number followed by spaces shows whether the conversion judges the whole text or just its
    // leading digits.
    case 5: return "1" + std::string(in.ConsumeIntegralInRange<std::size_t>(1, 3), ' ');
    default: return in.ConsumeRandomLengthString(12);
    }
}

// Used for lengths as well as positions. Half of the cases fall within two of the line's size,
// where slices begin to be cut short or come out empty.
std::int32_t Position(FuzzedDataProvider& in, std::int32_t lineSize)
{
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return in.ConsumeIntegral<std::int32_t>();
    case 1: return in.ConsumeBool() ? INT32_MAX : INT32_MIN;
    case 2: return in.ConsumeIntegralInRange(-2, 2);
    default: return in.ConsumeIntegralInRange(lineSize - 2, lineSize + 2);
    }
}

// The result of the loop as the rules state it, or the text whose conversion failed.
struct JoinResult {
    JoinOrder order;
    std::optional<std::string> badText;
};

// Entry rank - 1 receives the number of the field whose text equals that rank, counted from 1; a
// rank nobody names keeps the entry passed in. When two fields share a rank the later one
// overwrites the earlier: "1" and "1" in the first two texts leave 2 in the first entry.
JoinResult ModelJoinOrder(const std::array<std::string, kFieldCount>& texts, JoinOrder order)
{
    for (std::int32_t rank = 1; rank <= kFieldCount; ++rank) {
        for (std::int32_t field = 1; field <= kFieldCount; ++field) {
            std::int32_t value;
            try {
                value = base::ToInt(texts[std::size_t(field - 1)]);
            } catch (const base::ConversionError&) {
                // Every text is converted during the first rank, so a bad one ends the loop there,
                // after the fields before it have had their effect. With "1" and then "x", the
                // result holds field 1 in the first entry and "x" as the bad text.
                return {order, texts[std::size_t(field - 1)]};
            }
            if (value == rank)
                order[std::size_t(rank - 1)] = field;
        }
    }
    return {order, std::nullopt};
}

// Position 3 and length 4 in "abcde" give "cde": the slice ends with the line. The 64-bit
// parameters keep the arithmetic exact for any 32-bit input.
std::string ModelField(std::string_view line, std::int64_t position, std::int64_t length)
{
    std::string field;
    if (position < 1 || length < 1)
        return field;
    for (std::int64_t i = position - 1; i < static_cast<std::int64_t>(line.size()); ++i) {
        if (static_cast<std::int64_t>(field.size()) == length)
            break;
        field.push_back(line[std::size_t(i)]);
    }
    return field;
}

std::string ModelRecord(const JoinOrder& order, std::string_view line,
                        const std::array<std::int32_t, kFieldCount>& positions,
                        const std::array<std::int32_t, kFieldCount>& lengths)
{
    std::string record;
    for (std::int32_t field : order) {
        // A zero ends the record instead of being passed over, so the order 2, 0, 1 shows field 2
        // alone.
        if (field == 0)
            break;
        const std::string value =
            ModelField(line, positions[std::size_t(field - 1)], lengths[std::size_t(field - 1)]);
        // The TAB depends on the record so far, not on the field's place. Leading empty values
        // therefore leave no TAB, while later ones do: the values "", "a", "", "b" give "a", TAB,
        // TAB, "b".
        if (!record.empty())
            record += '\t';
        record += value;
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);

    std::array<std::string, kFieldCount> rankTexts;
    for (std::string& text : rankTexts)
        text = RankText(in);
    const JoinResult expected = ModelJoinOrder(rankTexts, JoinOrder{});
    // Starts zeroed like the model's order, so entries that neither side writes compare equal.
    JoinOrder order{};
    std::optional<std::string> badText;
    try {
        fields::BuildJoinOrder(rankTexts, order);
    } catch (const base::ConversionError& error) {
        badText = error.Text();
    }
    if (badText != expected.badText)
        Mismatch("BuildJoinOrder conversion error: model '" + expected.badText.value_or("none") +
                 "', built '" + badText.value_or("none") + "'");
    // Compared after a failed conversion too, so the entries written before the error must also
    // agree.
    if (order != expected.order)
        Mismatch("BuildJoinOrder entries differ from the double loop");

    std::array<std::int32_t, kFieldCount> positions{};
    std::array<std::int32_t, kFieldCount> lengths{};
    const std::string lineText = in.ConsumeRandomLengthString(kFieldCount * 300);
    // The line is drawn before the positions and lengths because its size steers them.
    const auto lineSize = static_cast<std::int32_t>(lineText.size());
    for (int k = 0; k < kFieldCount; ++k) {
        positions[std::size_t(k)] = Position(in, lineSize);
        lengths[std::size_t(k)] = Position(in, lineSize);
    }
    // Some orders the rank texts cannot give: repeats and fields after a gap.
    if (in.ConsumeBool())
        for (std::int32_t& entry : order)
            entry = in.ConsumeIntegralInRange(0, kFieldCount);

    // The line alone in an allocation of its exact size, so ASan sees any read past it.
    const std::unique_ptr<char[]> bytes(new char[lineText.size()]);
    std::copy(lineText.begin(), lineText.end(), bytes.get());
    const std::string_view line(bytes.get(), lineText.size());

    // The callback takes field numbers from 1 and must not be asked for 0, which would turn into a
    // huge index.
    const std::string record = fields::DisplayRecord(order, [&](std::int32_t field) {
        const std::string_view value = base::Substring(line, positions[std::size_t(field - 1)],
                                                       lengths[std::size_t(field - 1)]);
        // Comparing the record alone would miss a view of equal bytes stored elsewhere, so the
        // addresses are checked here. An empty view is exempt, since it has no bytes to place.
        if (!value.empty() &&
            (value.data() < line.data() || value.data() + value.size() > line.data() + line.size()))
            Mismatch("Substring points outside the line");
        return value;
    });
    if (record != ModelRecord(order, line, positions, lengths))
        Mismatch("DisplayRecord differs from the naive build");
    return 0;
}
