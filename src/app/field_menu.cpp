// View > Propose a layout…, the selection to a field, and the fields' names. The grid cells
// and join ranks they fill are set as a person's typing sets them; they run no command.
#include <algorithm>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>

#include "app/byte_view.h"
#include "app/go_to_line_dialog.h"
#include "app/window.h"
#include "index/layout_proposal.h"

namespace app {

namespace {

constexpr int kFields = 12;

// A cell's text as typing leaves it: the view hands it to an editor open on the cell.
void TypeCell(QTableWidget& grid, int row, int col, const QString& text)
{
    QTableWidgetItem* item = grid.item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        grid.setItem(row, col, item);
    }
    item->setText(text);
}

}  // namespace

void MainWindow::BuildFieldExtras()
{
    QMenu* view = ViewMenu(*menuBar());
    view->addSeparator();
    //: レイアウトを提案…
    ProposeLayout1 = view->addAction(tr("Propose a layout…"));
    ProposeLayout1->setObjectName("ProposeLayout1");
    connect(ProposeLayout1, &QAction::triggered, this,
            [this] { Run([this] { ProposeLayoutClick(); }); });
    //: 選択範囲を項目に
    FieldFromSelection1 = view->addAction(tr("Selection to a field"));
    FieldFromSelection1->setObjectName("FieldFromSelection1");
    FieldFromSelection1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    connect(FieldFromSelection1, &QAction::triggered, this,
            [this] { Run([this] { FieldFromSelectionClick(); }); });
    //: 項目名…
    FieldNames1 = view->addAction(tr("Field names…"));
    FieldNames1->setObjectName("FieldNames1");
    connect(FieldNames1, &QAction::triggered, this, [this] {
        const int row = StringGrid->currentRow();
        Run([this, row] { NameFieldsClick(row >= 1 ? row : 1); });
    });

    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu(Memo1->createStandardContextMenu(at));
        menu->addSeparator();
        menu->addAction(FieldFromSelection1);
        menu->exec(Memo1->viewport()->mapToGlobal(at));
    });
}

void MainWindow::AddFieldItems(QMenu& menu, int row)
{
    //: No%1 の名前…
    QAction* name = menu.addAction(tr("Name No%1…").arg(row));
    name->setObjectName("NameField1");
    connect(name, &QAction::triggered, this,
            [this, row] { Run([this, row] { NameFieldsClick(row); }); });
}

void MainWindow::SetNames(const FieldNames& names)
{
    fieldNames_ = names;
}

void MainWindow::ProposeLayoutClick()
{
    //: レイアウトの提案
    const std::string caption = tr("Layout proposal").toStdString();
    if (core_.InputName().empty() || !core_.Input().InputStream.IsOpen()) {
        Prompt(NoFilePrompt().toStdString(), caption, Buttons::Ok);
        return;
    }
    // The file held, read where it is: what the window shows is what is proposed for.
    const indexing::Proposal proposal = indexing::ProposeLayout(core_.Input().InputStream, kFields);
    if (proposal.readFailed) {
        Prompt(form::PromptId::ReadError);
        return;
    }
    if (proposal.fields.empty()) {
        Prompt(proposal.why, caption, Buttons::Ok);
        return;
    }
    std::vector<std::size_t> starts;
    for (const indexing::ProposedField& field : proposal.fields)
        starts.push_back(std::size_t(field.position - 1));
    std::optional<bool> ranks;
    std::vector<int> rows = FreeRows(*StringGrid);
    {
        // Shown only while the person weighs the proposal.
        const StartTicks ticks(*Memo1, Bytes->Line(), starts);
        if (dialogs_.askProposal)
            ranks = dialogs_.askProposal(proposal, int(rows.size()));
    }
    if (!ranks)
        return;
    rows.resize(std::min(rows.size(), proposal.fields.size()));
    // Ranks follow the highest one typed in a row kept as it is.
    int rank = 0;
    for (int row = 1; row <= kFields; ++row) {
        if (std::find(rows.begin(), rows.end(), row) != rows.end())
            continue;
        bool ok = false;
        const int typed = JoinEdits[std::size_t(row - 1)]->text().trimmed().toInt(&ok);
        if (ok)
            rank = std::max(rank, typed);
    }
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const indexing::ProposedField& field = proposal.fields[n];
        const int row = rows[n];
        TypeCell(*StringGrid, row, 1, QString::number(field.position));
        TypeCell(*StringGrid, row, 2, QString::number(field.length));
        if (*ranks)
            JoinEdits[std::size_t(row - 1)]->setText(QString::number(++rank));
        // Named by its kind, unless the person named the row already.
        QString& name = fieldNames_[std::size_t(row - 1)];
        if (name.isEmpty())
            name = QString::fromStdString(field.kind);
    }
    if (rows.size() < proposal.fields.size())
        //: %1 / %2 項目を入れました。空いている行がもうありません。
        statusBar()->showMessage(tr("%1 of %2 proposed fields filled in: no more free grid rows")
                                     .arg(rows.size())
                                     .arg(proposal.fields.size()));
    else
        //: 提案した %1 項目を入れました。
        statusBar()->showMessage(tr("%1 proposed fields filled in").arg(rows.size()));
}

void MainWindow::FieldFromSelectionClick()
{
    const QTextCursor cursor = Memo1->textCursor();
    const ShownLine& line = Bytes->Line();
    const std::size_t from = line.ByteOf(cursor.selectionStart());
    const std::size_t to = line.ByteOf(cursor.selectionEnd());
    if (to <= from) {
        //: Memo1 でバイトを選択してください。何も変えていません。
        statusBar()->showMessage(tr("Select bytes of the line first: nothing changed"));
        return;
    }
    const std::vector<int> rows = FreeRows(*StringGrid);
    if (rows.empty()) {
        //: 空いている行がありません。何も変えていません。
        statusBar()->showMessage(tr("No free grid row: nothing changed"));
        return;
    }
    const int row = rows.front();
    TypeCell(*StringGrid, row, 1, QString::number(from + 1));
    TypeCell(*StringGrid, row, 2, QString::number(to - from));
    //: No%1: 位置 %2 長さ %3
    statusBar()->showMessage(
        tr("No%1: position %2, length %3").arg(row).arg(from + 1).arg(to - from));
}

void MainWindow::NameFieldsClick(int focus)
{
    if (!dialogs_.askNames)
        return;
    if (const std::optional<FieldNames> names = dialogs_.askNames(fieldNames_, focus))
        fieldNames_ = *names;
}

}  // namespace app
