#pragma once
// The field table's grid: a string grid's cells in a QTableWidget, with the keys a person
// expects of one. The cells' texts are the field table; only the commands and the person
// typing write them.
#include <QBrush>
#include <QString>

class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace app {

// The 3 x 13 grid with its heading row and column, at `geometry`.
QTableWidget* MakeGrid(QWidget* parent, const QRect& geometry);

// The look of a cell beyond its text: background, the mark of a split field, a tooltip.
// Changes only what differs, so drawing the same fields again costs nothing.
void SetCellLook(QTableWidgetItem& item, const QBrush& background, bool marked,
                 const QString& toolTip);
bool CellMarked(const QTableWidgetItem& item);

}  // namespace app
