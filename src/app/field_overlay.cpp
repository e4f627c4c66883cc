/*
 * Turns the position and length cells of the grid into byte ranges of the shown line, and paints
 * them in both the memo and the grid. FieldSpans reads the cells and notes where an edge falls
 * inside a two-byte character; DrawFields takes those spans, tints them and marks the cut
 * characters, with SplitText supplying the wording. Spans count bytes while the memo counts text
 * positions, so each range goes through ShownLine::Units before it is drawn. Spans must be drawn
 * with the same line they were computed from.
 */
#include "app/field_overlay.h"

#include <array>
#include <optional>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>

#include "app/grid.h"
#include "app/shown_line.h"
#include "base/bytes.h"
#include "text/cp932.h"

namespace app {

namespace {

// Grid rows 1 to 12 hold the fields, and a field's number is its row.
constexpr int kFieldRows = 12;

// A character as the status line and the grid's notes name it: 「早」9181.
QString CharText(const ShownLine& line, std::size_t offset)
{
    // offset may be either byte of the character; SplitText passes the second one for a cut start.
    const auto [start, length] = line.CharOf(offset);
    const std::string_view bytes = std::string_view(line.Bytes()).substr(start, length);
    QString hex;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (const char b : bytes)
        hex += QStringLiteral("%1").arg(static_cast<unsigned char>(b), 2, 16, QChar('0'));
    return QStringLiteral("「%1」%2").arg(cp932::Decode(bytes), hex.toUpper());
}

// A cell's text as the bytes the commands read, when it is ASCII: only ASCII can be a number,
// and a pasted text of any length is not encoded on every keystroke.
std::optional<std::string> AsciiBytes(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return std::nullopt;
    return text.toLatin1().toStdString();
}

}  // namespace

std::vector<FieldSpan> FieldSpans(const std::function<QString(int col, int row)>& cell,
                                  const ShownLine& line)
{
    std::vector<FieldSpan> spans;
    const std::string_view bytes = line.Bytes();
    for (int row = 1; row <= kFieldRows; ++row) {
        const std::optional<std::string> position = AsciiBytes(cell(1, row));
        const std::optional<std::string> length = AsciiBytes(cell(2, row));
        // A row without two integers yields no span at all, so spans can be fewer than rows and
        // are matched by field, not by index.
        if (!position || !length || !base::IsInt(*position) || !base::IsInt(*length))
            continue;
        const std::string_view cut =
            base::Substring(bytes, base::ToInt(*position), base::ToInt(*length));
        FieldSpan span;
        span.field = row;
        if (!cut.empty()) {
            // The offset is taken from the cut itself, so this relies on the cut being a view into
            // bytes. It also means the span covers what was really cut, not the length typed. When
            // nothing was cut, the span is still added, so the row keeps its tint in the grid.
            span.begin = std::size_t(cut.data() - bytes.data());
            span.end = span.begin + cut.size();
            span.startsInside = !line.IsCharStart(span.begin);
            // end is one past the last byte: if no character starts there, the last one was cut in
            // two.
            span.endsInside = !line.IsCharStart(span.end);
        }
        spans.push_back(span);
    }
    return spans;
}

QColor FieldColour(int field)
{
    // Neighbouring fields far apart on the colour wheel; light enough to read text through.
    QColor colour = QColor::fromHsv((field - 1) * 137 % 360, 110, 255);
    colour.setAlpha(120);
    return colour;
}

QString SplitText(const FieldSpan& span, const ShownLine& line)
{
    const QString field = QStringLiteral("No%1").arg(span.field);
    // Tested before the single cases, which would each report only one edge. With a one-byte A
    // followed by 早 and 田, position 3 and length 2 give begin 2 and end 4: from byte 2 of 早 to
    // byte 1 of 田.
    if (span.startsInside && span.endsInside) {
        //: %1 は%2の2バイト目から%3の1バイト目まで
        return QCoreApplication::translate("kelvad", "%1 runs from byte 2 of %2 to byte 1 of %3")
            .arg(field, CharText(line, span.begin), CharText(line, span.end - 1));
    }
    if (span.startsInside) {
        //: %1 は%2の2バイト目から
        return QCoreApplication::translate("kelvad", "%1 starts at byte 2 of %2")
            .arg(field, CharText(line, span.begin));
    }
    if (span.endsInside) {
        //: %1 は%2の1バイト目まで
        return QCoreApplication::translate("kelvad", "%1 ends at byte 1 of %2")
            .arg(field, CharText(line, span.end - 1));
    }
    return QString();
}

void DrawFields(QPlainTextEdit& memo, QTableWidget& grid, const ShownLine& line,
                const std::vector<FieldSpan>& spans)
{
    QList<QTextEdit::ExtraSelection> selections;
    auto select = [&](qsizetype first, qsizetype last, const QTextCharFormat& format) {
        // A span that covers nothing adds no selection.
        if (first >= last)
            return;
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(memo.document());
        selection.cursor.setPosition(int(first));
        selection.cursor.setPosition(int(last), QTextCursor::KeepAnchor);
        selection.format = format;
        selections.append(selection);
    };
    // Indexed by row number, so slot 0 stays unused; a null entry is a row without a span.
    std::array<const FieldSpan*, kFieldRows + 1> byRow{};
    for (const FieldSpan& span : spans) {
        byRow[std::size_t(span.field)] = &span;
        QTextCharFormat tint;
        tint.setBackground(FieldColour(span.field));
        const auto [first, last] = line.Units(span.begin, span.end);
        select(first, last, tint);
    }
    // The cut characters on top, so that they show whatever the tints.
    QTextCharFormat cut;
    cut.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    cut.setUnderlineColor(Qt::red);
    cut.setForeground(QColor(0xC0, 0x00, 0x00));
    for (const FieldSpan& span : spans) {
        if (span.startsInside) {
            const auto [first, last] = line.Units(span.begin, span.begin + 1);
            select(first, last, cut);
        }
        if (span.endsInside) {
            const auto [first, last] = line.Units(span.end - 1, span.end);
            select(first, last, cut);
        }
    }
    // Replaces the former list, so it is called even when empty, to wipe old tints. Extra
    // selections leave the document itself unchanged, so drawing does not count as an edit.
    memo.setExtraSelections(selections);

    for (int row = 1; row <= kFieldRows; ++row) {
        const FieldSpan* span = byRow[std::size_t(row)];
        const QString split = span ? SplitText(*span, line) : QString();
        for (int col = 0; col < 3; ++col) {
            QTableWidgetItem* item = grid.item(row, col);
            if (!item)
                continue;
            // Column 0 is marked for either cut, column 1 (position) for a cut start, column 2
            // (length) for a cut end.
            const bool marked =
                span && ((col == 0 && !split.isEmpty()) || (col == 1 && span->startsInside) ||
                         (col == 2 && span->endsInside));
            // Rows without a span are passed too, with an empty brush and note, so an earlier look
            // does not linger. Only the look may change here: ByteView redraws when a cell's text
            // changes, which would lead back into this loop.
            SetCellLook(*item, col > 0 && span ? QBrush(FieldColour(row)) : QBrush(), marked,
                        split);
        }
    }
}

}  // namespace app
