#pragma once
// What the command tests and the window tests share: files of their own, and a probe of the
// document state that no control shows.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "form/tform1.h"
#include "temp_files.h"

// Lines "NNNNNN" + separator + "AB" for the numbers in `hits`, "--" for the others, each ended
// by LF: enough of them to cross the reader's buffers.
inline std::string NumberedLinesOf(int count, const std::set<int>& hits,
                                   const std::string& separator)
{
    std::string bytes;
    bytes.reserve(std::size_t(count) * (9 + separator.size()));
    char number[16];
    for (int n = 1; n <= count; ++n) {
        std::snprintf(number, sizeof number, "%06d", n);
        bytes += number + separator + (hits.count(n) ? "AB" : "--") + "\n";
    }
    return bytes;
}

// Reads and sets what no control shows.
class TForm1Probe {
public:
    explicit TForm1Probe(form::TForm1& core) : f(core) {}
    std::int64_t NextPos() const { return f.NextPos; }
    std::int64_t LineNo() const { return f.LineNo; }
    std::int64_t LineStart() const { return f.LineStart; }
    std::int64_t LineBytes() const { return f.LineBytes; }
    bool RecordReady() const { return f.RecordReady; }
    bool SearchHit() const { return f.SearchHit; }
    bool PositionalSearch() const { return f.PositionalSearch; }
    std::int32_t SearchPos() const { return f.SearchPos; }
    std::int32_t SearchLen() const { return f.SearchLen; }
    const std::string& LastRecord() const { return f.LastRecord; }
    const std::array<std::int32_t, 12>& JoinOrder() const { return f.JoinOrder; }
    const std::string& InputPath() const { return f.InputPath; }
    document::InputStream& Input() { return f.InputStream; }
    document::OutputStream& Output() { return f.OutputStream; }
    // The line buffer as a read would leave it: these bytes, then NUL to its end.
    void SetLine(const std::string& bytes)
    {
        std::memset(f.LineBuffer.data(), 0, f.LineBuffer.size());
        std::memcpy(f.LineBuffer.data(), bytes.data(),
                    std::min(bytes.size(), f.LineBuffer.size() - 1));
    }
    void WriteRecord() { f.WriteRecord(); }

private:
    form::TForm1& f;
};
