#pragma once
// The reader over the input file with the place it stands: the current line, its number and
// its offsets. SEARCH, SNext, the export and the browsing commands move it only through the
// steps below.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/input_stream.h"

namespace document {

struct LineReader {
    LineReader() = default;
    // Tests read through tiny buffers, so lines cross their edges.
    explicit LineReader(std::size_t bufferSize) : InputStream(bufferSize) {}

    document::InputStream InputStream;
    std::array<char, kLineBufferSize> LineBuffer{};
    std::int64_t NextPos = 0;    // where the next read starts; -1 after a failed read
    std::int64_t LineNo = 0;     // number of the current line, 1 for the first
    std::int64_t LineStart = 0;  // offset of the current line's start
    std::int64_t LineBytes = 0;  // bytes the current line took, its line end included
    // Where the current line lies in the file, [ReadFrom, ReadTo), as the stream read it.
    // LineStart and LineBytes count from NextPos, which a command may reset to 0 without
    // moving the stream.
    std::int64_t ReadFrom = 0;
    std::int64_t ReadTo = 0;

    void SeekTo(std::int64_t offset) { InputStream.Seek(offset); }
    // One line into LineBuffer, then LineStart, NextPos and LineBytes after it.
    void ReadNextLine()
    {
        LineStart = NextPos;
        ReadFrom = InputStream.Position();
        InputStream.ReadLine(LineBuffer.data());
        ReadTo = InputStream.Position();
        NextPos = InputStream.Tell();
        LineBytes = NextPos - LineStart;
    }
    // One line into LineBuffer, leaving the offsets alone (the export's reads).
    void ReadLine() { InputStream.ReadLine(LineBuffer.data()); }
    // LineBuffer's text, up to its first NUL.
    std::string_view Line() const;
};

}  // namespace document
