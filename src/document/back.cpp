/*
 * Computes BACK's seek target; a start of 100 with 40-byte lines gives 40.
 */
#include "document/back.h"

namespace document {

std::int64_t BackTarget(std::int64_t lineStart, std::int64_t lineBytes)
{
    return static_cast<std::int64_t>(static_cast<double>(lineStart) -
                                     1.5 * static_cast<double>(lineBytes));
}

}  // namespace document
