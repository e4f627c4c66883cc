// The frequency count as it ships, on all workers, on one and line by line, over chunks small
// enough to end anywhere: the same table as a plain loop over the line reader, for any file,
// slice and condition, the same order by count as sorting that loop's table, and partial
// tables that are part of it.
//
// Input: [buffer, chunk][flags][position][length][condition position]
//        [text length | condition length << 4][text...][long line][file...]
// Byte 0: the reader's buffer kBufferSizes[b / 10 % 10], the chunk kChunkBytes[b % 10].
// Flags: 1 line lengths (else the slice), 2 only the lines the condition matches, 4 the
// condition is positional, 8 slice and condition near the line limit, 16 the file is
// run-encoded (0xFF v n: byte v repeated 16 * n times).
// Long line: when its top bit is set, a line past the 2549-byte limit made of the text goes
// into the middle of the file.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/line_reader.h"
#include "frequency_loop.h"
#include "fuzz_support.h"
#include "index/frequency.h"

namespace {

using indexing::Query;

void Fail(const char* way, const Counted& expected, const Counted& got)
{
    std::fprintf(stderr,
                 "mismatch (%s): the loop counts %lld lines, %lld unreached, %zu values; "
                 "the count %lld, %lld, %zu\n",
                 way, static_cast<long long>(expected.lines),
                 static_cast<long long>(expected.unreached), expected.counts.size(),
                 static_cast<long long>(got.lines), static_cast<long long>(got.unreached),
                 got.counts.size());
    for (const auto& [value, n] : expected.counts)
        if (!got.counts.contains(value) || got.counts.at(value) != n)
            std::fprintf(
                stderr, "  value of %zu bytes: %lld lines, the count says %lld\n", value.size(),
                static_cast<long long>(n),
                static_cast<long long>(got.counts.contains(value) ? got.counts.at(value) : 0));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzzing::MemFile input = fuzzing::NewMemFile("kelvad_fuzz_frequency");
    if (size < 8)
        return 0;
    static const std::size_t kBufferSizes[] = {1, 2, 3, 5, 16, 17, 64, 100, 4096, 1 << 20};
    static const std::int64_t kChunkBytes[] = {0, 3, 5, 7, 16, 31, 64, 509, 2551, 4096};
    const std::size_t bufferSize = kBufferSizes[data[0] / 10 % 10];
    const std::int64_t chunkBytes = kChunkBytes[data[0] % 10];
    const std::uint8_t flags = data[1];
    Query query;
    query.kind = flags & 1 ? Query::LineLength : Query::Slice;
    query.position = static_cast<std::int8_t>(data[2]);
    query.length = static_cast<std::int8_t>(data[3]);
    search::Condition condition;
    condition.positional = flags & 4;
    condition.position = static_cast<std::int8_t>(data[4]);
    condition.length = data[5] >> 4;
    if (flags & 8) {  // near the line limit
        query.position += 2540;
        condition.position += 2540;
    }
    const std::size_t textLength = std::min<std::size_t>((data[5] & 15) % 9, size - 7);
    query.text.assign(reinterpret_cast<const char*>(data) + 6, textLength);
    if (flags & 2)
        query.condition = condition;
    std::size_t at = 6 + textLength;
    const std::uint8_t longLine = data[at++];
    const std::string file = fuzzing::ScanFile(data, at, size, flags & 16, longLine, query.text);
    fuzzing::Store(input, file);

    const Counted expected = PlainLoop(input.path, query, bufferSize);
    struct Way {
        const char* name;
        int workers;
        bool fast, map;
    };
    static const Way kWays[] = {
        {"all workers", 0, true, true},
        {"one worker", 1, true, true},
        {"three workers reading", 3, true, false},
        {"line by line", 0, false, true},
    };
    for (const Way& way : kWays) {
        search::ScanOptions options;
        options.workers = way.workers;
        options.chunkBytes = chunkBytes;
        options.fast = way.fast;
        options.mapFile = way.map;
        // With one worker, a report at every chunk taken, each with a copy of the table so far,
        // which is part of the whole table.
        indexing::Partial partial;
        if (way.workers == 1) {
            options.progressBytes = 1;
            options.now = [] { return std::chrono::steady_clock::time_point{}; };
            partial = [&expected](std::int64_t, std::int64_t,
                                  const std::function<indexing::Frequency()>& sofar) {
                const Counted part = CountedOf(sofar());
                bool within = part.lines <= expected.lines && part.unreached <= expected.unreached;
                for (const auto& [value, n] : part.counts)
                    within =
                        within && expected.counts.contains(value) && n <= expected.counts.at(value);
                if (!within) {
                    std::fprintf(stderr, "mismatch: a partial table is no part of the whole\n");
                    std::abort();
                }
                return true;
            };
        }
        document::LineReader reader(bufferSize);
        reader.InputStream.Open(input.path);
        const indexing::Frequency counted = indexing::CountValues(reader, query, options, partial);
        if (counted.fault || counted.stopped) {
            std::fprintf(stderr, "mismatch (%s): the count ended early\n", way.name);
            std::abort();
        }
        const Counted got = CountedOf(counted);
        if (!(got == expected))
            Fail(way.name, expected, got);
        if (way.workers == 0 && way.fast) {
            // Highest count first, ties in the map's order, which is the bytes' order.
            std::vector<indexing::Entry> sorted(expected.counts.begin(), expected.counts.end());
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const indexing::Entry& a, const indexing::Entry& b) {
                                 return a.second > b.second;
                             });
            if (indexing::ByCount(counted.counts) != sorted) {
                std::fprintf(stderr, "mismatch: the order by count\n");
                std::abort();
            }
        }
    }
    return 0;
}
