#pragma once
// The line loops of SEARCH/SNext and of the export, as plain functions over the reader, with
// the fast skip switched on or off, so tests and fuzz targets can compare the two.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "document/input_stream.h"
#include "search/condition.h"
#include "search/scan.h"

namespace scanloops {

struct Stop {
    bool found;
    std::int64_t lineNo, lineStart, nextPos, lineBytes;
    std::string text;
    bool operator==(const Stop&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Stop& s)
{
    return out << (s.found ? "hit" : "end") << " line " << s.lineNo << " start " << s.lineStart
               << " next " << s.nextPos << " bytes " << s.lineBytes << " text[" << s.text.size()
               << "]";
}

// SEARCH and then SNext until nothing more is found (at most `maxStops` times): where each
// scan stopped.
inline std::vector<Stop> SearchAll(const std::string& path, std::size_t bufferSize,
                                   const search::Condition& condition, const std::string& text,
                                   bool fast, int maxStops = 1 << 30)
{
    document::InputStream input(bufferSize);
    input.Open(path);
    char line[document::kLineBufferSize];
    std::int64_t nextPos = 0, lineNo = 0, lineStart = 0, lineBytes = 0;
    std::vector<Stop> stops;
    for (int round = 0; round < maxStops; ++round) {
        bool found = false;
        while (!input.AtEnd() && !input.Failed()) {
            if (fast) {
                if (const std::int64_t skipped = search::SkipNonMatching(input, condition, text)) {
                    lineNo += skipped;
                    nextPos = input.Tell();
                }
            }
            lineStart = nextPos;
            input.ReadLine(line);
            nextPos = input.Tell();
            lineBytes = nextPos - lineStart;
            ++lineNo;
            if (input.AtEnd() && input.Failed())
                break;
            if (search::Matches(condition, line, text)) {
                found = true;
                break;
            }
        }
        stops.push_back({found, lineNo, lineStart, nextPos, lineBytes, line});
        if (!found)
            break;
    }
    return stops;
}

// The export's loop: every matching line's number and text, then where the run ended.
inline std::vector<Stop> ExportAll(const std::string& path, std::size_t bufferSize,
                                   const search::Condition& condition, const std::string& text,
                                   bool fast)
{
    document::InputStream input(bufferSize);
    input.Open(path);
    char line[document::kLineBufferSize];
    std::int64_t lineNo = 0;
    std::vector<Stop> hits;
    while (!input.AtEnd() && !input.Failed()) {
        if (fast)
            lineNo += search::SkipNonMatching(input, condition, text);
        ++lineNo;
        input.ReadLine(line);
        if (search::Matches(condition, line, text))
            hits.push_back({true, lineNo, 0, 0, 0, line});
    }
    hits.push_back({false, lineNo, 0, 0, 0, line});
    return hits;
}

}  // namespace scanloops
