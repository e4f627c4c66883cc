#pragma once
// One chunk of a scan on a worker thread. A chunk owns the lines that start inside it, also
// the last one when it runs on past the chunk's end, so every line is decided by exactly one
// chunk, on the text the reader would keep of it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "document/input_stream.h"
#include "search/fault.h"
#include "search/mapped.h"
#include "search/scan.h"
#include "search/workers.h"

namespace search {

struct ChunkLines {
    bool owns = false;       // some line starts in the chunk
    std::int64_t lines = 0;  // whole lines passed
    std::int64_t end = 0;    // where the pass stopped: after the last line passed, or the line
                             // it stopped on
    bool hit = false;        // stopped on a matching line, at `end`
    bool trailing = false;   // stopped on a line that meets the end of the data without LF
    // A read failed, or the file ended before the data's end: the chunk's lines are not to
    // be taken, nor any after them.
    Fault fault;
};

// Passes over the lines that start in `span`, reading the file with ReadAt into `buffer` and
// never past `dataEnd`; `first` says that span.begin is a line start. Each whole matching line
// goes to onMatch(lineStart, lineText, linesBefore), which returns true to stop there. A read
// that fails or comes back short of `dataEnd` ends the chunk with its fault.
// Bytes past a chunk's end mapped with it, for the line it owns that runs on past its end;
// a longer line is read on with ReadAt.
inline constexpr std::int64_t kMapSlack = std::int64_t{64} << 10;

template <class OnMatch> ChunkLines ScanChunk(const document::InputStream& input,
                                              const LineFilter& filter, ChunkSpan span, bool first,
                                              std::int64_t dataEnd, const PageBuffer& buffer,
                                              OnMatch&& onMatch, bool map = false)
{
    ChunkLines result;
    char* buf = buffer.data();
    const std::size_t capacity = buffer.size();
    std::optional<MappedRange> mapped;
    if (map)
        mapped.emplace(input, first ? span.begin : span.begin - 1,
                       std::min(dataEnd, span.end + kMapSlack));
    // The bytes from `at` on, mapped or read into the buffer: `got` of them, and whether they
    // end the data (or the file, when it has shrunk).
    bool ended = false;
    auto view = [&](std::int64_t at, std::size_t& got) -> const char* {
        const std::size_t want =
            std::size_t(std::min<std::int64_t>(std::int64_t(capacity), dataEnd - at));
        if (mapped && mapped->Holds(at)) {
            got = std::size_t(std::min<std::int64_t>(std::int64_t(want), mapped->End() - at));
            ended = at + std::int64_t(got) >= dataEnd;
            return mapped->At(at);
        }
        const std::int64_t n = input.ReadAt(at, buf, want);
        if (n < 0) {
            result.fault = {Fault::ReadError, errno};
            return nullptr;
        }
        // The file is shorter than when the scan began: what lies past here is not the file
        // the earlier chunks were read from.
        if (std::size_t(n) < want) {
            result.fault = {Fault::InputChanged, 0};
            return nullptr;
        }
        got = std::size_t(n);
        ended = at + std::int64_t(got) >= dataEnd;
        return buf;
    };
    // Where the first LF at or after `from` and before `until` lies, or -1.
    auto findLf = [&](std::int64_t from, std::int64_t until, std::int64_t& lf) {
        lf = -1;
        while (from < until) {
            std::size_t got = 0;
            const char* data = view(from, got);
            if (!data)
                return false;
            got = std::size_t(std::min<std::int64_t>(std::int64_t(got), until - from));
            if (got == 0)
                return true;
            if (const void* p = std::memchr(data, '\n', got)) {
                lf = from + (static_cast<const char*>(p) - data);
                return true;
            }
            from += std::int64_t(got);
        }
        return true;
    };

    // Every read of mapped bytes happens in here, which owns nothing to destroy.
    const auto pass = [&] {
        std::int64_t pos = span.begin;
        if (!first) {
            std::int64_t lf = -1;
            if (!findLf(span.begin - 1, span.end - 1, lf) || lf < 0)
                return;
            pos = lf + 1;
        }
        result.owns = true;
        for (;;) {
            std::size_t got = 0;
            const char* data = view(pos, got);
            if (!data)
                return;
            const bool final = ended;
            const std::size_t limit =
                std::size_t(std::min<std::int64_t>(span.end - pos, std::int64_t(got)));
            const Pass step = filter.Run(
                data, got, limit, final,
                [&](std::size_t start, std::string_view text, std::int64_t before) {
                    return onMatch(pos + std::int64_t(start), text, result.lines + before);
                });
            result.lines += step.lines;
            const std::int64_t at = pos + std::int64_t(step.pos);
            switch (step.status) {
            case Pass::Limit:
            case Pass::Refill:
                pos = at;
                // Past the chunk, or at the end of a file that ended early.
                if (pos >= span.end || (final && step.pos == got)) {
                    result.end = pos;
                    return;
                }
                continue;
            case Pass::Hit:
                result.end = at;
                result.hit = true;
                return;
            case Pass::Trailing:
                result.end = at;
                result.trailing = true;
                return;
            case Pass::Long: break;
            }
            // A line longer than the reader keeps: decided on its first bytes, once its LF
            // shows that the data goes on past it.
            std::array<char, kDecisiveBytes> head;
            std::memcpy(head.data(), data + step.pos, head.size());
            std::int64_t lf = -1;
            if (!findLf(pos + std::int64_t(got), dataEnd, lf))
                return;
            if (lf < 0) {
                result.end = at;
                result.trailing = true;
                return;
            }
            const std::string_view text = LineText({head.data(), head.size()}, false);
            if (filter.Decide(text) && onMatch(at, text, result.lines)) {
                result.end = at;
                result.hit = true;
                return;
            }
            ++result.lines;
            pos = lf + 1;
            if (pos >= span.end) {
                result.end = pos;
                return;
            }
        }
    };
    if (!mapped) {
        pass();
        return result;
    }
    // A page that could not be read: the file shrank under the mapping, or the disk failed.
    if (!Guarded(pass)) {
        result = ChunkLines{};
        result.fault =
            input.Size() < dataEnd ? Fault{Fault::InputChanged, 0} : Fault{Fault::ReadError, EIO};
    }
    return result;
}

}  // namespace search
