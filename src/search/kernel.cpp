#include "search/kernel.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#define KELVAD_X86 1
#include <immintrin.h>
#endif

namespace search {

namespace {

// Commonness by byte value. Blanks, digits, the lead bytes of kana and of the common kanji, and
// the ideographic space's trail byte '@' fill fixed-width CP932 records; control bytes and the
// unassigned lead bytes almost never occur.
constexpr std::array<unsigned char, 256> kCommonness = {
    1,  0,  0,  0,  0,  0,  0,  0,  0,  8,  14, 0,  0,  10, 0,  0,   // 00
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 10
    15, 6,  6,  8,  5,  6,  6,  6,  7,  7,  7,  7,  9,  11, 11, 9,   // 20
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 9,  6,  5,  6,  5,  5,   // 30
    14, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 40
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 9,  10, 9,  9,  9,   // 50
    8,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // 60
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 8,  8,  8,  8,  0,   // 70
    9,  15, 15, 15, 8,  5,  5,  6,  13, 13, 13, 13, 13, 13, 13, 13,  // 80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 90
    9,  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // A0
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // B0
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // C0
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,  // D0
    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 9,  9,  9,  9,  9,   // E0
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  9,  9,  9,  0,  0,  0,   // F0
};

// The two probe bytes: `low` at some position t, `high` at t + distance.
struct Pair {
    char low, high;
    std::size_t distance;
};

// What a block's candidates are checked against: the text, and where the pair lies in it.
struct Needle {
    std::string_view text;
    std::size_t low;   // offset of the pair's first byte in the text
    std::size_t size;  // bytes of data
};

// Of the candidates in the block at t (bit j for position t + j, where the pair's first byte
// would lie), the start of the first true occurrence, counting the block's LFs before it into
// `lfs`; npos, counting all of them, when there is none. Inlined into each implementation, so
// that the bit counts compile to its instructions.
[[gnu::always_inline]] inline std::size_t FirstInBlock(const char* p, std::size_t t,
                                                       std::uint64_t candidates,
                                                       std::uint64_t lineEnds, const Needle& needle,
                                                       std::int64_t& lfs)
{
    const std::size_t m = needle.text.size();
    for (; candidates; candidates &= candidates - 1) {
        const auto bit = unsigned(__builtin_ctzll(candidates));
        const std::size_t start = t + bit - needle.low;
        if (start + m <= needle.size && base::SameBytes(p + start, needle.text.data(), m)) {
            lfs += __builtin_popcountll(lineEnds & ((std::uint64_t{1} << bit) - 1));
            return start;
        }
    }
    lfs += __builtin_popcountll(lineEnds);
    return std::string_view::npos;
}

// One implementation of the pass. Hot: from position i, in steps of 64 while below `end`,
// adds the LFs of each block until one holds a candidate (a position where both probe bytes
// agree); returns that block's start, or the first one at or past `end`. Block: FirstInBlock
// for the block at i.
struct Ops {
    std::size_t (*hot)(const char* p, std::size_t i, std::size_t end, const Pair& pair,
                       std::int64_t& lfs);
    std::size_t (*block)(const char* p, std::size_t i, const Pair& pair, const Needle& needle,
                         std::int64_t& lfs);
    std::int64_t (*count)(const char* p, std::size_t n);
    std::uint64_t (*lineEnds)(const char* p);  // bit j: p[j] is LF
};

std::size_t HotScalar(const char* p, std::size_t i, std::size_t end, const Pair& pair,
                      std::int64_t& lfs)
{
    for (; i < end; i += 64) {
        std::int64_t blockLfs = 0;
        for (std::size_t j = i; j < i + 64; ++j) {
            if (p[j] == pair.low && p[j + pair.distance] == pair.high)
                return i;
            blockLfs += p[j] == '\n';
        }
        lfs += blockLfs;
    }
    return i;
}

std::size_t BlockScalar(const char* p, std::size_t i, const Pair& pair, const Needle& needle,
                        std::int64_t& lfs)
{
    std::uint64_t candidates = 0, lineEnds = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        if (p[i + j] == pair.low && p[i + j + pair.distance] == pair.high)
            candidates |= std::uint64_t{1} << j;
        if (p[i + j] == '\n')
            lineEnds |= std::uint64_t{1} << j;
    }
    return FirstInBlock(p, i, candidates, lineEnds, needle, lfs);
}

std::int64_t CountScalar(const char* p, std::size_t n)
{
    std::int64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

std::uint64_t LineEndsScalar(const char* p)
{
    std::uint64_t ends = 0;
    for (std::size_t j = 0; j < 64; ++j)
        ends |= std::uint64_t{p[j] == '\n'} << j;
    return ends;
}

constexpr Ops kScalar{HotScalar, BlockScalar, CountScalar, LineEndsScalar};

#ifdef KELVAD_X86

// Byte lanes count LFs by subtracting the compare's -1; a lane holds at most 255.
constexpr std::size_t kMaxBlocksPerSum = 255;

std::int64_t SumLanes(__m128i counters)
{
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}

std::size_t HotSse2(const char* p, std::size_t i, std::size_t end, const Pair& pair,
                    std::int64_t& lfs)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i b1 = _mm_set1_epi8(pair.low);
    const __m128i b2 = _mm_set1_epi8(pair.high);
    const char* q = p + pair.distance;
    auto load = [](const char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    while (i < end) {
        const std::size_t stop = std::min(end, i + 64 * kMaxBlocksPerSum);
        __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
        for (; i < stop; i += 64) {
            const __m128i x0 = load(p + i), x1 = load(p + i + 16);
            const __m128i x2 = load(p + i + 32), x3 = load(p + i + 48);
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(x0, b1), _mm_cmpeq_epi8(load(q + i), b2)),
                    _mm_and_si128(_mm_cmpeq_epi8(x1, b1), _mm_cmpeq_epi8(load(q + i + 16), b2))),
                _mm_or_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(x2, b1), _mm_cmpeq_epi8(load(q + i + 32), b2)),
                    _mm_and_si128(_mm_cmpeq_epi8(x3, b1), _mm_cmpeq_epi8(load(q + i + 48), b2))));
            if (__builtin_expect(_mm_movemask_epi8(hit) != 0, 0))
                break;
            c0 = _mm_sub_epi8(c0, _mm_cmpeq_epi8(x0, lf));
            c1 = _mm_sub_epi8(c1, _mm_cmpeq_epi8(x1, lf));
            c2 = _mm_sub_epi8(c2, _mm_cmpeq_epi8(x2, lf));
            c3 = _mm_sub_epi8(c3, _mm_cmpeq_epi8(x3, lf));
        }
        lfs += SumLanes(c0) + SumLanes(c1) + SumLanes(c2) + SumLanes(c3);
        if (i < stop)
            return i;
    }
    return i;
}

std::size_t BlockSse2(const char* p, std::size_t i, const Pair& pair, const Needle& needle,
                      std::int64_t& lfs)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i b1 = _mm_set1_epi8(pair.low);
    const __m128i b2 = _mm_set1_epi8(pair.high);
    auto load = [](const char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    std::uint64_t candidates = 0, lineEnds = 0;
    for (int k = 0; k < 4; ++k) {
        const char* at = p + i + 16 * k;
        const __m128i x = load(at);
        const auto hit = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(x, b1), _mm_cmpeq_epi8(load(at + pair.distance), b2))));
        const auto ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)));
        candidates |= std::uint64_t{hit} << (16 * k);
        lineEnds |= std::uint64_t{ends} << (16 * k);
    }
    return FirstInBlock(p, i, candidates, lineEnds, needle, lfs);
}

std::int64_t CountSse2(const char* p, std::size_t n)
{
    const __m128i lf = _mm_set1_epi8('\n');
    auto load = [](const char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    std::int64_t count = 0;
    std::size_t i = 0;
    while (i + 64 <= n) {
        const std::size_t stop = std::min(n - 63, i + 64 * kMaxBlocksPerSum);
        __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
        for (; i < stop; i += 64) {
            c0 = _mm_sub_epi8(c0, _mm_cmpeq_epi8(load(p + i), lf));
            c1 = _mm_sub_epi8(c1, _mm_cmpeq_epi8(load(p + i + 16), lf));
            c2 = _mm_sub_epi8(c2, _mm_cmpeq_epi8(load(p + i + 32), lf));
            c3 = _mm_sub_epi8(c3, _mm_cmpeq_epi8(load(p + i + 48), lf));
        }
        count += SumLanes(c0) + SumLanes(c1) + SumLanes(c2) + SumLanes(c3);
    }
    return count + CountScalar(p + i, n - i);
}

std::uint64_t LineEndsSse2(const char* p)
{
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t ends = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        ends |= std::uint64_t{unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf)))} << (16 * k);
    }
    return ends;
}

constexpr Ops kSse2{HotSse2, BlockSse2, CountSse2, LineEndsSse2};

// Every processor with AVX2 counts bits and trailing zeros in one instruction as well.
#define KELVAD_AVX2 __attribute__((target("avx2,popcnt,bmi")))

KELVAD_AVX2 inline __m256i Load256(const char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

KELVAD_AVX2 std::int64_t SumLanes256(__m256i counters)
{
    const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half));
}

KELVAD_AVX2 std::size_t HotAvx2(const char* p, std::size_t i, std::size_t end, const Pair& pair,
                                std::int64_t& lfs)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i b1 = _mm256_set1_epi8(pair.low);
    const __m256i b2 = _mm256_set1_epi8(pair.high);
    const char* q = p + pair.distance;
    while (i < end) {
        const std::size_t stop = std::min(end, i + 64 * kMaxBlocksPerSum);
        __m256i c0 = _mm256_setzero_si256(), c1 = c0;
        for (; i < stop; i += 64) {
            _mm_prefetch(p + i + 1024, _MM_HINT_T0);
            const __m256i x0 = Load256(p + i), x1 = Load256(p + i + 32);
            const __m256i hit = _mm256_or_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(x0, b1), _mm256_cmpeq_epi8(Load256(q + i), b2)),
                _mm256_and_si256(_mm256_cmpeq_epi8(x1, b1),
                                 _mm256_cmpeq_epi8(Load256(q + i + 32), b2)));
            if (__builtin_expect(!_mm256_testz_si256(hit, hit), 0))
                break;
            c0 = _mm256_sub_epi8(c0, _mm256_cmpeq_epi8(x0, lf));
            c1 = _mm256_sub_epi8(c1, _mm256_cmpeq_epi8(x1, lf));
        }
        lfs += SumLanes256(c0) + SumLanes256(c1);
        if (i < stop)
            return i;
    }
    return i;
}

KELVAD_AVX2 std::size_t BlockAvx2(const char* p, std::size_t i, const Pair& pair,
                                  const Needle& needle, std::int64_t& lfs)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i b1 = _mm256_set1_epi8(pair.low);
    const __m256i b2 = _mm256_set1_epi8(pair.high);
    std::uint64_t candidates = 0, lineEnds = 0;
    for (int k = 0; k < 2; ++k) {
        const char* at = p + i + 32 * k;
        const __m256i x = Load256(at);
        const auto hit = unsigned(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(x, b1), _mm256_cmpeq_epi8(Load256(at + pair.distance), b2))));
        const auto ends = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf)));
        candidates |= std::uint64_t{hit} << (32 * k);
        lineEnds |= std::uint64_t{ends} << (32 * k);
    }
    return FirstInBlock(p, i, candidates, lineEnds, needle, lfs);
}

KELVAD_AVX2 std::int64_t CountAvx2(const char* p, std::size_t n)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    std::int64_t count = 0;
    std::size_t i = 0;
    while (i + 128 <= n) {
        const std::size_t stop = std::min(n - 127, i + 128 * kMaxBlocksPerSum);
        __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0, c3 = c0;
        for (; i < stop; i += 128) {
            c0 = _mm256_sub_epi8(c0, _mm256_cmpeq_epi8(Load256(p + i), lf));
            c1 = _mm256_sub_epi8(c1, _mm256_cmpeq_epi8(Load256(p + i + 32), lf));
            c2 = _mm256_sub_epi8(c2, _mm256_cmpeq_epi8(Load256(p + i + 64), lf));
            c3 = _mm256_sub_epi8(c3, _mm256_cmpeq_epi8(Load256(p + i + 96), lf));
        }
        count += SumLanes256(c0) + SumLanes256(c1) + SumLanes256(c2) + SumLanes256(c3);
    }
    return count + CountSse2(p + i, n - i);
}

KELVAD_AVX2 std::uint64_t LineEndsAvx2(const char* p)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const auto low = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(p), lf)));
    const auto high = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load256(p + 32), lf)));
    return std::uint64_t{low} | std::uint64_t{high} << 32;
}

constexpr Ops kAvx2{HotAvx2, BlockAvx2, CountAvx2, LineEndsAvx2};

// AVX-512BW compares give masks straight away: a 64-byte block is one vector, its LFs one
// popcount, with no byte counters to empty.
#define KELVAD_AVX512 __attribute__((target("avx512f,avx512bw,avx2,popcnt,bmi")))

KELVAD_AVX512 inline __m512i Load512(const char* at)
{
    return _mm512_loadu_si512(static_cast<const void*>(at));
}

KELVAD_AVX512 std::size_t HotAvx512(const char* p, std::size_t i, std::size_t end, const Pair& pair,
                                    std::int64_t& lfs)
{
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i b1 = _mm512_set1_epi8(pair.low);
    const __m512i b2 = _mm512_set1_epi8(pair.high);
    const char* q = p + pair.distance;
    std::int64_t count = 0;
    // Two blocks a step, one branch for both: the loop runs at the loads' pace.
    for (; i + 64 < end; i += 128) {
        // Every line of the step, as the 64-byte loops fetch theirs.
        _mm_prefetch(p + i + 1024, _MM_HINT_T0);
        _mm_prefetch(p + i + 1024 + 64, _MM_HINT_T0);
        const __m512i x0 = Load512(p + i), x1 = Load512(p + i + 64);
        const __mmask64 hit0 =
            _mm512_cmpeq_epi8_mask(x0, b1) & _mm512_cmpeq_epi8_mask(Load512(q + i), b2);
        const __mmask64 hit1 =
            _mm512_cmpeq_epi8_mask(x1, b1) & _mm512_cmpeq_epi8_mask(Load512(q + i + 64), b2);
        const std::uint64_t ends0 = _mm512_cmpeq_epi8_mask(x0, lf);
        if (__builtin_expect((hit0 | hit1) != 0, 0)) {
            if (hit0 == 0) {
                count += __builtin_popcountll(ends0);
                i += 64;
            }
            lfs += count;
            return i;
        }
        count += __builtin_popcountll(ends0) + __builtin_popcountll(_mm512_cmpeq_epi8_mask(x1, lf));
    }
    for (; i < end; i += 64) {
        const __m512i x = Load512(p + i);
        if (_mm512_cmpeq_epi8_mask(x, b1) & _mm512_cmpeq_epi8_mask(Load512(q + i), b2))
            break;
        count += __builtin_popcountll(_mm512_cmpeq_epi8_mask(x, lf));
    }
    lfs += count;
    return i;
}

KELVAD_AVX512 std::size_t BlockAvx512(const char* p, std::size_t i, const Pair& pair,
                                      const Needle& needle, std::int64_t& lfs)
{
    const __m512i x = Load512(p + i);
    const std::uint64_t candidates =
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(pair.low)) &
        _mm512_cmpeq_epi8_mask(Load512(p + i + pair.distance), _mm512_set1_epi8(pair.high));
    const std::uint64_t lineEnds = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    return FirstInBlock(p, i, candidates, lineEnds, needle, lfs);
}

KELVAD_AVX512 std::int64_t CountAvx512(const char* p, std::size_t n)
{
    const __m512i lf = _mm512_set1_epi8('\n');
    std::int64_t count = 0;
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128)
        count += __builtin_popcountll(_mm512_cmpeq_epi8_mask(Load512(p + i), lf)) +
                 __builtin_popcountll(_mm512_cmpeq_epi8_mask(Load512(p + i + 64), lf));
    return count + CountSse2(p + i, n - i);
}

KELVAD_AVX512 std::uint64_t LineEndsAvx512(const char* p)
{
    return _mm512_cmpeq_epi8_mask(Load512(p), _mm512_set1_epi8('\n'));
}

constexpr Ops kAvx512{HotAvx512, BlockAvx512, CountAvx512, LineEndsAvx512};

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif  // KELVAD_X86

const Ops& OpsFor(Kernel kernel)
{
    switch (Resolve(kernel)) {
#ifdef KELVAD_X86
    case Kernel::Avx512: return kAvx512;
    case Kernel::Avx2: return kAvx2;
    case Kernel::Sse2: return kSse2;
#endif
    default: return kScalar;
    }
}

}  // namespace

Kernel Resolve(Kernel kernel)
{
#ifdef KELVAD_X86
    // AVX-512BW passes a buffer in L2 faster, but a whole scan no faster than AVX2, and one
    // worker reading mapped pages slower and less evenly: it runs only when asked for.
    if (kernel == Kernel::Avx512 && HasAvx512())
        return Kernel::Avx512;
    if ((kernel == Kernel::Best || kernel == Kernel::Avx2 || kernel == Kernel::Avx512) && HasAvx2())
        return Kernel::Avx2;
    if (kernel != Kernel::Scalar)
        return Kernel::Sse2;
#endif
    (void)kernel;
    return Kernel::Scalar;
}

int ByteCommonness(unsigned char byte)
{
    return kCommonness[byte];
}

Probe MakeProbe(std::string_view text)
{
    // The rarest byte, then the rarest other one, the farthest from it on a tie: bytes far
    // apart agree by chance less often than neighbours. Linear, since a text can be as long as
    // the edit holds.
    auto commonness = [&](std::size_t i) {
        return kCommonness[static_cast<unsigned char>(text[i])];
    };
    Probe probe{text, 0, 0};
    for (std::size_t i = 1; i < text.size(); ++i)
        if (commonness(i) < commonness(probe.first))
            probe.first = i;
    bool found = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == probe.first)
            continue;
        const auto distance = [&](std::size_t at) {
            return at > probe.first ? at - probe.first : probe.first - at;
        };
        if (!found || commonness(i) < commonness(probe.second) ||
            (commonness(i) == commonness(probe.second) && distance(i) > distance(probe.second))) {
            probe.second = i;
            found = true;
        }
    }
    if (!found)
        probe.second = probe.first;
    return probe;
}

std::size_t NextOccurrence(const char* data, std::size_t from, std::size_t limit, std::size_t size,
                           const Probe& probe, Kernel kernel, std::int64_t& lineEnds)
{
    const Ops& ops = OpsFor(kernel);
    const std::string_view text = probe.text;
    const std::size_t m = text.size();
    // The pass runs over t = start + low, where the earlier probe byte lies: that one load
    // serves the LF count as well.
    const std::size_t low = std::min(probe.first, probe.second);
    const std::size_t high = std::max(probe.first, probe.second);
    const Pair pair{text[low], text[high], high - low};
    auto occursAt = [&](std::size_t start) {
        return start + m <= size && data[start + low] == pair.low &&
               data[start + high] == pair.high && base::SameBytes(data + start, text.data(), m);
    };
    if (from + low >= limit) {
        for (std::size_t start = from; start < limit; ++start) {
            if (occursAt(start))
                return start;
            lineEnds += data[start] == '\n';
        }
        return std::string_view::npos;
    }
    // LFs in [from, t) are counted; at an occurrence those of [start, t) are the text's own.
    std::int64_t lfs = CountScalar(data + from, low);
    auto found = [&](std::size_t start) {
        lineEnds += lfs - CountScalar(text.data(), low);
        return start;
    };
    const std::size_t end = std::min(limit + low, size);  // t of the last start, plus one
    std::size_t t = from + low;
    // Block positions below `blocksEnd` keep both loads inside data[0, size) and every start
    // below `limit`.
    std::size_t blocksEnd = t;
    if (size >= pair.distance + 64 && limit + low >= 64)
        blocksEnd = std::max(t, std::min(size - pair.distance - 64, limit + low - 64) + 1);
    const Needle needle{text, low, size};
    while (t < blocksEnd) {
        t = ops.hot(data, t, blocksEnd, pair, lfs);
        if (t >= blocksEnd)
            break;
        if (const std::size_t start = ops.block(data, t, pair, needle, lfs);
            start != std::string_view::npos)
            return found(start);
        t += 64;
    }
    for (; t < end; ++t) {
        if (occursAt(t - low))
            return found(t - low);
        lfs += data[t] == '\n';
    }
    lineEnds += lfs - CountScalar(data + limit, end - limit);
    return std::string_view::npos;
}

std::int64_t CountLineEnds(const char* data, std::size_t size, Kernel kernel)
{
    return OpsFor(kernel).count(data, size);
}

std::size_t FindLineEnds(const char* data, std::size_t from, std::size_t to, std::size_t* ends,
                         std::size_t capacity, Kernel kernel)
{
    const Ops& ops = OpsFor(kernel);
    std::size_t count = 0;
    std::size_t i = from;
    for (; i + 64 <= to; i += 64) {
        // A block is taken only when all its LFs fit, so that the next call starts after it.
        if (count + 64 > capacity)
            return count;
        for (std::uint64_t mask = ops.lineEnds(data + i); mask; mask &= mask - 1)
            ends[count++] = i + unsigned(__builtin_ctzll(mask));
    }
    for (; i < to && count < capacity; ++i)
        if (data[i] == '\n')
            ends[count++] = i;
    return count;
}

}  // namespace search
