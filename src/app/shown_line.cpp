/*
 * Keeps one line's bytes, its memo text and a table from text units to byte offsets in step. Show
 * fills all three from a decode, Follow patches them after an edit, and the lookups only read
 * them. The offsets never descend, units of one character share the same one, and a last entry
 * holds the byte count; the binary searches rely on this.
 */
#include "app/shown_line.h"

#include <algorithm>

#include "text/cp932.h"

namespace app {

QString ShownLine::Show(std::string_view bytes)
{
    bytes_.assign(bytes);
    const QString text = cp932::Decode(bytes, &starts_);
    // Stored as the memo will give it back, so that Follow sees an untouched memo as equal.
    text_ = AsMemoHolds(text);
    asRead_ = true;
    return text;
}

// Only the part between the common front and back is encoded anew. From "abc" to "abXc", prefix is
// 2 and suffix 1, "X" goes in at byte 2, and the starts become 0, 1, 2, 3, 4.
void ShownLine::Follow(const QString& memoText)
{
    if (memoText == text_)
        return;
    const qsizetype oldSize = text_.size();
    const qsizetype newSize = memoText.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && text_[prefix] == memoText[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what the prefix left, or "aa" to "aaa" would count the same units twice.
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           text_[oldSize - 1 - suffix] == memoText[newSize - 1 - suffix])
        ++suffix;
    // Never keep half of a surrogate pair or of a character's units.
    while (prefix > 0 && starts_[std::size_t(prefix)] == starts_[std::size_t(prefix - 1)])
        --prefix;
    // `suffix < oldSize` keeps the second index from falling below 0.
    while (suffix > 0 && suffix < oldSize &&
           starts_[std::size_t(oldSize - suffix)] == starts_[std::size_t(oldSize - suffix - 1)])
        --suffix;

    std::vector<std::size_t> middleStarts;
    const std::string middle =
        cp932::Encode(memoText.mid(prefix, newSize - prefix - suffix), &middleStarts);
    const std::size_t keepFront = starts_[std::size_t(prefix)];
    const std::size_t keepBack = starts_[std::size_t(oldSize - suffix)];

    std::string bytes = bytes_.substr(0, keepFront);
    bytes += middle;
    bytes.append(bytes_, keepBack);
    std::vector<std::size_t> starts(starts_.begin(), starts_.begin() + prefix);
    // The middle's closing entry is left out, as the loop below supplies that offset.
    for (std::size_t i = 0; i + 1 < middleStarts.size(); ++i)
        starts.push_back(keepFront + middleStarts[i]);
    // Runs through oldSize to carry the byte count along.
    for (qsizetype u = oldSize - suffix; u <= oldSize; ++u)
        starts.push_back(starts_[std::size_t(u)] - keepBack + keepFront + middle.size());

    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    text_ = memoText;
    asRead_ = false;
}

std::size_t ShownLine::ByteOf(qsizetype unit) const
{
    if (unit <= 0)
        return 0;
    return starts_[std::min(std::size_t(unit), starts_.size() - 1)];
}

std::pair<qsizetype, qsizetype> ShownLine::Units(std::size_t begin, std::size_t end) const
{
    if (begin >= end)
        return {0, 0};
    const auto units = starts_.end() - 1;
    // The first character whose start lies after `begin`, less one, holds `begin`.
    auto first = std::upper_bound(starts_.begin(), units, begin);
    if (first != starts_.begin())
        --first;
    // Steps back to the first unit of a character made of several.
    while (first != starts_.begin() && *(first - 1) == *first)
        --first;
    // With starts 0, 1, 3, 4, bytes [2, 3) give units [1, 2).
    const auto last = std::lower_bound(first, units, end);
    return {first - starts_.begin(), last - starts_.begin()};
}

std::pair<std::size_t, std::size_t> ShownLine::CharOf(std::size_t offset) const
{
    auto next = std::upper_bound(starts_.begin(), starts_.end() - 1, offset);
    const std::size_t start = next == starts_.begin() ? 0 : *(next - 1);
    const std::size_t end = next == starts_.end() - 1 ? bytes_.size() : *next;
    return {start, end - start};
}

// The end of the line, and anything past it, counts as a start.
bool ShownLine::IsCharStart(std::size_t offset) const
{
    return offset >= bytes_.size() || CharOf(offset).first == offset;
}

// Each unit is replaced by exactly one, so the offsets still fit; CR LF becomes two LFs.
QString ShownLine::AsMemoHolds(QString text)
{
    for (QChar& c : text) {
        switch (c.unicode()) {
        case '\r':
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case 0xFDD0:  // the document's frame marks
        case 0xFDD1: c = u'\n'; break;
        case QChar::Nbsp: c = u' '; break;
        default: break;
        }
    }
    return text;
}

}  // namespace app
