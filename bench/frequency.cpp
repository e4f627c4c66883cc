// Times the frequency count as kelvad-inspect runs it, with the worker count given.
// usage: kelvad_frequency FILE POS:LEN [--workers N] [--out PATH]
//   --workers N  0 (default) for the automatic count, 1 for one worker (and one thread for the
//                sort)
//   --out PATH   the table as kelvad-inspect writes it to stdout: COUNT<TAB>VALUE<LF>
// Prints one line: seconds, CPU seconds (user + system), peak RSS in KiB, distinct values, and
// the milliseconds until the count's first partial table holding counted lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "base/bytes.h"
#include "document/line_reader.h"
#include "index/frequency.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: kelvad_frequency FILE POS:LEN [--workers N] [--out PATH]\n", stderr);
        return 2;
    }
    const std::string file = argv[1], slice = argv[2];
    const std::size_t colon = slice.find(':');
    if (colon == std::string::npos)
        return 2;
    indexing::Query query;
    query.position = std::atoi(slice.substr(0, colon).c_str());
    query.length = std::atoi(slice.substr(colon + 1).c_str());
    int workers = 0;
    std::string out;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--workers")
            workers = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--out")
            out = argv[++i];
        else
            return 2;
    }
    const Clock::time_point start = Clock::now();
    document::LineReader reader;
    if (!reader.InputStream.Open(file))
        return 1;
    search::ScanOptions options;
    options.workers = workers;
    double first = -1;
    // As the window takes it: a copy of the table so far.
    const indexing::Partial partial = [&](std::int64_t, std::int64_t,
                                          const std::function<indexing::Frequency()>& sofar) {
        if (first < 0 && sofar().lines > 0)
            first = MsSince(start);
        return true;
    };
    const indexing::Frequency counted = indexing::CountValues(reader, query, options, partial);
    if (counted.fault)
        return 1;
    const std::vector<indexing::Entry> entries = indexing::ByCount(counted.counts, workers);
    std::FILE* to = out.empty() ? nullptr : std::fopen(out.c_str(), "wb");
    std::string text;
    for (const auto& [value, count] : entries) {
        text += base::IntToStr(count);
        text += '\t';
        text.append(value);
        text += '\n';
        if (text.size() >= (std::size_t{1} << 16)) {
            if (to)
                std::fwrite(text.data(), 1, text.size(), to);
            text.clear();
        }
    }
    if (to) {
        std::fwrite(text.data(), 1, text.size(), to);
        std::fclose(to);
    }
    const double seconds = MsSince(start) / 1000;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.3f\t%.3f\t%ld\t%zu\t%.1f\n", seconds, cpu, usage.ru_maxrss,
                counted.counts.size(), first);
    return 0;
}
