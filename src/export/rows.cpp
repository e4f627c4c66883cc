/*
 * Builds the opening bytes of a row export; header names go through the same Value and End as
 * records.
 */
#include "export/rows.h"

namespace exporting {

// `format` is kept by reference, so it must outlive the codec. Lacking either code table, bytes
// pass through unconverted.
RowCodec::RowCodec(const RowFormat& format)
    : format_(format), separator_(format.Separates()),
      utf8_(format.utf8 && format.singleCodes && format.pairCodes), single_(format.singleCodes),
      pairs_(format.pairCodes)
{
}

std::string RowCodec::Prefix() const
{
    std::string prefix;
    if (format_.bom && utf8_)
        prefix = "\xEF\xBB\xBF";
    if (!format_.header)
        return prefix;
    const std::vector<std::string>& names = format_.names;
    std::size_t bytes = 0;
    for (const std::string& name : names)
        bytes += name.size();
    // Value and End check no bounds, hence the worst-case size: "a" and "b" need 3*2 + 3*2 + 2 =
    // 14.
    std::string row(MostBytes(bytes, names.size()), '\0');
    char* at = row.data();
    bool bad = false;
    for (std::size_t i = 0; i < names.size(); ++i)
        at = Value(at, names[i], i == 0, bad);
    at = End(at);
    row.resize(std::size_t(at - row.data()));
    return prefix + row;
}

}  // namespace exporting
