#include "search/scan.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "base/bytes.h"

namespace search {

namespace {

// How common a byte is in CP932 fixed-width data: digits, blanks, upper-case letters and the
// lead bytes of kana and common kanji are everywhere. Higher is more common.
int Commonness(unsigned char b)
{
    if (b == ' ' || b == '0' || b == 0x82 || b == 0x83 || b == 0x81)
        return 4;
    if (base::IsDigit(char(b)) || (b >= 0x88 && b <= 0x9F) || (b >= 0x40 && b <= 0x7E))
        return 2;
    return 1;
}

// Two positions of the needle to test first: the rarest bytes, preferring to keep them apart.
// The first pair in (i, j) order with the lowest sum, if it beats the needle's two ends: found
// in two passes, since a search text can be as long as the edit holds (tens of thousands of
// bytes) and this runs for every buffer of the file.
void PickProbes(std::string_view needle, std::size_t& first, std::size_t& second)
{
    auto commonness = [&](std::size_t i) {
        return Commonness(static_cast<unsigned char>(needle[i]));
    };
    const std::size_t last = needle.size() - 1;
    std::size_t rarest = 0;
    for (std::size_t i = 1; i <= last; ++i)
        if (commonness(i) < commonness(rarest))
            rarest = i;
    std::size_t next = rarest == 0 ? 1 : 0;
    for (std::size_t i = next + 1; i <= last; ++i)
        if (i != rarest && commonness(i) < commonness(next))
            next = i;
    first = 0;
    second = last;
    if (commonness(rarest) + commonness(next) < commonness(first) + commonness(second)) {
        first = std::min(rarest, next);
        second = std::max(rarest, next);
    }
}

}  // namespace

std::size_t FindBytes(std::string_view haystack, std::string_view needle)
{
    const std::size_t m = needle.size();
    const std::size_t n = haystack.size();
    if (m == 0 || m > n)
        return std::string_view::npos;
    const char* h = haystack.data();
    if (m == 1) {
        const void* hit = std::memchr(h, needle[0], n);
        return hit ? std::size_t(static_cast<const char*>(hit) - h) : std::string_view::npos;
    }
    std::size_t i1, i2;
    PickProbes(needle, i1, i2);
    // Compare two bytes of the needle at sixteen candidate starts at once, then check the
    // candidates whose two bytes both agree.
    const __m128i b1 = _mm_set1_epi8(needle[i1]);
    const __m128i b2 = _mm_set1_epi8(needle[i2]);
    const std::size_t last = n - m;  // last possible start
    std::size_t start = 0;
    for (; start + 16 <= last + 1; start += 16) {
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + start + i1));
        const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + start + i2));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x1, b1), _mm_cmpeq_epi8(x2, b2))));
        while (mask) {
            const std::size_t at = start + std::size_t(__builtin_ctz(mask));
            if (std::memcmp(h + at, needle.data(), m) == 0)
                return at;
            mask &= mask - 1;
        }
    }
    for (; start <= last; ++start)
        if (h[start + i1] == needle[i1] && std::memcmp(h + start, needle.data(), m) == 0)
            return start;
    return std::string_view::npos;
}

std::int64_t CountLineEnds(std::string_view bytes)
{
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    const __m128i lf = _mm_set1_epi8('\n');
    std::int64_t count = 0;
    std::size_t i = 0;
    // Byte-wise counters (each compare adds 0 or 1 by subtracting -1 or 0), summed before
    // any of them can pass 255.
    while (i + 16 <= n) {
        __m128i counters = _mm_setzero_si128();
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 255);
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(x, lf));
        }
        const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

std::string_view PositionalSlice(std::string_view raw, std::int32_t position, std::int32_t length)
{
    std::size_t textLength = raw.size();
    if (textLength > 0 && raw[textLength - 1] == '\r')
        --textLength;
    textLength = std::min(textLength, document::kLineLimit);
    if (position < 1 || length < 1 || std::size_t(position) > textLength)
        return {};
    const std::size_t start = std::size_t(position) - 1;
    std::size_t end = std::min(start + std::size_t(length), textLength);
    // Only a NUL before the slice's end can shorten it. Slices sit near the line's start, where
    // a plain loop beats a library call.
    const std::size_t nul = std::size_t(std::find(raw.data(), raw.data() + end, '\0') - raw.data());
    if (nul < end) {
        end = nul;
        if (end <= start)
            return {};
    }
    return raw.substr(start, end - start);
}

namespace {

// Lines skipped by one pass over the buffered bytes; `stop` tells whether the scan must end
// here (a line that might match, or a line the buffer does not hold whole).
struct Pass {
    std::size_t consumed = 0;
    std::int64_t lines = 0;
    bool stop = false;
};

Pass PassAnywhere(std::string_view data, std::string_view text)
{
    Pass pass;
    // A text longer than a line keeps is in no line, however long the line is in the file.
    const std::size_t hit =
        text.size() > document::kLineLimit ? std::string_view::npos : FindBytes(data, text);
    // Everything up to the line holding the first occurrence (or the whole buffer) goes.
    const std::size_t limit = hit == std::string_view::npos ? data.size() : hit;
    const void* lastLf = memrchr(data.data(), '\n', limit);
    if (lastLf) {
        pass.consumed = std::size_t(static_cast<const char*>(lastLf) - data.data()) + 1;
        pass.lines = CountLineEnds(data.substr(0, pass.consumed));
    }
    pass.stop = hit != std::string_view::npos || pass.consumed == 0;
    return pass;
}

Pass PassPositional(std::string_view data, const Condition& condition, std::string_view text)
{
    Pass pass;
    for (;;) {
        const std::string_view rest = data.substr(pass.consumed);
        const void* lf = std::memchr(rest.data(), '\n', rest.size());
        if (!lf) {
            pass.stop = pass.consumed == 0;
            return pass;
        }
        const std::size_t length = std::size_t(static_cast<const char*>(lf) - rest.data());
        const std::string_view slice =
            PositionalSlice(rest.substr(0, length), condition.position, condition.length);
        // The first byte settles most lines without a call to compare.
        if (slice.size() == text.size() &&
            (text.empty() || (slice[0] == text[0] && slice == text))) {
            pass.stop = true;
            return pass;
        }
        pass.consumed += length + 1;
        ++pass.lines;
    }
}

}  // namespace

std::int64_t SkipNonMatching(document::InputStream& input, const Condition& condition,
                             std::string_view text)
{
    std::int64_t skipped = 0;
    for (;;) {
        const std::string_view data = input.Buffered();
        if (data.empty()) {
            // The end of the file is for the next line read to meet, as it would have.
            if (!input.Failed())
                input.Clear();
            return skipped;
        }
        const Pass pass =
            condition.positional ? PassPositional(data, condition, text) : PassAnywhere(data, text);
        input.Skip(pass.consumed);
        skipped += pass.lines;
        if (pass.stop || pass.consumed < data.size())
            return skipped;
    }
}

}  // namespace search
