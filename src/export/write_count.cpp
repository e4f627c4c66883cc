/*
 * Sorts a count text by its first byte, then by the bytes after it, without converting them.
 */
#include "export/write_count.h"

#include "base/bytes.h"

namespace exporting {

WriteCount ParseWriteCount(std::string_view text)
{
    if (text.empty())
        return {WriteCountKind::Empty, {}};
    if (text[0] != '+')
        return {WriteCountKind::Invalid, {}};
    std::string digits;
    for (char c : text.substr(1)) {
        if (!base::IsDigit(c))
            return {WriteCountKind::Invalid, {}};
        digits.push_back(c);
    }
    // "+" leaves no digits, so All; "+0" is still Limit.
    return {digits.empty() ? WriteCountKind::All : WriteCountKind::Limit, digits};
}

}  // namespace exporting
