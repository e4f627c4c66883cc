#pragma once
// Passing over lines that cannot satisfy the search condition, inside a buffer of the file. A
// line is decided on the text the reader would keep of it, so the fast passes skip exactly the
// lines the plain loop would pass over; the line stopped on is still read by the reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "document/input_stream.h"
#include "search/condition.h"
#include "search/kernel.h"

namespace search {

// The offset of the first occurrence of `needle` in `haystack`, or npos.
// An empty needle is found nowhere.
std::size_t FindBytes(std::string_view haystack, std::string_view needle);

// Number of LF bytes in `bytes`.
std::int64_t CountLineEnds(std::string_view bytes);

// The text the reader keeps of a line: `raw` is its bytes before its LF (`endsWithLf`) or
// before the end of the file; a CR before the LF is dropped, the text is cut at kLineLimit
// bytes and at its first NUL. With `prefix`, only the first `prefix` bytes of that text.
inline std::string_view LineText(std::string_view raw, bool endsWithLf,
                                 std::size_t prefix = std::string_view::npos)
{
    std::size_t length = raw.size();
    if (endsWithLf && length > 0 && raw[length - 1] == '\r')
        --length;
    length = std::min(std::min(length, document::kLineLimit), prefix);
    // The prefixes records read are a few bytes long: too short to pay for a library call.
    // Eight bytes at a time, the last word overlapping the one before it.
    if (length <= 32) {
        if (length >= 8) {
            auto hasZero = [&](std::size_t at) {
                std::uint64_t word;
                std::memcpy(&word, raw.data() + at, sizeof word);
                return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
            };
            bool zero = hasZero(length - 8);
            for (std::size_t at = 0; at + 8 < length && !zero; at += 8)
                zero = hasZero(at);
            if (!zero)
                return raw.substr(0, length);
        }
        for (std::size_t i = 0; i < length; ++i)
            if (raw[i] == '\0')
                return raw.substr(0, i);
        return raw.substr(0, length);
    }
    if (const void* nul = std::memchr(raw.data(), '\0', length))
        length = std::size_t(static_cast<const char*>(nul) - raw.data());
    return raw.substr(0, length);
}

// The slice that a positional search compares, taken from a complete line's bytes before its
// LF: as Substring gives it from the line's text.
std::string_view PositionalSlice(std::string_view raw, std::int32_t position, std::int32_t length);

// Bytes of a line that settle its text: a line with this many bytes and no LF among them
// keeps its first kLineLimit bytes, wherever its LF lies.
inline constexpr std::size_t kDecisiveBytes = document::kLineLimit + 2;

// How a pass tells lines apart.
enum class ScanMode {
    None,        // no line can match: only line ends are counted
    Occurrence,  // only lines holding the text can match: its occurrences are looked for
    PerLine,     // every line is tested
    EveryLine,   // every line matches
};

// Where a pass over a buffer stopped. Lines are whole when their LF is in the buffer.
struct Pass {
    enum Status {
        Limit,     // every line starting before the limit was passed; pos is the next line
        Hit,       // the whole line at pos matched and the caller asked to stop there
        Refill,    // the line at pos is not whole in the buffer
        Long,      // the line at pos has kDecisiveBytes or more in the buffer, its LF lies beyond
        Trailing,  // the buffer ends the data and the line at pos has no LF
    };
    std::size_t pos = 0;     // a line start in the buffer
    std::int64_t lines = 0;  // whole lines passed before pos
    Status status = Limit;
};

// The search condition and text made ready for passes over buffers.
class LineFilter {
public:
    // `exporting`: without a position an empty text matches every line, as in the export.
    LineFilter(const Condition& condition, std::string_view text, bool exporting,
               Kernel kernel = Kernel::Best);

    ScanMode Mode() const { return mode_; }
    // When every line matches, or a line is decided by where the text occurs in it, its text
    // is handed on only up to this many bytes: enough for records that read no further.
    void LimitTextHandedOn(std::size_t bytes) { textPrefix_ = bytes; }
    // Whether a line's text (as LineText gives it) matches.
    bool Decide(std::string_view lineText) const;

    // Passes over the lines of data[0, size), which starts at a line start, that begin before
    // `limit` (<= size). Each whole line that matches goes to
    // onMatch(lineStart, lineText, linesBefore), which returns true to stop the pass there.
    // `final`: nothing follows data[size) in the file.
    template <class OnMatch> Pass Run(const char* data, std::size_t size, std::size_t limit,
                                      bool final, OnMatch&& onMatch) const;

private:
    Condition condition_;
    std::string_view text_;
    ScanMode mode_;
    Probe probe_;
    Kernel kernel_;
    std::size_t textPrefix_ = std::string_view::npos;
};

class ProgressClock;

// Skips, from the reader's position, the whole lines (ended by LF) that cannot satisfy the
// filter, and stops at the first line that does or that the buffer does not hold whole, or at
// the first line start at or past file offset `until` (unless it is negative). Returns the
// number of lines skipped. The stream is left neither at end nor failed, unless a read error
// failed it; the lines left are read as usual.
std::int64_t SkipNonMatching(document::InputStream& input, const LineFilter& filter,
                             std::int64_t until = -1, ProgressClock* clock = nullptr);
std::int64_t SkipNonMatching(document::InputStream& input, const Condition& condition,
                             std::string_view text);

template <class OnMatch> Pass LineFilter::Run(const char* data, std::size_t size, std::size_t limit,
                                              bool final, OnMatch&& onMatch) const
{
    Pass out;
    std::int64_t lines = 0;
    std::size_t lineStart = 0;  // start of the line holding `from`
    std::size_t from = 0;
    // The text occurs anywhere: the first occurrence in a line decides it. The line matches
    // when that occurrence lies inside the text the reader keeps of it, as a later one would
    // end later still.
    const bool byOccurrence = mode_ == ScanMode::Occurrence && !condition_.positional;
    // Decides the line at lineStart, whose LF is at or after `lfFrom`, which is the first
    // occurrence in it when `occurrence`; true when the pass ends.
    auto finishLine = [&](std::size_t lfFrom, bool occurrence) {
        const void* lf = std::memchr(data + lfFrom, '\n', size - lfFrom);
        if (!lf) {
            const Pass::Status status = final                               ? Pass::Trailing
                                        : size - lineStart < kDecisiveBytes ? Pass::Refill
                                                                            : Pass::Long;
            out = {lineStart, lines, status};
            return true;
        }
        const std::size_t end = std::size_t(static_cast<const char*>(lf) - data);
        const std::string_view raw(data + lineStart, end - lineStart);
        bool matches;
        std::string_view text;
        if (byOccurrence && occurrence) {
            // The kept text at least as far as the occurrence reaches tells both.
            const std::size_t reach = lfFrom - lineStart + text_.size();
            text = LineText(raw, true,
                            textPrefix_ == std::string_view::npos ? textPrefix_
                                                                  : std::max(reach, textPrefix_));
            matches = text.size() >= reach;
            text = text.substr(0, std::min(text.size(), textPrefix_));
        } else {
            text = LineText(raw, true);
            matches = Decide(text);
        }
        if (matches && onMatch(lineStart, text, lines)) {
            out = {lineStart, lines, Pass::Hit};
            return true;
        }
        ++lines;
        lineStart = from = end + 1;
        if (from >= limit) {
            out = {from, lines, Pass::Limit};
            return true;
        }
        return false;
    };

    if (mode_ == ScanMode::PerLine || mode_ == ScanMode::EveryLine) {
        const std::size_t prefix =
            mode_ == ScanMode::EveryLine ? textPrefix_ : std::string_view::npos;
        std::size_t ends[256];
        while (from < limit) {
            const std::size_t found =
                FindLineEnds(data, from, size, ends, std::size(ends), kernel_);
            if (found == 0) {
                finishLine(from, false);
                return out;
            }
            for (std::size_t k = 0; k < found; ++k) {
                const std::string_view text = LineText({data + from, ends[k] - from}, true, prefix);
                if ((mode_ == ScanMode::EveryLine || Decide(text)) && onMatch(from, text, lines))
                    return {from, lines, Pass::Hit};
                ++lines;
                from = ends[k] + 1;
                if (from >= limit)
                    return {from, lines, Pass::Limit};
            }
            lineStart = from;
        }
        return {from, lines, Pass::Limit};
    }
    for (;;) {
        std::size_t at = std::string_view::npos;
        if (mode_ == ScanMode::Occurrence)
            at = NextOccurrence(data, from, limit, size, probe_, kernel_, lines);
        else
            lines += CountLineEnds(data + from, limit - from, kernel_);
        const std::size_t upTo = at == std::string_view::npos ? limit : at;
        if (const void* lf = memrchr(data + from, '\n', upTo - from))
            lineStart = std::size_t(static_cast<const char*>(lf) - data) + 1;
        if (at == std::string_view::npos) {
            // The line that starts before the limit and ends after it is ours to pass.
            if (lineStart >= limit)
                return {lineStart, lines, Pass::Limit};
            finishLine(limit, false);
            return out;
        }
        if (condition_.positional &&
            at - lineStart != static_cast<std::size_t>(condition_.position) - 1) {
            if (data[at] == '\n') {
                ++lines;
                lineStart = at + 1;
            }
            from = at + 1;
            continue;
        }
        if (finishLine(at, true))
            return out;
    }
}

}  // namespace search
