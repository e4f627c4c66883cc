// Each kernel against plain loops, over files of lines of one length. An LF at a fixed period
// meets the same byte lane block after block: lines of 16 or 32 bytes fill lanes of every 16- and
// 32-byte vector, 64 bytes one lane of each 64-byte block, 128 bytes one lane of each 128-byte
// block (AVX2's count). A lane holds 255, so the lanes must be summed before the 256th block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernels.h"
#include "search/kernel.h"

namespace {

using search::Kernel;

constexpr std::size_t kPeriods[] = {16, 32, 64, 128};

// Six runs of 255 blocks of 128 bytes, and some: every period divides it.
constexpr std::size_t kFileBytes = 128 * 256 * 6;

// Lines of `period` bytes (LF included) of digits, with `text` at the third byte of those at
// `marked` (ascending line indexes).
std::string Lines(std::size_t period, std::string_view text = {},
                  const std::vector<std::size_t>& marked = {})
{
    std::string bytes(kFileBytes, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % period == period - 1 ? '\n' : char('0' + i % 10);
    for (const std::size_t line : marked)
        bytes.replace(line * period + 2, text.size(), text);
    return bytes;
}

std::int64_t Lfs(std::string_view bytes)
{
    return std::count(bytes.begin(), bytes.end(), '\n');
}

using KernelTest = PerKernel<>;
INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest, kEveryKernel, KernelName);

// Counts that end just before, at and after each multiple of 255 blocks, for blocks of 64 and of
// 128 bytes, from offsets that shift the lanes.
TEST_P(KernelTest, CountLineEndsAtEveryPeriod)
{
    for (const std::size_t period : kPeriods) {
        const std::string bytes = Lines(period);
        std::vector<std::size_t> sizes = {kFileBytes};
        for (const std::size_t block : {64u, 128u})
            for (const std::size_t runs : {1u, 2u, 3u, 5u})
                for (const std::size_t more : {0u, 1u, 63u, 64u, 128u})
                    sizes.push_back(block * 255 * runs + more - 1);
        for (const std::size_t from : {0u, 1u, 17u})
            for (const std::size_t size : sizes) {
                const std::string_view part = std::string_view(bytes).substr(from, size);
                ASSERT_EQ(search::CountLineEnds(part.data(), part.size(), GetParam()), Lfs(part))
                    << "lines of " << period << ", " << size << " bytes from " << from;
            }
    }
}

// Every LF once, in order, through a table too small for them all, as the line filter asks.
TEST_P(KernelTest, FindLineEndsAtEveryPeriod)
{
    for (const std::size_t period : kPeriods) {
        const std::string bytes = Lines(period);
        for (const std::size_t from : {0u, 5u}) {
            std::vector<std::size_t> expected;
            for (std::size_t i = from; i < bytes.size(); ++i)
                if (bytes[i] == '\n')
                    expected.push_back(i);
            std::vector<std::size_t> found;
            std::size_t ends[256];
            for (std::size_t at = from;;) {
                const std::size_t n = search::FindLineEnds(bytes.data(), at, bytes.size(), ends,
                                                           std::size(ends), GetParam());
                if (n == 0)
                    break;
                found.insert(found.end(), ends, ends + n);
                at = ends[n - 1] + 1;
            }
            EXPECT_EQ(found, expected) << "lines of " << period << " from " << from;
        }
    }
}

// Occurrences apart by runs of 64-byte blocks without a candidate just under, at and over 255,
// and longer: each found where string::find finds it, with the LFs before it counted.
TEST_P(KernelTest, NextOccurrenceAfterLongRunsOfLines)
{
    const std::string text = "QZ";
    const search::Probe probe = search::MakeProbe(text);
    for (const std::size_t period : kPeriods) {
        std::vector<std::size_t> marked;
        std::size_t bytesBefore = 0;
        for (const std::size_t blocks : {255u, 256u, 257u, 1u, 512u, 765u, 3u}) {
            bytesBefore += blocks * 64;
            const std::size_t line = bytesBefore / period;
            marked.push_back(marked.empty() ? line : std::max(line, marked.back() + 1));
        }
        const std::string bytes = Lines(period, text, marked);
        for (const std::size_t limit : {bytes.size(), bytes.size() / 2 + 3}) {
            std::size_t from = 0;
            for (int round = 0; round <= int(marked.size()); ++round) {
                SCOPED_TRACE(testing::Message()
                             << "lines of " << period << ", limit " << limit << ", from " << from);
                std::int64_t lineEnds = 0;
                const std::size_t at = search::NextOccurrence(
                    bytes.data(), from, limit, bytes.size(), probe, GetParam(), lineEnds);
                std::size_t expected = bytes.find(text, from);
                if (expected >= limit)
                    expected = std::string::npos;
                ASSERT_EQ(at, expected);
                const std::size_t upTo = at == std::string::npos ? limit : at;
                ASSERT_EQ(lineEnds, Lfs(std::string_view(bytes).substr(from, upTo - from)));
                if (at == std::string::npos)
                    break;
                from = at + 1;
            }
        }
    }
}

}  // namespace
