#pragma once
// The inner pass of every scan: line ends counted and a search text's two probe bytes compared
// in the same pass over a buffer, 64 bytes a step. AVX2 where the processor has it, else SSE2,
// else plain C++; AVX-512BW when asked for and the processor has it. Candidates are checked outside the loop, so its vectors stay in registers.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace search {

enum class Kernel {
    Best,    // the fastest this processor runs
    Avx512,  // only when asked for
    Avx2,
    Sse2,
    Scalar,
};

// What Best stands for here; a kernel the processor or the build lacks falls back to the next.
Kernel Resolve(Kernel kernel);

// How common a byte is in CP932 fixed-width data, 0 (never seen) to 15 (blanks, digits).
int ByteCommonness(unsigned char byte);

// A non-empty search text with the offsets of its two rarest bytes, the ones compared first.
struct Probe {
    std::string_view text;  // not owned
    std::size_t first = 0;
    std::size_t second = 0;
};
Probe MakeProbe(std::string_view text);

// The first c in [from, limit) at which probe.text occurs whole inside data[0, size), or npos.
// Adds the LF bytes in [from, c) to `lineEnds`, or those in [from, limit) when there is none.
// limit <= size.
std::size_t NextOccurrence(const char* data, std::size_t from, std::size_t limit, std::size_t size,
                           const Probe& probe, Kernel kernel, std::int64_t& lineEnds);

// The LF bytes in data[0, size).
std::int64_t CountLineEnds(const char* data, std::size_t size, Kernel kernel);

// The offsets of the LF bytes in data[from, to), at most `capacity` of them, into `ends`;
// returns how many. Reads no further than `to`.
std::size_t FindLineEnds(const char* data, std::size_t from, std::size_t to, std::size_t* ends,
                         std::size_t capacity, Kernel kernel);

}  // namespace search
