#include "search/find.h"

#include "search/scan.h"

namespace search {

bool FindNextMatch(document::LineReader& reader, const Condition& condition, std::string_view text,
                   const ScanOptions& options)
{
    document::InputStream& input = reader.InputStream;
    for (;;) {
        if (input.AtEnd() || input.Failed())
            return false;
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
