#include "search/find.h"

#include <algorithm>

#include "search/scan.h"

namespace search {

ProgressTicker::ProgressTicker(const document::InputStream& input, const ScanOptions& options)
    : input_(input), options_(options), listening_(bool(options.progress))
{
    if (listening_)
        total_ = std::max<std::int64_t>(input.Size(), 0);
}

void ProgressTicker::Report()
{
    const std::int64_t done = input_.Tell();
    next_ = done + kProgressStep;
    options_.progress(done, total_);
}

bool FindNextMatch(document::LineReader& reader, const Condition& condition, std::string_view text,
                   const ScanOptions& options)
{
    document::InputStream& input = reader.InputStream;
    ProgressTicker ticker(input, options);
    for (;;) {
        if (input.AtEnd() || input.Failed())
            return false;
        ticker.Tick();
        // Lines that cannot match are passed over in the reader's buffer; the rest are read
        // one by one, so the line stopped on and every member end as the plain loop leaves them.
        if (options.fast) {
            if (const std::int64_t skipped = SkipNonMatching(input, condition, text)) {
                reader.LineNo += skipped;
                reader.NextPos = input.Tell();
            }
        }
        reader.ReadNextLine();
        ++reader.LineNo;
        if (input.AtEnd() && input.Failed())
            return false;
        if (Matches(condition, reader.Line(), text))
            return true;
    }
}

}  // namespace search
