#include "search/progress.h"

#include <algorithm>

namespace search {

ProgressClock::ProgressClock(const ScanOptions& options, const document::InputStream& input)
    : options_(options), input_(input),
      bytes_(options.progressBytes > 0 ? options.progressBytes : kProgressBytes), last_(Now()),
      lastDone_(input.Position())
{
}

std::chrono::steady_clock::time_point ProgressClock::Now() const
{
    return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void ProgressClock::Tick(std::int64_t done)
{
    if (!options_.progress)
        return;
    // A clock that stands still (a stalled timer, a suspended machine) must not freeze what
    // the user sees: so much input done is worth a report too.
    const auto now = Now();
    if (now - last_ >= kProgressInterval || done - lastDone_ >= bytes_)
        Report(done, now);
}

void ProgressClock::Final(std::int64_t done)
{
    if (options_.progress)
        Report(done, Now());
}

void ProgressClock::Report(std::int64_t done, std::chrono::steady_clock::time_point now)
{
    // SNext over close hits ends a run every few microseconds: the size taken within the last
    // interval stands, instead of asking the file system each time.
    struct Size {
        const document::InputStream* input = nullptr;
        std::int64_t bytes = 0;
        std::chrono::steady_clock::time_point at;
    };
    thread_local Size size;
    if (size.input != &input_ || now - size.at >= kProgressInterval || now < size.at)
        size = {&input_, std::max<std::int64_t>(input_.Size(), 0), now};
    last_ = now;
    lastDone_ = done;
    options_.progress(std::min(done, size.bytes), size.bytes);
}

}  // namespace search
