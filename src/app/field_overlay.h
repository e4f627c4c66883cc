#pragma once
// The fields of the grid drawn over Memo1: each field's bytes tinted, its grid row in the same
// colour, and a mark on a row whose field starts or ends inside a double-byte character.
// Display only: nothing here writes a cell's text or anything a command reads.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

class QPlainTextEdit;
class QTableWidget;

namespace app {

class ShownLine;

struct FieldSpan {
    int field = 0;          // 1 to 12
    std::size_t begin = 0;  // 0-based byte offsets [begin, end) in the line, as the commands cut
    std::size_t end = 0;    // the field; begin == end for a field empty on this line
    bool startsInside = false;  // begins on the second byte of a double-byte character
    bool endsInside = false;    // ends after the first byte of one
};

// The fields whose position and length cells both hold numbers, as the commands would
// convert them; `cell(col, row)` gives a cell's text.
std::vector<FieldSpan> FieldSpans(const std::function<QString(int col, int row)>& cell,
                                  const ShownLine& line);

QColor FieldColour(int field);

// How a split field cuts its character, in words: empty when it cuts none.
QString SplitText(const FieldSpan& span, const ShownLine& line);

// Tints Memo1 and the grid rows for `spans`; clears what an earlier call drew.
void DrawFields(QPlainTextEdit& memo, QTableWidget& grid, const ShownLine& line,
                const std::vector<FieldSpan>& spans);

}  // namespace app
