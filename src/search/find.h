#pragma once
// The scan of SEARCH and SNext: from where the reader stands to the next line that satisfies
// the search condition.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "document/line_reader.h"
#include "search/condition.h"
#include "search/fault.h"
#include "search/kernel.h"

namespace search {

class LineFilter;

// How the scans of SEARCH, SNext and the export run. Only tests and benchmarks change it.
struct ScanOptions {
    // Pass over lines that cannot match without reading them one by one. Off, every line is
    // read: the plain loop the fast one must agree with.
    bool fast = true;
    // Worker threads for the rest of the file after its first stretch: 0 picks min(8, cores),
    // 1 runs the same code on one worker.
    int workers = 0;
    // Bytes per chunk handed to a worker, and of the stretch the calling thread scans first;
    // 0 for the default. Tests make it small to put chunk borders everywhere.
    std::int64_t chunkBytes = 0;
    Kernel kernel = Kernel::Best;
    // Workers scan chunks of a page or more where the page cache holds them, mapped, instead
    // of reading them.
    bool mapFile = true;
    // Called on the calling thread at least every ~100 ms while a scan runs, and once at its
    // end, with the bytes of the input done and its size.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

struct FindResult {
    bool hit = false;
    // Why the scan ended early, when it did: then no line was stopped on.
    Fault fault;
    explicit operator bool() const { return hit; }
};

// Reads on until a line satisfies `condition` for `text`; a hit when it stopped on one. The
// line stopped on is in LineBuffer, counted in LineNo, with LineStart, NextPos and LineBytes
// as ReadNextLine left them, whether lines were passed over fast or read one by one. A failed
// read, or a file that ends before the size it had when the scan began, ends the scan with
// its fault; the line that read is not tested.
FindResult FindNextMatch(document::LineReader& reader, const Condition& condition,
                         std::string_view text, const ScanOptions& options = {});

// The pieces the scans share.
namespace detail {

inline constexpr std::int64_t kChunkBytes = std::int64_t{8} << 20;
inline constexpr std::size_t kWorkerBuffer = std::size_t{256} << 10;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(50);

std::int64_t ChunkBytes(const ScanOptions& options);
// A worker's buffer: sized for L2, or small when tests make the chunks small.
std::size_t WorkerBuffer(const ScanOptions& options);
// The workers for [begin, end): one when the file is mostly not in the page cache.
int Workers(const ScanOptions& options, const document::InputStream& input, std::int64_t begin,
            std::int64_t end);
// Whether workers map their chunks.
bool MapChunks(const ScanOptions& options, int workers);

class ProgressClock;

// Passes, on the workers, over the lines from the reader's position up to the first one that
// `filter` matches (or to the last line of the file), leaving the reader there with LineNo
// counting the lines passed, and NextPos too when `tellNextPos`. False when the rest of the
// file is too short to be worth it, and nothing moved. A chunk that could not be read whole
// ends the pass before its lines, with its fault in `fault`.
bool SkipOnWorkers(document::LineReader& reader, const LineFilter& filter,
                   const ScanOptions& options, ProgressClock& clock, bool tellNextPos,
                   Fault& fault);

// Calls the progress callback when the interval has passed since the last call.
class ProgressClock {
public:
    ProgressClock(const ScanOptions& options, const document::InputStream& input);
    void Tick(std::int64_t done);
    // Reports now, whenever the last report was.
    void Final(std::int64_t done);

private:
    void Report(std::int64_t done, std::chrono::steady_clock::time_point now);

    const ScanOptions& options_;
    const document::InputStream& input_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace detail

}  // namespace search
