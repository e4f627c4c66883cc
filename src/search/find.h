#pragma once
// The scan of SEARCH and SNext: from where the reader stands to the next line that satisfies
// the search condition.
#include <cstdint>
#include <functional>
#include <string_view>

#include "document/line_reader.h"
#include "search/condition.h"

namespace search {

// How the scans of SEARCH, SNext and the export run. Only tests and benchmarks change it.
struct ScanOptions {
    // Pass over lines that cannot match inside the reader's buffer. Off, every line is read
    // one by one: the plain loop the fast one must agree with.
    bool fast = true;
    // Called now and then with the bytes of the input done and its size.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// Tells options.progress where the reader stands: at the first Tick, then each time the reader
// has moved on another kProgressStep bytes. Ticks cost a comparison when nobody listens.
class ProgressTicker {
public:
    static constexpr std::int64_t kProgressStep = std::int64_t{1} << 20;

    ProgressTicker(const document::InputStream& input, const ScanOptions& options);
    void Tick()
    {
        if (listening_ && input_.Tell() >= next_)
            Report();
    }

private:
    void Report();

    const document::InputStream& input_;
    const ScanOptions& options_;
    const bool listening_;
    std::int64_t total_ = 0;
    std::int64_t next_ = 0;
};

// Reads on until a line satisfies `condition` for `text`; true when it stopped on one. The
// line stopped on is in LineBuffer, counted in LineNo, with LineStart, NextPos and LineBytes
// as ReadNextLine left them, whether lines were passed over fast or read one by one.
bool FindNextMatch(document::LineReader& reader, const Condition& condition, std::string_view text,
                   const ScanOptions& options = {});

}  // namespace search
