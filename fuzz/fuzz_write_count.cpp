// The write-count check against the byte-by-byte examination it stands for: the text starts
// out invalid; a "+" as the first byte makes it valid, a later "+" makes it invalid and ends the
// examination; a digit is collected and changes nothing else; any other byte makes the text
// invalid and ends the examination.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "export/write_count.h"

namespace {

using exporting::WriteCountKind;

const char* Name(WriteCountKind kind)
{
    switch (kind) {
    case WriteCountKind::Empty: return "empty";
    case WriteCountKind::Invalid: return "invalid";
    case WriteCountKind::All: return "all";
    case WriteCountKind::Limit: return "limit";
    }
    return "?";
}

exporting::WriteCount Model(std::string_view text)
{
    if (text.empty())
        return {WriteCountKind::Empty, {}};
    bool valid = false;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            valid = i == 0;
            if (!valid)
                break;
        } else if (c >= '0' && c <= '9') {
            digits.push_back(c);
        } else {
            valid = false;
            break;
        }
    }
    if (!valid)
        return {WriteCountKind::Invalid, {}};
    return {digits.empty() ? WriteCountKind::All : WriteCountKind::Limit, digits};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The text alone in an allocation of its exact size, for ASan.
    const std::unique_ptr<char[]> bytes(new char[size]);
    std::copy(data, data + size, bytes.get());
    const std::string_view text(bytes.get(), size);

    const exporting::WriteCount expected = Model(text);
    const exporting::WriteCount actual = exporting::ParseWriteCount(text);
    const bool digitsMatter = expected.kind == WriteCountKind::Limit;
    if (actual.kind != expected.kind || (digitsMatter && actual.digits != expected.digits)) {
        std::fprintf(stderr, "fuzz_write_count mismatch, %zu bytes: model %s '%s', got %s '%s'\n",
                     size, Name(expected.kind), expected.digits.c_str(), Name(actual.kind),
                     actual.digits.c_str());
        std::abort();
    }
    return 0;
}
