#include "app/grid.h"

#include <limits>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace app {

namespace {

constexpr int kRows = 13;
constexpr int kCols = 3;
constexpr int kMarkRole = Qt::UserRole + 1;
// More than a cell ever shows; a pasted text of any length is drawn from its start.
constexpr qsizetype kDrawnChars = 64;

bool IsHeading(const QModelIndex& index)
{
    return index.row() == 0 || index.column() == 0;
}

void MoveDown(QTableWidget& grid)
{
    const int row = grid.currentRow();
    if (row >= 1 && row < kRows - 1)
        grid.setCurrentCell(row + 1, std::max(grid.currentColumn(), 1));
}

// Focus to the next (or previous) control the Tab key stops at, outside the grid.
void Leave(QTableWidget& grid, bool forward)
{
    QWidget* window = grid.window();
    QWidget* w = &grid;
    do {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    } while (w != &grid && (grid.isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) == 0 ||
                            !w->isEnabled() || !w->isVisibleTo(window)));
    if (w != &grid)
        w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Tab order among the field cells: position and length of No1, then of No2, and so on.
void MoveAlong(QTableWidget& grid, bool forward)
{
    const int row = grid.currentRow();
    const int col = grid.currentColumn();
    if (row < 1 || col < 1) {
        grid.setCurrentCell(1, 1);
        return;
    }
    const int k = (row - 1) * 2 + (col - 1) + (forward ? 1 : -1);
    if (k < 0 || k >= (kRows - 1) * 2) {
        Leave(grid, forward);
        return;
    }
    grid.setCurrentCell(k / 2 + 1, k % 2 + 1);
}

void ClearSelectedCells(QTableWidget& grid)
{
    QList<QTableWidgetItem*> items = grid.selectedItems();
    if (items.isEmpty() && grid.currentItem())
        items.append(grid.currentItem());
    for (QTableWidgetItem* item : items)
        if (item->flags() & Qt::ItemIsEditable)
            item->setText(QString());
}

enum class GridKey { None, Next, Previous, LeaveForward, LeaveBack, Down, Clear };

GridKey Classify(const QKeyEvent& key)
{
    const bool ctrl = key.modifiers() & Qt::ControlModifier;
    const bool alt = key.modifiers() & (Qt::AltModifier | Qt::MetaModifier);
    if (alt)
        return GridKey::None;
    switch (key.key()) {
    case Qt::Key_Tab:
        if (key.modifiers() & Qt::ShiftModifier)
            return ctrl ? GridKey::LeaveBack : GridKey::Previous;
        return ctrl ? GridKey::LeaveForward : GridKey::Next;
    case Qt::Key_Backtab: return ctrl ? GridKey::LeaveBack : GridKey::Previous;
    case Qt::Key_Return:
    case Qt::Key_Enter: return ctrl ? GridKey::None : GridKey::Down;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: return ctrl ? GridKey::None : GridKey::Clear;
    default: return GridKey::None;
    }
}

void Navigate(QTableWidget& grid, GridKey key)
{
    switch (key) {
    case GridKey::Next: MoveAlong(grid, true); break;
    case GridKey::Previous: MoveAlong(grid, false); break;
    case GridKey::LeaveForward: Leave(grid, true); break;
    case GridKey::LeaveBack: Leave(grid, false); break;
    case GridKey::Down: MoveDown(grid); break;
    case GridKey::Clear: ClearSelectedCells(grid); break;
    case GridKey::None: break;
    }
}

// The keys of the grid while no cell is being typed into.
class GridKeys : public QObject {
public:
    explicit GridKeys(QTableWidget* grid) : QObject(grid), grid_(*grid) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &grid_ || event->type() != QEvent::KeyPress)
            return false;
        const GridKey key = Classify(*static_cast<QKeyEvent*>(event));
        if (key == GridKey::None)
            return false;
        Navigate(grid_, key);
        return true;
    }

private:
    QTableWidget& grid_;
};

// A click on a field's heading (No1 … No12) is a click on that field: its 位置 cell becomes the
// current one, so that what is typed next goes there. The headings themselves take nothing.
class HeadingClicks : public QObject {
public:
    explicit HeadingClicks(QTableWidget* grid) : QObject(grid), grid_(*grid) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = grid_.indexAt(mouse->position().toPoint());
        if (!index.isValid() || index.column() != 0 || index.row() < 1)
            return false;
        // Moving on ends any typing where it was, as a click on another cell does.
        grid_.setCurrentCell(index.row(), 1);
        grid_.setFocus(Qt::MouseFocusReason);
        return true;
    }

private:
    QTableWidget& grid_;
};

// A cell being typed into holds the typed text at once, as a string grid's cell does, so a
// command started by a click or a menu reads what the person sees in the cell. Tab, Return
// and Ctrl+Tab end the typing and move on as they do outside it.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(QTableWidget* grid) : QStyledItemDelegate(grid), grid_(*grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(std::numeric_limits<int>::max());
            auto* self = const_cast<GridDelegate*>(this);
            connect(line, &QLineEdit::textEdited, self,
                    [self, line] { emit self->commitData(line); });
        }
        return editor;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (IsHeading(index))
            PaintHeading(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
        if (index.data(kMarkRole).toBool()) {
            // A red corner, as a spreadsheet marks a cell with a note.
            const QRect r = option.rect;
            const QPoint corner = r.topRight();
            const QPoint points[] = {corner, corner - QPoint(6, 0), corner + QPoint(0, 6)};
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0xD0, 0x10, 0x10));
            painter->drawPolygon(points, 3);
            painter->restore();
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->text.size() > kDrawnChars)
            option->text.truncate(kDrawnChars);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const GridKey key = Classify(*static_cast<QKeyEvent*>(event));
            if (key != GridKey::None && key != GridKey::Clear) {
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                Navigate(grid_, key);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Headings take no focus, so they are not enabled items; they are drawn as enabled ones,
    // in a size that shows their whole text.
    static void PaintHeading(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index)
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect area = option.rect.adjusted(2, 0, -1, 0);
        QFont font = option.font;
        if (font.pixelSize() > 0) {
            while (font.pixelSize() > 8 &&
                   QFontMetrics(font).horizontalAdvance(text) > area.width())
                font.setPixelSize(font.pixelSize() - 1);
        }
        painter->save();
        const QVariant background = index.data(Qt::BackgroundRole);
        painter->fillRect(option.rect, background.isValid() ? background.value<QBrush>()
                                                            : option.palette.button());
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Active, QPalette::ButtonText));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

    QTableWidget& grid_;
};

}  // namespace

QTableWidget* MakeGrid(QWidget* parent, const QRect& geometry)
{
    auto* grid = new QTableWidget(kRows, kCols, parent);
    grid->setObjectName("StringGrid");
    grid->setGeometry(geometry);
    // The heading row and column are the grid's own first row and column, as in a string grid.
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setMinimumSectionSize(10);
    grid->verticalHeader()->setMinimumSectionSize(10);
    grid->horizontalHeader()->setDefaultSectionSize(35);
    grid->verticalHeader()->setDefaultSectionSize(15);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
    // Tab is the grid's own (GridKeys): it skips the headings and leaves at the ends.
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    grid->setItemDelegate(new GridDelegate(grid));
    grid->setTextElideMode(Qt::ElideNone);
    grid->installEventFilter(new GridKeys(grid));
    grid->viewport()->installEventFilter(new HeadingClicks(grid));
    const QBrush fixedBrush = grid->palette().button();
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            auto* item = new QTableWidgetItem();
            if (row == 0 || col == 0) {
                item->setFlags(Qt::NoItemFlags);
                item->setBackground(fixedBrush);
            }
            grid->setItem(row, col, item);
        }
    grid->setCurrentCell(1, 1);
    return grid;
}

void SetCellLook(QTableWidgetItem& item, const QBrush& background, bool marked,
                 const QString& toolTip)
{
    const bool heading = item.row() == 0 || item.column() == 0;
    if (!heading && item.background() != background)
        item.setBackground(background);
    if (item.data(kMarkRole).toBool() != marked)
        item.setData(kMarkRole, marked);
    if (item.toolTip() != toolTip)
        item.setToolTip(toolTip);
}

bool CellMarked(const QTableWidgetItem& item)
{
    return item.data(kMarkRole).toBool();
}

}  // namespace app
