#pragma once
// How the whole-file scans run. Only tests and benchmarks change it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "search/kernel.h"

namespace search {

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
    // Progress is reported also whenever this many more bytes are done, whatever the clock
    // says; 0 for the default. And the clock itself: tests stop it.
    std::int64_t progressBytes = 0;
    std::function<std::chrono::steady_clock::time_point()> now;
    // For tests: the file taken as mostly outside the page cache (true) or in it, whatever the
    // cache holds; and the choice between one stream and several on such a file made from the
    // two rates timed (bytes a second) by this instead of by which is faster: true for several.
    std::optional<bool> coldForTesting;
    std::function<bool(double one, double several)> chooseStreams;
};

}  // namespace search
