/*
 * Views the buffered line without copying; the next read overwrites it.
 */
#include "document/line_reader.h"

#include <cstring>

namespace document {

std::string_view LineReader::Line() const
{
    return {LineBuffer.data(), std::strlen(LineBuffer.data())};
}

}  // namespace document
