#pragma once
// Ways to fill the grid without counting bytes: a proposed layout, a field from the bytes
// selected in Memo1, and names for the fields. Each fills grid cells only as typing would.
#include <array>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "index/layout_proposal.h"

class QPlainTextEdit;
class QTableWidget;

namespace app {

class ShownLine;

using FieldNames = std::array<QString, 12>;

// Grid rows 1 to 12 whose 位置 and 長さ cells are both empty, from the top.
std::vector<int> FreeRows(const QTableWidget& grid);

// A field's heading: its name, else "No1" … "No12". `field` is 1-based.
QString FieldTitle(const FieldNames& names, int field);

// Marks drawn over the memo before each byte offset of `starts` on the line it shows, for as
// long as the object lives. Display only.
class StartTicks : public QWidget {
    Q_OBJECT

public:
    StartTicks(QPlainTextEdit& memo, const ShownLine& line, std::vector<std::size_t> starts);

    // Text positions of the ticks on the memo's line (tests).
    const std::vector<qsizetype>& Units() const { return units_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit& memo_;
    std::vector<qsizetype> units_;
};

// The proposal as a list in a dialog: start, length, reason and name of each field, how many
// grid rows are free, and a box for the ranks. Whether the ranks are wanted too, or nothing
// when cancelled.
std::optional<bool> AskProposal(QWidget* owner, const indexing::Proposal& proposal, int freeRows);

// Twelve edits for the fields' names, the one for `focus` (1 to 12) first in view. The names
// given, or nothing when cancelled.
std::optional<FieldNames> AskNames(QWidget* owner, const FieldNames& names, int focus);

}  // namespace app
