#include "fields/fields.h"

#include "base/bytes.h"

namespace fields {

void BuildJoinOrder(const std::array<std::string, kFieldCount>& rankTexts, JoinOrder& joinOrder)
{
    // Each text converts the same way at every rank, so converting each once, in field order
    // during rank 1, gives the same result and the same first error as converting per rank.
    std::array<std::int32_t, kFieldCount> ranks{};
    for (int k = 0; k < kFieldCount; ++k) {
        ranks[std::size_t(k)] = base::ToInt(rankTexts[std::size_t(k)]);
        if (ranks[std::size_t(k)] == 1)
            joinOrder[0] = k + 1;
    }
    for (int r = 2; r <= kFieldCount; ++r)
        for (int k = 0; k < kFieldCount; ++k)
            if (ranks[std::size_t(k)] == r)
                joinOrder[std::size_t(r - 1)] = k + 1;
}

}  // namespace fields
