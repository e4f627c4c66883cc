#pragma once
// What the status line says about the caret or the selection in Memo1 and about the line.
#include <cstdint>
#include <vector>

#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace app {

class ShownLine;
struct FieldSpan;

// What the reader knows of the line shown beyond its bytes.
struct LineNotes {
    bool read = false;            // a line the reader read, not the empty memo at start
    bool cut = false;             // longer than the reader keeps
    bool endsAtNul = false;       // holds a NUL byte, where the line shown ends
    std::int64_t fileLength = 0;  // the line's bytes in the file, its line end left out
    bool looksUtf8 = false;       // not CP932 throughout, but valid UTF-8
};

// Reads the facts above from the line's bytes and from what the file holds there; `lineBytes`
// counts the line end.
LineNotes NotesFor(std::string_view shown, std::int64_t lineBytes, std::string_view lineEnd);

// Whether `bytes` is valid UTF-8 holding at least one character beyond ASCII. A character cut
// off at the very end counts as valid when `cutAtEnd`.
bool LooksUtf8(std::string_view bytes, bool cutAtEnd);

// The caret stands at text position `position`; `anchor` differs from it for a selection.
QString StatusText(const ShownLine& line, qsizetype anchor, qsizetype position,
                   const std::vector<FieldSpan>& spans, const LineNotes& notes);

// A label that draws as much of its text as fits, cut with "…"; text() stays whole.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text as drawn at the label's present width.
    QString Drawn() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A status line whose passing messages (progress, an export's summary) are cut with "…" where
// they do not fit, the whole message in its tooltip; currentMessage() stays whole.
class ElidedStatusBar : public QStatusBar {
public:
    explicit ElidedStatusBar(QWidget* parent);
    // The passing message as drawn at the present width; empty without one.
    QString DrawnMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the passing message goes: left of the permanent widgets.
    QRect MessageArea() const;
};

}  // namespace app
