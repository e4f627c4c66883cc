#include "search/scan.h"

#include <algorithm>
#include <memory>

#include "base/bytes.h"
#include "search/progress.h"

namespace search {

std::size_t FindBytes(std::string_view haystack, std::string_view needle)
{
    if (needle.empty() || needle.size() > haystack.size())
        return std::string_view::npos;
    std::int64_t ignored = 0;
    return NextOccurrence(haystack.data(), 0, haystack.size() - needle.size() + 1, haystack.size(),
                          MakeProbe(needle), Kernel::Best, ignored);
}

std::int64_t CountLineEnds(std::string_view bytes)
{
    return CountLineEnds(bytes.data(), bytes.size(), Kernel::Best);
}

std::string_view PositionalSlice(std::string_view raw, std::int32_t position, std::int32_t length)
{
    return base::Substring(LineText(raw, true), position, length);
}

namespace {

ScanMode ModeFor(const Condition& condition, std::string_view text, bool exporting)
{
    const std::int64_t m = static_cast<std::int64_t>(text.size());
    const std::int64_t limit = static_cast<std::int64_t>(document::kLineLimit);
    if (!condition.positional) {
        if (text.empty())
            return exporting ? ScanMode::EveryLine : ScanMode::None;
        return m > limit ? ScanMode::None : ScanMode::Occurrence;
    }
    // The slice is empty for a position or length below 1; otherwise it holds at most `length`
    // bytes and ends within the kept text.
    const bool emptySlice = condition.position < 1 || condition.length < 1;
    if (text.empty())
        return emptySlice ? ScanMode::EveryLine : ScanMode::PerLine;
    if (emptySlice || m > condition.length || condition.position - 1 + m > limit)
        return ScanMode::None;
    return ScanMode::Occurrence;
}

}  // namespace

LineFilter::LineFilter(const Condition& condition, std::string_view text, bool exporting,
                       Kernel kernel)
    : condition_(condition), text_(text), mode_(ModeFor(condition, text, exporting)),
      kernel_(kernel)
{
    if (mode_ == ScanMode::Occurrence)
        probe_ = MakeProbe(text);
}

bool LineFilter::Decide(std::string_view lineText) const
{
    switch (mode_) {
    case ScanMode::None: return false;
    case ScanMode::EveryLine: return true;
    default: return Matches(condition_, lineText, text_);
    }
}

namespace {

// Moves the reader past the line it stands at, which no buffer holds whole, once the line's LF
// is found ahead; the rest of a line that long can be gigabytes, too long to read on without
// reporting progress. False when the file ends first: that line is for the reader to read.
bool PassLongLine(document::InputStream& input, std::size_t buffered, ProgressClock* clock)
{
    constexpr std::size_t kStep = std::size_t{256} << 10;
    std::unique_ptr<char[]> scratch(new char[kStep]);
    for (std::int64_t at = input.Position() + std::int64_t(buffered);;) {
        if (clock)
            clock->Tick(at);
        const std::int64_t got = input.ReadAt(at, scratch.get(), kStep);
        if (got <= 0)
            return false;
        if (const void* lf = std::memchr(scratch.get(), '\n', std::size_t(got))) {
            input.Seek(at + (static_cast<const char*>(lf) - scratch.get()) + 1);
            return true;
        }
        at += got;
    }
}

}  // namespace

std::int64_t SkipNonMatching(document::InputStream& input, const LineFilter& filter,
                             std::int64_t until, ProgressClock* clock)
{
    std::int64_t skipped = 0;
    for (;;) {
        if (clock)
            clock->Tick(input.Position());
        const std::int64_t left = until < 0 ? INT64_MAX : until - input.Position();
        if (left <= 0)
            return skipped;
        const std::string_view data = input.Buffered();
        if (data.empty()) {
            // The end of the file is for the next line read to meet, as it would have.
            if (!input.Failed())
                input.Clear();
            return skipped;
        }
        const std::size_t limit =
            std::size_t(std::min<std::int64_t>(std::int64_t(data.size()), left));
        const Pass pass =
            filter.Run(data.data(), data.size(), limit, false,
                       [](std::size_t, std::string_view, std::int64_t) { return true; });
        input.Skip(pass.pos);
        skipped += pass.lines;
        if (pass.status == Pass::Long &&
            !filter.Decide(LineText(data.substr(pass.pos, kDecisiveBytes), false)) &&
            PassLongLine(input, data.size() - pass.pos, clock)) {
            ++skipped;
            continue;
        }
        if (pass.status != Pass::Limit)
            return skipped;
    }
}

std::int64_t SkipNonMatching(document::InputStream& input, const Condition& condition,
                             std::string_view text)
{
    return SkipNonMatching(input, LineFilter(condition, text, false));
}

}  // namespace search
