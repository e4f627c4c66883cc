/*
 * Describes a caret or selection in a CP932 line as one line of status text, and draws a label and
 * a status bar that cut long text with an ellipsis. NotesFor first compares the bytes shown with
 * what the file holds and keeps the result in LineNotes; StatusText later joins those notes with
 * the position, the byte and its fields. Offsets are zero-based bytes here, and one is added when
 * they are put into text. Both widgets keep their full text and cut it afresh at each paint, so a
 * new width needs no bookkeeping.
 */
#include "app/status_line.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>

#include "app/field_overlay.h"
#include "app/shown_line.h"
#include "document/input_stream.h"
#include "text/cp932.h"

namespace app {

namespace {

// The caller keeps `offset + count` within `bytes`. The cast stops a signed char from 0x80 up
// being formatted as a negative number: the bytes 8A BF give "8ABF".
QString Hex(const std::string& bytes, std::size_t offset, std::size_t count)
{
    QString out;
    for (std::size_t i = offset; i < offset + count; ++i)
        out += QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QChar('0'));
    return out.toUpper();
}

// The byte at `offset` and the character it belongs to.
QString ByteText(const ShownLine& line, std::size_t offset)
{
    const std::string& bytes = line.Bytes();
    // `offset` may be a trail byte, so decoding starts at the character's first byte, not at
    // `offset`.
    const auto [start, length] = line.CharOf(offset);
    const QString character = cp932::Decode(std::string_view(bytes).substr(start, length));
    QString text = QStringLiteral("0x") + Hex(bytes, offset, 1);
    if (character == QChar(0xFFFD))
        //: CP932 の文字ではありません
        return text + ' ' + QCoreApplication::translate("kelvad", "not a CP932 character");
    // The byte's number counts from the character's start: offset 5 in a two-byte character
    // starting at 4 is byte 2.
    if (length > 1)
        //: 「%1」%2 の%3バイト目
        return text +
               QCoreApplication::translate("kelvad", "「%1」%2, byte %3")
                   .arg(character, Hex(bytes, start, length), QString::number(offset - start + 1));
    const char16_t c = character.at(0).unicode();
    if (c < 0x20 || c == 0x7F)
        //: 制御文字
        return text + ' ' + QCoreApplication::translate("kelvad", "control character");
    return text + QStringLiteral("「%1」").arg(character);
}

QString FieldsHolding(const std::vector<FieldSpan>& spans, std::size_t offset)
{
    QStringList names;
    for (const FieldSpan& span : spans)
        if (span.begin <= offset && offset < span.end)
            names << QStringLiteral("No%1").arg(span.field);
    //: フィールド外
    return names.isEmpty() ? QCoreApplication::translate("kelvad", "outside the fields")
                           : names.join(QStringLiteral(", "));
}

}  // namespace

bool LooksUtf8(std::string_view bytes, bool cutAtEnd)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t c;
        // C0 and C1 could only start overlong forms and F5 upward only code points past U+10FFFF,
        // so they fail here with the stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF)
            n = 2, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF)
            n = 3, c = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4)
            n = 4, c = b & 0x07;
        else
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            // A sequence running off the end passes only in a cut line that already held a
            // complete character beyond ASCII; one broken character alone proves nothing.
            if (i + k >= bytes.size())
                return cutAtEnd && beyondAscii;
            const auto t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 through 0xC1 to U+3042.
            c = c << 6 | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        beyondAscii = true;
        i += n;
    }
    return beyondAscii;
}

LineNotes NotesFor(std::string_view shown, std::int64_t lineBytes, std::string_view lineEnd)
{
    LineNotes notes;
    notes.read = true;
    std::int64_t ending = 0;
    // CR LF counts as two bytes and a bare LF as one; a last line without LF has no ending to
    // subtract. So 102 bytes ending in CR LF give a length of 100.
    if (lineEnd.size() >= 1 && lineEnd.back() == '\n')
        ending = lineEnd.size() >= 2 && lineEnd[lineEnd.size() - 2] == '\r' ? 2 : 1;
    notes.fileLength = std::max<std::int64_t>(lineBytes - ending, 0);
    const auto shownLength = std::int64_t(shown.size());
    const auto limit = std::int64_t(document::kLineLimit);
    notes.cut = notes.fileLength > limit;
    // A cut line is expected to show `limit` bytes, so only a line shorter than both its file
    // length and the limit is taken to end at a NUL.
    notes.endsAtNul = shownLength < std::min(notes.fileLength, limit);
    const QString text = cp932::Decode(shown);
    // UTF-8 is considered only after CP932 decoding has failed somewhere, since some byte
    // sequences are valid in both.
    notes.looksUtf8 = text.contains(QChar(0xFFFD)) && LooksUtf8(shown, notes.cut);
    return notes;
}

QString StatusText(const ShownLine& line, qsizetype anchor, qsizetype position,
                   const std::vector<FieldSpan>& spans, const LineNotes& notes)
{
    const std::string& bytes = line.Bytes();
    // Only the untouched empty memo gives no text; an empty line that was read is still described.
    if (!notes.read && line.AsRead() && bytes.empty())
        return QString();
    QStringList parts;
    const std::size_t at = line.ByteOf(position);
    if (anchor != position) {
        // The anchor lies after the caret in a backward selection, hence min and max. Both ends
        // are turned into bytes before subtracting, so two double-byte characters count as length
        // 4.
        const std::size_t from = line.ByteOf(std::min(anchor, position));
        const std::size_t to = line.ByteOf(std::max(anchor, position));
        //: 選択 位置 %1 長さ %2
        parts << QCoreApplication::translate("kelvad", "Selected: position %1, length %2")
                     .arg(from + 1)
                     .arg(to - from);
    } else if (at < bytes.size()) {
        //: 位置 %1 %2 %3
        parts << QCoreApplication::translate("kelvad", "Position %1 %2 %3")
                     .arg(QString::number(at + 1), ByteText(line, at), FieldsHolding(spans, at));
    } else {
        //: 位置 %1（行末）
        parts << QCoreApplication::translate("kelvad", "Position %1 (end of line)").arg(at + 1);
    }
    // Positions and lengths ungrouped, as they are typed into the grid.
    //: 行 %1 バイト
    parts << QCoreApplication::translate("kelvad", "Line of %1 bytes").arg(bytes.size());
    // The notes describe the line as the file holds it, so they are left out once the memo's text
    // differs from what was read.
    if (line.AsRead()) {
        if (notes.cut) {
            //: %1 バイトで切れています（行は %2 バイト）
            parts << QCoreApplication::translate("kelvad", "Cut at %1 bytes (the line has %2)")
                         .arg(document::kLineLimit)
                         .arg(notes.fileLength);
        }
        if (notes.endsAtNul) {
            //: NUL バイトで表示が終わります（行は %1 バイト）
            parts << QCoreApplication::translate("kelvad",
                                                 "Shown up to a NUL byte (the line has %1 bytes)")
                         .arg(notes.fileLength);
        }
        if (notes.looksUtf8) {
            //: CP932 として読めない行です。UTF-8 のファイルでは？
            parts << QCoreApplication::translate("kelvad",
                                                 "Not readable as CP932: is it a UTF-8 file?");
        }
    } else {
        //: 表示中の行を編集しています
        parts << QCoreApplication::translate("kelvad", "The line shown is being edited");
    }
    // The splits of the fields at the caret first: the line may be too short for all.
    QStringList here, elsewhere;
    for (const FieldSpan& span : spans) {
        const QString split = SplitText(span, line);
        if (split.isEmpty())
            continue;
        // With a selection no field counts as being at the caret, and the splits keep the order of
        // `spans`.
        const bool holds = anchor == position && span.begin <= at && at < span.end;
        (holds ? here : elsewhere) << split;
    }
    parts << here << elsewhere;
    //: ／
    return parts.join(' ' + QCoreApplication::translate("kelvad", "/") + ' ');
}

QString ElidedLabel::Drawn() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          Drawn(), foregroundRole());
}

ElidedStatusBar::ElidedStatusBar(QWidget* parent) : QStatusBar(parent)
{
    // Qt also emits this with an empty string when a message goes, which clears the tooltip.
    connect(this, &QStatusBar::messageChanged, this,
            [this](const QString& message) { setToolTip(message); });
}

QRect ElidedStatusBar::MessageArea() const
{
    QRect area = rect().adjusted(4, 0, -4, 0);
    // Showing a message hides the widgets added with addWidget, so the visible ones left are the
    // permanent ones. One at x 300 puts the right edge at 296.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow())
            area.setRight(std::min(area.right(), child->geometry().left() - 4));
    }
    return area;
}

QString ElidedStatusBar::DrawnMessage() const
{
    const QString message = currentMessage();
    if (message.isEmpty())
        return message;
    return fontMetrics().elidedText(message, Qt::ElideRight, MessageArea().width());
}

void ElidedStatusBar::paintEvent(QPaintEvent* event)
{
    QStatusBar::paintEvent(event);
    const QString drawn = DrawnMessage();
    // A message that fits has been drawn properly by the base class already.
    if (drawn == currentMessage())
        return;
    // Drawn over the plain status line's clipped text, from its left edge.
    QPainter painter(this);
    QRect area = MessageArea();
    area.setLeft(0);
    painter.setClipRect(area);
    painter.fillRect(area, palette().brush(backgroundRole()));
    QStyleOption option;
    option.initFrom(this);
    // The fill also wiped the style's panel, so it is painted again before the text.
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().windowText().color());
    painter.drawText(MessageArea(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine,
                     drawn);
}

}  // namespace app
