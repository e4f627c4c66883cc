#pragma once
// The export's records as rows of CSV or TSV: each joined field one value, in UTF-8 or as the
// CP932 bytes they are. A value holding the separator, a quote, CR or LF is quoted, its quotes
// doubled. The CP932 codes come from above (the core holds no converter), as the window decodes
// them: a byte that is not part of a valid character becomes U+FFFD, and the values that held
// one are counted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exporting {

struct RowFormat {
    enum class Separator { Comma, Tab };
    Separator separator = Separator::Comma;
    bool utf8 = true;  // else the bytes as they are
    bool crlf = false;
    bool bom = false;  // UTF-8 only
    // An undecodable value is an error that ends the run as a failed write does.
    bool strict = false;
    bool header = false;             // a first row of `names`
    std::vector<std::string> names;  // the fields' names, in join order
    // Names given to the fields, No1 first, as CP932 bytes: the header's names for them where
    // not empty, "No1" … otherwise.
    std::vector<std::string> fieldNames;
    // The CP932 codes, as the window decodes them: 256 single bytes, and 256 * 256 pairs by
    // lead << 8 | trail (U+FFFD where no character). Needed for UTF-8.
    const char32_t* singleCodes = nullptr;
    const char32_t* pairCodes = nullptr;

    char Separates() const { return separator == Separator::Comma ? ',' : '\t'; }
};

// The codes of one run as UTF-8, looked up a byte or a pair at a time.
class RowCodec {
public:
    explicit RowCodec(const RowFormat& format);

    const RowFormat& Format() const { return format_; }
    // Bytes a row of values holding `bytes` bytes in all, in `values` values, takes at most.
    static std::size_t MostBytes(std::size_t bytes, std::size_t values)
    {
        return 3 * bytes + 3 * values + 2;
    }

    // Appends `value` at `at`, with the separator before it unless `first`; returns the end.
    // `bad` is set when the value held a byte that does not decode.
    char* Value(char* at, std::string_view value, bool first, bool& bad) const
    {
        if (!first)
            *at++ = separator_;
        bool quoted = false;
        for (const char c : value)
            if (c == '"' || c == separator_ || c == '\r' || c == '\n') {
                quoted = true;
                break;
            }
        if (quoted)
            *at++ = '"';
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        const auto* const end = p + value.size();
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                if (b == '"' && quoted)
                    *at++ = '"';
                *at++ = char(b);
                ++p;
                continue;
            }
            if (!utf8_) {
                *at++ = char(b);
                ++p;
                continue;
            }
            std::uint32_t code = kInvalid;
            if (IsLead(b) && p + 1 < end) {
                code = pairs_[std::size_t(b) << 8 | p[1]];
                if (code != kInvalid)
                    p += 2;
            }
            if (code == kInvalid) {
                code = single_[b];
                ++p;
            }
            if (code == kInvalid)
                bad = true;
            at = Put(at, code);
        }
        if (quoted)
            *at++ = '"';
        return at;
    }
    // The line end of a row.
    char* End(char* at) const
    {
        if (format_.crlf)
            *at++ = '\r';
        *at++ = '\n';
        return at;
    }

    // The byte order mark and the header row, as the file starts.
    std::string Prefix() const;

private:
    static constexpr std::uint32_t kInvalid = 0xFFFD;
    static bool IsLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0); }
    static char* Put(char* at, std::uint32_t code)
    {
        if (code < 0x80) {
            *at++ = char(code);
            return at;
        }
        if (code < 0x800) {
            *at++ = char(0xC0 | code >> 6);
        } else if (code < 0x10000) {
            *at++ = char(0xE0 | code >> 12);
            *at++ = char(0x80 | (code >> 6 & 0x3F));
        } else {
            *at++ = char(0xF0 | code >> 18);
            *at++ = char(0x80 | (code >> 12 & 0x3F));
            *at++ = char(0x80 | (code >> 6 & 0x3F));
        }
        *at++ = char(0x80 | (code & 0x3F));
        return at;
    }

    const RowFormat& format_;
    const char separator_;
    const bool utf8_;
    const char32_t* single_;
    const char32_t* pairs_;
};

}  // namespace exporting
