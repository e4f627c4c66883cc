#pragma once
// Memo1 seen as bytes: the status line for its caret and the field overlay, kept up to date
// as lines are shown, the caret moves, the memo is edited and the grid is typed into.
#include <string_view>
#include <vector>

#include <QObject>

#include "app/field_overlay.h"
#include "app/shown_line.h"
#include "app/status_line.h"

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace app {

class ByteView : public QObject {
public:
    ByteView(QPlainTextEdit& memo, QTableWidget& grid, QLabel& status);

    // Shows a line's bytes in the memo.
    void Show(std::string_view bytes, const LineNotes& notes);

    const ShownLine& Line() const { return line_; }
    const std::vector<FieldSpan>& Spans() const { return spans_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Edited();
    void Redraw();
    void Tell();

    QPlainTextEdit& memo_;
    QTableWidget& grid_;
    QLabel& status_;
    ShownLine line_;
    LineNotes notes_;
    std::vector<FieldSpan> spans_;
    bool showing_ = false;
};

}  // namespace app
