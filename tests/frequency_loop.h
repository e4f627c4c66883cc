#pragma once
// What the frequency count must agree with, for the tests and the fuzz target: TOP, then NEXT
// while the read takes bytes of the file, each line's value as the field list shows it, or its
// length as Memo7 shows it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "document/line_reader.h"
#include "index/frequency.h"
#include "search/condition.h"

struct Counted {
    std::map<std::string, std::int64_t> counts;
    std::int64_t lines = 0, unreached = 0;
    bool operator==(const Counted&) const = default;
};

// An empty Counted when `path` cannot be opened.
inline Counted PlainLoop(const std::string& path, const indexing::Query& query,
                         std::size_t bufferSize)
{
    document::LineReader reader(bufferSize);
    Counted out;
    if (!reader.InputStream.Open(path))
        return out;
    for (;;) {
        reader.ReadNextLine();
        if (reader.ReadTo == reader.ReadFrom)
            break;
        const std::string_view line = reader.Line();
        if (query.condition && !search::Matches(*query.condition, line, query.text))
            continue;
        ++out.lines;
        const std::string value =
            query.kind == indexing::Query::LineLength
                ? base::IntToStr(std::int64_t(line.size()))
                : std::string(base::Substring(line, query.position, query.length));
        if (value.empty())
            ++out.unreached;
        else
            ++out.counts[value];
    }
    return out;
}

inline Counted CountedOf(const indexing::Frequency& counted)
{
    return {{counted.counts.begin(), counted.counts.end()}, counted.lines, counted.unreached};
}
