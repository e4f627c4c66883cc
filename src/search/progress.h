#pragma once
// The progress of a scan, reported to ScanOptions::progress on the calling thread: when the
// interval has passed since the last report, or a fixed amount of the input more is done.
#include <chrono>
#include <cstdint>

#include "document/input_stream.h"
#include "search/options.h"

namespace search {

inline constexpr auto kProgressInterval = std::chrono::milliseconds(50);
inline constexpr std::int64_t kProgressBytes = std::int64_t{64} << 20;

class ProgressClock {
public:
    ProgressClock(const ScanOptions& options, const document::InputStream& input);
    void Tick(std::int64_t done);
    // Reports now, whenever the last report was.
    void Final(std::int64_t done);

private:
    std::chrono::steady_clock::time_point Now() const;
    void Report(std::int64_t done, std::chrono::steady_clock::time_point now);

    const ScanOptions& options_;
    const document::InputStream& input_;
    const std::int64_t bytes_;
    std::chrono::steady_clock::time_point last_;
    std::int64_t lastDone_ = 0;
};

}  // namespace search
