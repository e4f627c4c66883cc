#include "app/records_table.h"

#include <algorithm>
#include <climits>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/busy.h"
#include "app/field_overlay.h"
#include "app/go_to_line_dialog.h"
#include "app/shown_line.h"
#include "app/status_line.h"
#include "app/window.h"
#include "text/cp932.h"

namespace app {

namespace {

constexpr int kFixedColumns = 2;  // line number, byte length
constexpr std::size_t kKeptBlocks = 8;
constexpr std::size_t kKeptStarts = 1 << 16;
// A copy of more rows than this would hold the window for long; the rest is left out.
constexpr std::int64_t kCopyLimit = 100000;

bool SameFile(const indexing::FileStamp& a, const indexing::FileStamp& b)
{
    return a.device == b.device && a.inode == b.inode;
}

QColor CurrentColour()
{
    return QColor(0xFF, 0xE0, 0x70);
}

// A value in a TSV line: a tab or CR inside it would start a column or a line of its own.
QString TsvValue(QString text)
{
    text.replace(QChar('\t'), QChar(' '));
    text.replace(QChar('\r'), QChar(' '));
    text.replace(QChar('\n'), QChar(' '));
    return text;
}

}  // namespace

RecordsModel::RecordsModel(form::TForm1& core, QObject* parent)
    : QAbstractTableModel(parent), core_(core)
{
}

int RecordsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_);
}

int RecordsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFixedColumns + int(fields_.size());
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::size_t field = std::size_t(section - kFixedColumns);
    if (role == Qt::DisplayRole) {
        if (section == 0)
            //: 行
            return tr("Line");
        if (section == 1)
            //: バイト
            return tr("Bytes");
        if (field < fields_.size())
            return QStringLiteral("No%1").arg(fields_[field].field);
    }
    if (role == Qt::ToolTipRole && section >= kFixedColumns && field < fields_.size())
        //: 位置 %1　長さ %2
        return tr("Position %1, length %2").arg(fields_[field].position, fields_[field].length);
    return {};
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const std::int64_t line = index.row() + 1;
    const int col = index.column();
    const std::size_t field = std::size_t(col - kFixedColumns);
    switch (role) {
    case Qt::BackgroundRole:
        if (col >= kFixedColumns && field < fields_.size())
            return QBrush(FieldColour(fields_[field].field));
        if (line == current_)
            return QBrush(CurrentColour());
        return {};
    case Qt::FontRole:
        if (line == current_) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return col < kFixedColumns ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::DisplayRole:
    case Qt::ForegroundRole:
    case Qt::ToolTipRole: break;
    default: return {};
    }
    if (role == Qt::DisplayRole && col == 0)
        return QString::number(line);
    const Block& block = BlockOf((line - 1) / kBlock);
    const std::size_t at = std::size_t((line - 1) % kBlock);
    if (at >= block.size())
        return {};
    const TableRow& row = block[at];
    if (row.failed) {
        if (role == Qt::DisplayRole && col == 1)
            //: 読めません
            return tr("Unreadable");
        if (role == Qt::ForegroundRole)
            return QBrush(Qt::darkRed);
        return {};
    }
    if (col == 1) {
        if (role == Qt::DisplayRole)
            return row.cut ? QStringLiteral("%1 ✂").arg(row.length) : QString::number(row.length);
        if (row.cut && role == Qt::ForegroundRole)
            return QBrush(QColor(0xC0, 0x00, 0x00));
        if (row.cut && role == Qt::ToolTipRole)
            //: %1 バイトを超える行です。先頭の %1 バイトだけが読まれます。
            return tr("A line of more than %1 bytes: only its first %1 bytes are read.")
                .arg(document::kLineLimit);
        return {};
    }
    if (col < kFixedColumns || field >= row.fields.size())
        return {};
    if (role == Qt::DisplayRole)
        return row.fields[field];
    if (row.splits[field].isEmpty())
        return {};
    if (role == Qt::ForegroundRole)
        return QBrush(QColor(0xC0, 0x00, 0x00));
    return row.splits[field];
}

void RecordsModel::SetReadCall(document::InputStream::ReadCall call)
{
    reader_.InputStream.SetReadCall(std::move(call));
}

indexing::LineIndex* RecordsModel::UsableIndex() const
{
    indexing::LineIndex* index = core_.HeldLineIndex();
    if (!index || !stamp_ || !index->Describes(*stamp_))
        return nullptr;
    return index;
}

void RecordsModel::Drop()
{
    beginResetModel();
    blocks_.clear();
    starts_.clear();
    rows_ = 0;
    current_ = 0;
    endResetModel();
}

bool RecordsModel::Sync()
{
    const document::InputStream& held = core_.Input().InputStream;
    std::optional<indexing::FileStamp> now;
    if (!core_.InputName().empty() && held.IsOpen())
        now = indexing::StampOf(held);
    if (!now) {
        const bool had = stamp_.has_value() || rows_ > 0;
        reader_.InputStream.Close();
        stamp_.reset();
        changed_ = false;
        if (had)
            Drop();
        return had;
    }
    bool dropped = false;
    if (!stamp_ || !SameFile(*stamp_, *now)) {
        // Another file: the table's own descriptor of it, by the path it was opened by, as
        // long as that still leads to it.
        reader_.InputStream.Close();
        std::optional<indexing::FileStamp> mine;
        if (reader_.InputStream.Open(core_.InputName()))
            mine = indexing::StampOf(reader_.InputStream);
        if (!mine || !SameFile(*mine, *now)) {
            reader_.InputStream.Close();
            mine.reset();
        }
        stamp_ = mine;
        changed_ = false;
        Drop();
        dropped = true;
    } else if (const std::optional<indexing::FileStamp> mine =
                   indexing::StampOf(reader_.InputStream);
               mine != stamp_) {
        // Shrunk, grown or rewritten: nothing read before holds, and the core's line, read
        // from the file as it was, is no row of it until it moves.
        stamp_ = mine;
        changed_ = true;
        stale_ = {core_.Input().LineNo, core_.Input().ReadFrom};
        Drop();
        dropped = true;
    }

    indexing::LineIndex* lines = UsableIndex();
    const std::int64_t rows = lines ? std::min<std::int64_t>(lines->Now().lines, INT_MAX) : 0;
    if (rows > rows_) {
        beginInsertRows({}, int(rows_), int(rows - 1));
        rows_ = rows;
        // A block cut short by the end of the rows known then is read again.
        blocks_.remove_if([](const auto& block) { return block.second.size() < kBlock; });
        endInsertRows();
    } else if (rows < rows_) {
        Drop();
        rows_ = rows;
    }

    const document::LineReader& shown = core_.Input();
    std::int64_t current = shown.LineNo >= 1 && shown.LineNo <= rows_ ? shown.LineNo : 0;
    if (changed_ && stale_ == std::pair(shown.LineNo, shown.ReadFrom))
        current = 0;
    else
        stale_ = {-1, -1};
    if (current != current_) {
        const std::int64_t before = current_;
        current_ = current;
        for (const std::int64_t line : {before, current})
            if (line >= 1 && line <= rows_)
                emit dataChanged(index(int(line - 1), 0), index(int(line - 1), columnCount() - 1));
    }
    return dropped;
}

void RecordsModel::SetFields(std::vector<TableField> fields)
{
    if (fields == fields_)
        return;
    const int before = int(fields_.size());
    const int after = int(fields.size());
    if (after > before)
        beginInsertColumns({}, kFixedColumns + before, kFixedColumns + after - 1);
    else if (after < before)
        beginRemoveColumns({}, kFixedColumns + after, kFixedColumns + before - 1);
    fields_ = std::move(fields);
    blocks_.clear();
    if (after > before)
        endInsertColumns();
    else if (after < before)
        endRemoveColumns();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(int(rows_ - 1), columnCount() - 1));
}

const RecordsModel::Block& RecordsModel::BlockOf(std::int64_t block) const
{
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->first != block)
            continue;
        if (it != blocks_.begin())
            blocks_.splice(blocks_.begin(), blocks_, it);
        return blocks_.front().second;
    }
    Block rows;
    ReadLines(block * kBlock + 1, kBlock, rows);
    blocks_.emplace_front(block, std::move(rows));
    if (blocks_.size() > kKeptBlocks)
        blocks_.pop_back();
    return blocks_.front().second;
}

TableRow RecordsModel::Row(std::int64_t line) const
{
    std::vector<TableRow> rows;
    ReadLines(line, 1, rows);
    if (rows.empty()) {
        TableRow row;
        row.line = line;
        row.failed = true;
        return row;
    }
    return rows.front();
}

std::vector<TableRow> RecordsModel::Rows(std::int64_t first, std::int64_t count) const
{
    std::vector<TableRow> rows;
    ReadLines(first, count, rows);
    return rows;
}

void RecordsModel::ReadLines(std::int64_t first, std::int64_t count,
                             std::vector<TableRow>& out) const
{
    const std::int64_t last = std::min(first + count - 1, rows_);
    indexing::LineIndex* index = UsableIndex();
    if (first < 1 || first > last || !index)
        return;
    // Read from the file as the rows know it: one that has changed since shows nothing until
    // the next Sync drops the rows.
    if (indexing::StampOf(reader_.InputStream) != stamp_)
        return;
    indexing::LinePoint from = index->WaitForLine(first, {}).value_or(indexing::LinePoint{1, 0});
    if (auto known = starts_.upper_bound(first); known != starts_.begin()) {
        --known;
        if (known->first > from.lineNo)
            from = {known->first, known->second};
    }
    reader_.NextPos = from.offset;
    reader_.SeekTo(from.offset);
    for (std::int64_t line = from.lineNo; line <= last; ++line) {
        if ((line - 1) % kBlock == 0 && starts_.size() < kKeptStarts)
            starts_.emplace(line, reader_.NextPos);
        ++linesRead_;
        if (line < first) {
            // Passed over: only where it ends matters.
            reader_.ReadNextLine();
            if (reader_.InputStream.ReadError() != 0 || reader_.NextPos < 0)
                break;
            continue;
        }
        out.push_back(ReadOne(line));
        if (out.back().failed)
            break;
    }
}

TableRow RecordsModel::ReadOne(std::int64_t line) const
{
    TableRow row;
    row.line = line;
    reader_.ReadNextLine();
    if (reader_.InputStream.ReadError() != 0 || reader_.NextPos < 0) {
        row.failed = true;
        return row;
    }
    row.bytes = std::string(reader_.Line());
    const std::int64_t lineBytes = std::max<std::int64_t>(reader_.ReadTo - reader_.ReadFrom, 0);
    char end[2] = {};
    std::size_t endSize = 0;
    if (lineBytes > std::int64_t(row.bytes.size())) {
        const std::int64_t n = std::min<std::int64_t>(lineBytes, 2);
        const std::int64_t got =
            reader_.InputStream.ReadAt(reader_.ReadTo - n, end, std::size_t(n));
        endSize = got > 0 ? std::size_t(got) : 0;
    }
    const LineNotes notes = NotesFor(row.bytes, lineBytes, std::string_view(end, endSize));
    row.cut = notes.cut;
    row.length = notes.fileLength;
    if (fields_.empty())
        return row;

    ShownLine shown;
    shown.Show(row.bytes);
    const auto cell = [this](int col, int gridRow) -> QString {
        for (const TableField& f : fields_)
            if (f.field == gridRow)
                return col == 1 ? f.position : f.length;
        return {};
    };
    row.fields.resize(fields_.size());
    row.splits.resize(fields_.size());
    for (const FieldSpan& span : FieldSpans(cell, shown)) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].field != span.field)
                continue;
            row.fields[i] = cp932::Decode(
                std::string_view(row.bytes).substr(span.begin, span.end - span.begin));
            row.splits[i] = SplitText(span, shown);
        }
    }
    return row;
}

void RecordsView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        emit copyAsked();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (currentIndex().isValid())
            emit lineChosen(currentIndex().row() + 1);
        return;
    }
    QTableView::keyPressEvent(event);
}

RecordsTable::RecordsTable(MainWindow& window)
    : QWidget(&window, Qt::Window), window_(window), model_(new RecordsModel(window.Core(), this)),
      view_(new RecordsView(this)), status_(new QLabel(this))
{
    setObjectName("RecordsTable");
    //: レコード一覧
    setWindowTitle(tr("Records"));
    view_->setObjectName("RecordsView");
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->verticalHeader()->hide();
    // Every row as high as the next: a view of millions of rows never measures them.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->horizontalHeader()->setStretchLastSection(true);
    QFont fixed("IPAGothic");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(12);
    view_->setFont(fixed);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
    view_->setColumnWidth(0, 80);
    view_->setColumnWidth(1, 60);
    status_->setObjectName("RecordsStatus");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);

    connect(view_, &RecordsView::lineChosen, this,
            [this](std::int64_t line) { window_.GoToLineFromTable(line); });
    connect(view_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { window_.GoToLineFromTable(index.row() + 1); });
    connect(view_, &RecordsView::copyAsked, this,
            [this] { QApplication::clipboard()->setText(SelectedAsTsv()); });
    connect(window_.StringGrid, &QTableWidget::itemChanged, this, [this] { ReadGrid(); });
    // Go to line from here as well.
    addAction(window_.GoToLine1);

    auto* poll = new QTimer(this);
    poll->setObjectName("RecordsPoll");
    connect(poll, &QTimer::timeout, this, [this] {
        if (isVisible())
            Sync();
    });
    poll->start(200);

    const QRect main = window.frameGeometry();
    move(main.right() + 8, main.top());
    resize(760, main.height());
}

void RecordsTable::ReadGrid()
{
    QTableWidget& grid = *window_.StringGrid;
    const auto cell = [&grid](int col, int row) {
        const QTableWidgetItem* item = grid.item(row, col);
        return item ? item->text() : QString();
    };
    std::vector<TableField> fields;
    for (const FieldSpan& span : FieldSpans(cell, ShownLine()))
        fields.push_back({span.field, cell(1, span.field), cell(2, span.field)});
    if (fields == model_->Fields())
        return;
    model_->SetFields(std::move(fields));
    // Each field as wide as its bytes, a double-byte character taking two cells.
    const int unit = QFontMetrics(view_->font()).horizontalAdvance(QChar('0'));
    for (std::size_t i = 0; i < model_->Fields().size(); ++i) {
        bool ok = false;
        const int length = model_->Fields()[i].length.trimmed().toInt(&ok);
        view_->setColumnWidth(kFixedColumns + int(i),
                              (std::clamp(ok ? length : 8, 3, 60) + 1) * unit + 8);
    }
}

void RecordsTable::Sync()
{
    ReadGrid();
    model_->Sync();
    const std::int64_t current = model_->CurrentLine();
    if (current != followed_) {
        followed_ = current;
        if (current >= 1) {
            const QModelIndex at = model_->index(int(current - 1), 0);
            view_->setCurrentIndex(at);
            view_->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect |
                                                    QItemSelectionModel::Rows);
            view_->scrollTo(at);
        }
    }
    ShowStatus();
}

void RecordsTable::ShowStatus()
{
    form::TForm1& core = window_.Core();
    const std::optional<indexing::LineIndex::State> state = core.LineIndexState();
    QString text;
    if (core.InputName().empty() || !core.Input().InputStream.IsOpen()) {
        //: ファイルが開かれていません。
        text = tr("No file is open.");
    } else {
        const QString name =
            QFileInfo(QFile::decodeName(QByteArray::fromStdString(core.InputName()))).fileName();
        //: レコード一覧 — %1
        setWindowTitle(tr("Records — %1").arg(name));
        if (!state)
            //: 行を数えていません
            text = tr("Lines not counted");
        else if (state->fault)
            text = LineCountFault();
        else if (state->done)
            text = LineCount(state->lines);
        else
            text =
                LinesCounting(state->size > 0 ? 100 * state->read / state->size : 0, state->lines);
        if (model_->Changed())
            //: ファイルが変更されました。%1
            text = tr("The file has changed. %1").arg(text);
    }
    status_->setText(text);
}

QString RecordsTable::SelectedAsTsv() const
{
    // Whole rows, in file order, each once.
    std::set<std::pair<std::int64_t, std::int64_t>> runs;
    for (const QItemSelectionRange& range : view_->selectionModel()->selection())
        runs.emplace(range.top() + 1, range.bottom() + 1);
    QString text;
    std::int64_t next = 1;
    std::int64_t left = kCopyLimit;
    for (auto [first, last] : runs) {
        first = std::max(first, next);
        for (; first <= last && left > 0;) {
            const std::int64_t count = std::min<std::int64_t>({last - first + 1, 4096, left});
            const std::vector<TableRow> rows = model_->Rows(first, count);
            for (const TableRow& row : rows) {
                text += QString::number(row.line);
                text += QChar('\t');
                if (!row.failed)
                    text += QString::number(row.length);
                for (std::size_t i = 0; i < model_->Fields().size(); ++i) {
                    text += QChar('\t');
                    if (i < row.fields.size())
                        text += TsvValue(row.fields[i]);
                }
                text += QChar('\n');
            }
            if (std::int64_t(rows.size()) < count)
                return text;
            first += count;
            left -= count;
        }
        next = std::max(next, last + 1);
    }
    return text;
}

void MainWindow::BuildRecordsTableExtras()
{
    //: レコード一覧
    RecordsTable1 = ViewMenu(*menuBar())->addAction(tr("Records"));
    RecordsTable1->setObjectName("RecordsTable1");
    RecordsTable1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(RecordsTable1, &QAction::triggered, this, [this] {
        if (!Records)
            Records = new RecordsTable(*this);
        Records->show();
        Records->raise();
        Records->activateWindow();
        Records->Sync();
    });
}

void MainWindow::FollowRecordsTable()
{
    if (Records && Records->isVisible())
        Records->Sync();
}

void MainWindow::GoToLineFromTable(std::int64_t line)
{
    // A row chosen while a command runs (a busy scope lets the table be clicked) waits for none.
    if (commandDepth_ > 0 || busy_->Running())
        return;
    Run([this, line] {
        const form::TForm1::GoToResult result = core_.GoToLine(line);
        if (result.outcome == form::TForm1::GoTo::NoSuchLine)
            Prompt(NoSuchLinePrompt(result.lines).toStdString(), kGoToCaption, Buttons::Ok);
        else if (result.outcome == form::TForm1::GoTo::NoFile)
            Prompt(NoFilePrompt().toStdString(), kGoToCaption, Buttons::Ok);
    });
}

}  // namespace app
