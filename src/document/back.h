#pragma once
#include <cstdint>

namespace document {

// Where BACK seeks: 1.5 line sizes before the current line's start, in double precision,
// truncated toward zero. There is no line index; the read after the seek finds the next line
// start, which is the previous line when lines are of equal length.
std::int64_t BackTarget(std::int64_t lineStart, std::int64_t lineBytes);

}  // namespace document
