/*
 * Finds the grid rows still free, titles a field, paints start marks over a memo and runs two
 * modal dialogs. The functions keep nothing between calls and change no grid cell: the caller gets
 * plain values back and writes them itself. A cancelled dialog gives nothing, which stays distinct
 * from an answer accepted unchanged. StartTicks is the one object that lives on: it turns byte
 * offsets into text positions once, then looks up their pixels at each paint.
 */
#include "app/field_tools.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/shown_line.h"
#include "app/window.h"

namespace app {

std::vector<int> FreeRows(const QTableWidget& grid)
{
    std::vector<int> rows;
    for (int row = 1; row <= 12; ++row) {
        const QTableWidgetItem* position = grid.item(row, 1);
        const QTableWidgetItem* length = grid.item(row, 2);
        // A cell that was never written has no item, so a null pointer counts as empty just as
        // empty text does. One filled cell of the two keeps the row out, and so does a cell
        // holding only blanks, since nothing is trimmed here.
        if ((!position || position->text().isEmpty()) && (!length || length->text().isEmpty()))
            rows.push_back(row);
    }
    return rows;
}

QString FieldTitle(const FieldNames& names, int field)
{
    // The subscript is unchecked, so `field` must lie in 1 to 12: field 1 reads names[0].
    const QString& name = names[std::size_t(field - 1)];
    return name.isEmpty() ? QStringLiteral("No%1").arg(field) : name;
}

StartTicks::StartTicks(QPlainTextEdit& memo, const ShownLine& line, std::vector<std::size_t> starts)
    : QWidget(memo.viewport()), memo_(memo)
{
    setObjectName("StartTicks");
    // Clicks and drags pass through to the memo, so text can still be selected under the ticks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An offset at or past the end has no character to stand before and gets no tick: on a line of
    // 10 bytes 9 is kept and 10 is dropped. The line itself is not kept, so another line needs a
    // new object.
    for (const std::size_t start : starts)
        if (start < line.Bytes().size())
            units_.push_back(line.Units(start, start + 1).first);
    setGeometry(memo.viewport()->rect());
    // No layout sizes a child of the viewport, so the filter passes on each resize.
    memo.viewport()->installEventFilter(this);
    show();
    raise();
}

bool StartTicks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == memo_.viewport() && event->type() == QEvent::Resize)
        setGeometry(memo_.viewport()->rect());
    // False lets the viewport handle its own event as well.
    return false;
}

void StartTicks::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(0xD0, 0x10, 0x10);
    // The positions are used as document positions, which fits only while the line starts the
    // document. Pixels are asked for anew at each paint because wrapping and scrolling move the
    // characters.
    for (const qsizetype unit : units_) {
        QTextCursor cursor(memo_.document());
        cursor.setPosition(int(unit));
        const QRect at = memo_.cursorRect(cursor);
        const qreal x = at.left() + 0.5;
        painter.setPen(QPen(colour, 1.5));
        painter.drawLine(QPointF(x, at.top()), QPointF(x, at.bottom()));
        // A small wedge above the line, so that a tick stands out from a caret.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const QPointF wedge[] = {
            {x - 3, qreal(at.top())}, {x + 3, qreal(at.top())}, {x, at.top() + 4.0}};
        painter.drawPolygon(wedge, 3);
    }
}

std::optional<bool> AskProposal(QWidget* owner, const indexing::Proposal& proposal, int freeRows)
{
    QDialog dialog(owner);
    dialog.setObjectName("ProposalDialog");
    TakeOwnersFont(dialog, owner);
    //: レイアウトの提案
    dialog.setWindowTitle(QCoreApplication::translate("kelvad", "Proposed layout"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(int(proposal.fields.size()), 4, &dialog);
    table->setObjectName("ProposalList");
    QStringList headings;
    //: 位置
    headings << QCoreApplication::translate("kelvad", "Position");
    //: 長さ
    headings << QCoreApplication::translate("kelvad", "Length");
    //: 理由
    headings << QCoreApplication::translate("kelvad", "Reason");
    //: 名前
    headings << QCoreApplication::translate("kelvad", "Name");
    table->setHorizontalHeaderLabels(headings);
    table->verticalHeader()->hide();
    // The height follows the font taken from the owner, so that a larger font is not cut.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    for (int n = 0; n < int(proposal.fields.size()); ++n) {
        const indexing::ProposedField& field = proposal.fields[std::size_t(n)];
        // The order here must match that of the headings above.
        const QString texts[] = {QString::number(field.position), QString::number(field.length),
                                 QString::fromStdString(field.reason),
                                 QString::fromStdString(field.kind)};
        for (int col = 0; col < 4; ++col)
            table->setItem(n, col, new QTableWidgetItem(texts[col]));
    }
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    //: %1 行から提案しました。空いている行: %2（上から順に埋めます）
    auto* note = new QLabel(QCoreApplication::translate(
                                "kelvad", "Proposed from %1 lines. Free grid rows: %2 (filled from "
                                          "the top, in byte order)")
                                .arg(proposal.linesSampled)
                                .arg(freeRows),
                            &dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    //: 結合順位も入れる
    auto* ranks =
        new QCheckBox(QCoreApplication::translate("kelvad", "Fill in the join ranks too"), &dialog);
    ranks->setObjectName("ProposalRanks");
    layout->addWidget(ranks);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The width of 420 is used again below to centre the dialog: an owner 1000 wide gives an
    // offset of 290, a narrower one than 420 gives 0.
    dialog.resize(420, 360);
    // Below the line the ticks are drawn on, so that both show at once.
    if (owner)
        dialog.move(owner->mapToGlobal(QPoint(std::max(0, (owner->width() - 420) / 2), 250)));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The box belongs to the dialog, which lives until this function returns, so it can still be
    // read after exec().
    return ranks->isChecked();
}

std::optional<FieldNames> AskNames(QWidget* owner, const FieldNames& names, int focus)
{
    QDialog dialog(owner);
    dialog.setObjectName("NamesDialog");
    TakeOwnersFont(dialog, owner);
    //: 項目名
    dialog.setWindowTitle(QCoreApplication::translate("kelvad", "Field names"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    // Plain pointers: the dialog owns the edits and outlives their last use below.
    std::array<QLineEdit*, 12> edits{};
    for (int f = 1; f <= 12; ++f) {
        auto* edit = new QLineEdit(names[std::size_t(f - 1)], &dialog);
        edit->setObjectName(QStringLiteral("Name%1").arg(f));
        edits[std::size_t(f - 1)] = edit;
        form->addRow(QStringLiteral("No%1").arg(f), edit);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // A focus out of range is pulled in: 0 selects the first edit, 40 the twelfth.
    QLineEdit* first = edits[std::size_t(std::clamp(focus, 1, 12) - 1)];
    first->setFocus();
    first->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Trimming turns a name of blanks only into an empty one, for which FieldTitle falls back to
    // the number.
    FieldNames given;
    for (std::size_t i = 0; i < edits.size(); ++i)
        given[i] = edits[i]->text().trimmed();
    return given;
}

}  // namespace app
