#include "app/byte_view.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>

namespace app {

ByteView::ByteView(QPlainTextEdit& memo, QTableWidget& grid, QLabel& status)
    : QObject(&memo), memo_(memo), grid_(grid), status_(status)
{
    connect(memo.document(), &QTextDocument::contentsChanged, this, &ByteView::Edited);
    memo.installEventFilter(this);
    memo.viewport()->installEventFilter(this);
    connect(&memo, &QPlainTextEdit::cursorPositionChanged, this, &ByteView::Tell);
    connect(&memo, &QPlainTextEdit::selectionChanged, this, &ByteView::Tell);
    // Only a cell's text moves a field; the look that Redraw gives the cells does not.
    connect(grid.model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                    roles.contains(Qt::EditRole))
                    Redraw();
            });
}

bool ByteView::eventFilter(QObject*, QEvent* event)
{
    // A message a run left in the status line covers the caret's place until the person
    // turns to the line.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
        if (auto* line = qobject_cast<QStatusBar*>(status_.parentWidget()))
            line->clearMessage();
    return false;
}

void ByteView::Show(std::string_view bytes, const LineNotes& notes)
{
    notes_ = notes;
    const QString text = line_.Show(bytes);
    showing_ = true;
    memo_.setPlainText(text);
    showing_ = false;
    Redraw();
}

void ByteView::Edited()
{
    if (showing_)
        return;
    line_.Follow(memo_.toPlainText());
    Redraw();
}

void ByteView::Redraw()
{
    spans_ = FieldSpans(
        [this](int col, int row) {
            const QTableWidgetItem* item = grid_.item(row, col);
            return item ? item->text() : QString();
        },
        line_);
    DrawFields(memo_, grid_, line_, spans_);
    Tell();
}

void ByteView::Tell()
{
    if (showing_)
        return;
    const QTextCursor cursor = memo_.textCursor();
    const QString text = StatusText(line_, cursor.anchor(), cursor.position(), spans_, notes_);
    status_.setText(text);
    status_.setToolTip(text);
}

}  // namespace app
