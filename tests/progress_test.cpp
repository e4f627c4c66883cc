// A long scan reports how far it has come at least once per fixed amount of input, on every
// way it runs, even with a clock that stands still: the window repaints on these reports.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cold_streams.h"
#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/export.h"
#include "fields/record_writer.h"
#include "search/find.h"
#include "temp_files.h"

namespace {

constexpr std::int64_t kEvery = std::int64_t{512} << 10;
// What one step of the scan may pass at most between two looks at the clock: the reader's
// buffer on the calling thread.
constexpr std::int64_t kStep = std::int64_t{1} << 20;

TEST(ScanProgress, ComesAtLeastOncePerFixedAmountOfInput)
{
    TempDir dir;
    std::string bytes;
    for (int n = 0; bytes.size() < (std::size_t{16} << 20); ++n)
        bytes += "L" + std::to_string(n) + " no match here at all, only letters\n";
    const std::string input = dir.Write("in.txt", bytes);
    const std::int64_t size = std::int64_t(bytes.size());
    const auto stopped = std::chrono::steady_clock::now();

    struct Way {
        const char* name;
        int workers;
        bool fast;
        bool cold = false;
    } ways[] = {{"plain loop", 1, false},
                {"one worker", 1, true},
                {"all workers", 0, true},
                {"cold, one stream then several", 0, true, true}};
    for (const Way& way : ways) {
        for (const bool exporting : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (exporting ? ", export" : ", search"));
            std::vector<std::int64_t> done;
            search::ScanOptions options;
            options.fast = way.fast;
            options.workers = way.workers;
            options.chunkBytes = 256 << 10;
            options.progressBytes = kEvery;
            options.now = [stopped] { return stopped; };
            options.progress = [&done](std::int64_t at, std::int64_t) { done.push_back(at); };
            if (way.cold) {
                // Chunks enough for every change of streams to fall inside the file.
                options.chunkBytes = 64 << 10;
                options = TakenAsCold(options, ColdChoice::OneThenSeveral);
            }

            document::LineReader reader;
            ASSERT_TRUE(reader.InputStream.Open(input));
            reader.SeekTo(0);
            if (exporting) {
                document::OutputStream out;
                ASSERT_TRUE(out.Open(dir.Path("out.txt")));
                fields::RecordWriter writer;
                const fields::Slices slices = {{1, 2}};
                exporting::ExportMatchingLines(
                    reader, {true, 1, 2}, "ZZ", std::nullopt, writer,
                    [&]() -> const fields::Slices& { return slices; }, out, options);
                out.Close();
            } else {
                EXPECT_FALSE(search::FindNextMatch(reader, {false, 0, 0}, "ZZ", options));
            }
            ASSERT_FALSE(done.empty());
            EXPECT_EQ(done.back(), size);
            std::int64_t last = 0;
            for (const std::int64_t at : done) {
                EXPECT_GE(at, last);
                EXPECT_LE(at - last, kEvery + kStep)
                    << "no report between " << last << " and " << at;
                last = at;
            }
        }
    }
}

}  // namespace
