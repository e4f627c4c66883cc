#include "app/byte_view.h"

#include <QEvent>
#include <QKeyEvent>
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

namespace {

// A half-width ﾞ or ﾟ: Qt takes it for a mark combining with the kana before it.
bool SoundMark(QChar c)
{
    return c == QChar(0xFF9E) || c == QChar(0xFF9F);
}

// Qt moves the caret by grapheme cluster, so ｶﾞ would be one step; here each of its bytes is a
// character of its own with a caret stop before it. Handles Left and Right (with Shift or not)
// where they would step over a mark; returns whether it did.
bool StepOntoSoundMark(QPlainTextEdit& memo, const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() != Qt::Key_Left && key.key() != Qt::Key_Right) ||
        (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier))
        return false;
    const bool select = modifiers == Qt::ShiftModifier;
    QTextCursor cursor = memo.textCursor();
    if (cursor.hasSelection() && !select)
        return false;  // the caret goes to the selection's edge, as anywhere else
    const int at = cursor.position();
    const QTextDocument& document = *memo.document();
    // Right steps onto the mark after the caret's character, Left back onto the one before.
    const int to = key.key() == Qt::Key_Right ? at + 1 : at - 1;
    if (to < 0 || !SoundMark(document.characterAt(to)))
        return false;
    cursor.setPosition(to, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    memo.setTextCursor(cursor);
    return true;
}

}  // namespace

bool ByteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &memo_ && event->type() == QEvent::KeyPress &&
        StepOntoSoundMark(memo_, static_cast<const QKeyEvent&>(*event))) {
        if (auto* line = qobject_cast<QStatusBar*>(status_.parentWidget()))
            line->clearMessage();
        return true;
    }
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
