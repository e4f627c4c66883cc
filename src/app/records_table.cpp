/*
 * Lists the records of the open file in a table that reads its rows from disk when the view asks
 * for them. A timer or the main window calls RecordsTable::Sync, which hands the grid's fields to
 * the model; the model then compares file stamps, sets its row count and finds the current line.
 * Until the line index is complete a row stands for a stretch of stride_ bytes, afterwards for a
 * line. The view holds just a window of the rows, so a view row plus base_ gives the file row, and
 * a separate scroll bar spans the whole file. Cells come from cached blocks filled through one
 * shared reader, which is positioned anew for every run of lines. A chosen row goes back to the
 * main window, which moves the core to its line.
 */
#include "app/records_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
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
// Blocks stand in order of last use, newest in front; a ninth one pushes out the block at the
// back.
constexpr std::size_t kKeptBlocks = 8;
// ReadLines remembers where the first line of a block starts, up to this many. Once they are full
// no more are added, and later lines are reached by reading on from the nearest known point.
constexpr std::size_t kKeptStarts = 1 << 16;
// A copy of more rows than this would hold the window for long; the rest is left out.
constexpr std::int64_t kCopyLimit = 100000;

// Size and times are left out: a file that has grown or been rewritten in place is still the same
// file here, and Sync finds such a change by comparing whole stamps.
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
    // The clamp works in 64 bits before the cast to int. With 1000 rows, a base of 900 and a
    // window of 400 the view gets 100 rows; a base past the end gives 0.
    return parent.isValid() ? 0 : int(std::clamp<std::int64_t>(rows_ - base_, 0, window_));
}

int RecordsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFixedColumns + int(fields_.size());
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    // For the two fixed columns the subtraction goes negative and wraps to a huge unsigned value,
    // so the test against fields_.size() turns them away too.
    const std::size_t field = std::size_t(section - kFixedColumns);
    if (role == Qt::DisplayRole) {
        if (section == 0)
            //: 行
            return tr("Line");
        if (section == 1)
            //: バイト
            return tr("Bytes");
        if (field < fields_.size())
            return fields_[field].title;
    }
    if (role == Qt::ToolTipRole && section >= kFixedColumns && field < fields_.size())
        //: 位置 %1　長さ %2
        return QStringLiteral("No%1 ").arg(fields_[field].field) +
               tr("Position %1, length %2").arg(fields_[field].position, fields_[field].length);
    return {};
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const
{
    const std::int64_t at = base_ + index.row();
    if (!index.isValid() || at >= rows_)
        return {};
    const std::int64_t line = at + 1;
    const int col = index.column();
    const std::size_t field = std::size_t(col - kFixedColumns);
    // Line numbers settle it once rows are lines. In byte mode a row's number may not be known
    // yet, so the start offsets are compared, which can read the row's block.
    const auto isCurrent = [&] {
        if (!byOffset_)
            return line == current_;
        // RowStart gives -1 for a row without a line, and currentStart_ is -1 when there is no
        // current line; without the first test every blank row would count as current.
        return currentStart_ >= 0 && RowStart(at) == currentStart_;
    };
    switch (role) {
    case Qt::BackgroundRole:
        // A field's cell keeps its own colour on the current row as well, so the highlight shows
        // in the two fixed columns while the bold font runs through the whole row.
        if (col >= kFixedColumns && field < fields_.size())
            return QBrush(FieldColour(fields_[field].field));
        if (isCurrent())
            return QBrush(CurrentColour());
        return {};
    case Qt::FontRole:
        if (isCurrent()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        return col < kFixedColumns ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    // These three roles need the row's contents. Roles not named in the switch leave here, before
    // a block is fetched for them.
    case Qt::DisplayRole:
    case Qt::ForegroundRole:
    case Qt::ToolTipRole: break;
    default: return {};
    }
    // In line mode the number follows from the row itself, so it can be shown without touching the
    // file.
    if (role == Qt::DisplayRole && col == 0 && !byOffset_)
        return QString::number(line);
    const Block& block = BlockOf(at / kBlock);
    // A block can hold fewer rows than kBlock: at the end of the file, after a failed read, or
    // where a stretch of bytes has few line starts. The rows left over show as blank.
    if (std::size_t(at % kBlock) >= block.size())
        return {};
    const TableRow& row = block[std::size_t(at % kBlock)];
    if (role == Qt::DisplayRole && col == 0)
        return row.line > 0 ? QString::number(row.line) : QString();
    // A failed row has no length or fields, so it has to be answered before they are looked at.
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
    // One text serves two roles: where SplitText gave something for this field, the value turns
    // red and the same text is its tooltip.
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

// Gives the core's index only while it describes the file state that the rows were read from.
// Offsets from another state could fall in the middle of a line, so callers treat a null result as
// having no rows to read.
indexing::LineIndex* RecordsModel::UsableIndex() const
{
    indexing::LineIndex* index = core_.HeldLineIndex();
    if (!index || !stamp_ || !index->Describes(*stamp_))
        return nullptr;
    return index;
}

// Forgets everything derived from the file's contents, inside a model reset so that the view lets
// go of its indexes. The stamp, the fields and the window size stay; a caller that drops rows
// because the file changed sets the stamp itself.
void RecordsModel::Drop()
{
    beginResetModel();
    blocks_.clear();
    starts_.clear();
    rows_ = 0;
    base_ = 0;
    current_ = 0;
    currentStart_ = -1;
    byOffset_ = false;
    stride_ = 0;
    indexedBytes_ = 0;
    endResetModel();
}

bool RecordsModel::Readable() const
{
    // Read from the file as the rows know it: one that has changed since shows nothing until
    // the next Sync drops the rows.
    return stamp_ && indexing::StampOf(reader_.InputStream) == stamp_;
}

// Estimates the stride from the first 64 KiB: 65536 bytes with 655 line feeds give 100. A sample
// without a line feed counts as one line. The result is at least 1, even when the read fails,
// because Sync and RowOf divide by it.
std::int64_t RecordsModel::AverageLineBytes() const
{
    constexpr std::size_t kSample = 64 << 10;
    std::string sample(kSample, '\0');
    const std::int64_t got = reader_.InputStream.ReadAt(0, sample.data(), sample.size());
    if (got <= 0)
        return 1;
    sample.resize(std::size_t(got));
    const auto lines = std::count(sample.begin(), sample.end(), '\n');
    return std::max<std::int64_t>(1, lines > 0 ? got / lines : got);
}

// Brings the model in line with the core in a fixed order: file stamp, row mode, row count,
// current line, each step relying on the one before. Returns true if the file is another one, has
// changed or is gone; a switch from byte stretches to lines also drops the rows but is not
// reported.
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
    // The refused stamp is remembered so that the path is not opened again on every poll; another
    // attempt comes when the stamp of the core's file differs.
    if (!stamp_ && refused_ == now) {
        // The path leads to another file than the one the core holds, as the last time.
    } else if (!stamp_ || !SameFile(*stamp_, *now)) {
        // Another file: the table's own descriptor of it, by the path it was opened by, as
        // long as that still leads to it. Replaced since, the table has no rows of it and
        // says the file has changed.
        reader_.InputStream.Close();
        std::optional<indexing::FileStamp> mine;
        if (reader_.InputStream.Open(core_.InputName()))
            mine = indexing::StampOf(reader_.InputStream);
        changed_ = !mine || !SameFile(*mine, *now);
        refused_.reset();
        if (changed_) {
            reader_.InputStream.Close();
            mine.reset();
            refused_ = now;
        }
        // Left empty after a refusal, which makes UsableIndex return null, so the row count below
        // comes out as 0.
        stamp_ = mine;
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
    // This one state serves the whole pass, so that the mode, the row count and the bytes reached
    // all belong to the same moment.
    const std::optional<indexing::LineIndex::State> state =
        lines ? std::optional(lines->Now()) : std::nullopt;
    // Until every line is counted a row stands for a stretch of bytes, all the rows for the
    // whole file; then for a line.
    const bool byOffset = state && !state->done && stamp_->size > 0;
    // A row number means something else in the other mode, so no cached block can be carried over.
    if (byOffset != byOffset_) {
        Drop();
        // Drop clears both byOffset_ and stride_, so they are set after it. The stride then stays
        // fixed for as long as the mode lasts, since it ties every row to its offset.
        byOffset_ = byOffset;
        stride_ = byOffset ? AverageLineBytes() : 0;
    }
    std::int64_t rows = 0;
    // Rounded up so that the last partial stretch gets a row: 1050 bytes with a stride of 100 make
    // 11 rows. The cap is there because Qt counts rows in int.
    if (state)
        rows = std::min<std::int64_t>(
            byOffset ? (stamp_->size + stride_ - 1) / stride_ : state->lines, INT_MAX);
    if (byOffset && state->bytes > indexedBytes_) {
        // Rows read before the walk reached them gain their numbers.
        indexedBytes_ = state->bytes;
        const std::size_t before = blocks_.size();
        // The first row speaks for its block: ReadRun numbers either all rows of a block or none.
        // A block dropped here is read again with numbers when it is next shown.
        blocks_.remove_if([this](const auto& block) {
            return !block.second.empty() && block.second.front().line == 0 &&
                   block.second.front().start < indexedBytes_;
        });
        if (blocks_.size() != before && rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
    }
    if (byOffset_) {
        // Size and stride do not change within the mode, so this happens once, just after it is
        // entered and rows_ is still 0.
        if (rows != rows_) {
            beginResetModel();
            blocks_.clear();
            rows_ = rows;
            endResetModel();
        }
    } else if (rows > rows_) {
        // A block cut short by the end of the rows known then is read again.
        blocks_.remove_if([](const auto& block) { return block.second.size() < kBlock; });
        // The view is told only about rows inside its window. With a window of 1000 at base 0,
        // growth from 1500 to 2000 rows inserts none, as both counts are 1000, yet rows_ still has
        // to move on for the scroll bar.
        const int before = rowCount();
        const int after = int(std::clamp<std::int64_t>(rows - base_, 0, window_));
        if (after > before)
            beginInsertRows({}, before, after - 1);
        rows_ = rows;
        if (after > before)
            endInsertRows();
    } else if (rows < rows_) {
        Drop();
        if (rows > 0) {
            beginInsertRows({}, 0, int(std::min(rows, window_) - 1));
            rows_ = rows;
            endInsertRows();
        }
    }

    const document::LineReader& shown = core_.Input();
    // While the core still stands at the very line and offset it had when the change was noticed,
    // it counts as having no current line. The first move clears the mark, so returning to that
    // line later shows it again.
    const bool stale = changed_ && stale_ == std::pair(shown.LineNo, shown.ReadFrom);
    if (!stale)
        stale_ = {-1, -1};
    const std::int64_t start = shown.LineNo >= 1 && !stale ? shown.ReadFrom : -1;
    std::int64_t current = shown.LineNo >= 1 && shown.LineNo <= rows_ && !stale ? shown.LineNo : 0;
    // In byte mode rows_ counts stretches, not lines, so it sets no bound on the line number.
    if (byOffset_)
        current = start >= 0 ? shown.LineNo : 0;
    if (current != current_ || start != currentStart_) {
        // The old row has to be found before the members are overwritten. The loop below then
        // works out the new one, and both are repainted, as one loses the highlight and the other
        // gains it.
        const std::int64_t before = CurrentRow();
        current_ = current;
        currentStart_ = start;
        for (const std::int64_t row : {before, CurrentRow()})
            if (const int at = ViewRow(row); at >= 0)
                emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    }
    return dropped;
}

// Columns are announced as added or removed at the right end, whichever fields really differ:
// going from 3 fields to 5 inserts columns 5 and 6. The header and data signals at the end cover
// the columns whose meaning changed in place.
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
    // Blocks hold values already cut out by the old fields. The known line starts stay, since they
    // do not depend on fields.
    blocks_.clear();
    if (after > before)
        endInsertColumns();
    else if (after < before)
        endRemoveColumns();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Returns a cached block, moved to the front, or reads it. Splicing relinks the list node without
// copying rows. The reference lasts until the block is dropped, so a caller must be done with it
// before asking for other blocks.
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
    if (byOffset_)
        rows = ReadOffsetBlock(block);
    else
        ReadLines(block * kBlock + 1, kBlock, rows);
    // An empty result is cached as well; otherwise an unreadable stretch would be read again for
    // every cell painted.
    blocks_.emplace_front(block, std::move(rows));
    if (blocks_.size() > kKeptBlocks)
        blocks_.pop_back();
    return blocks_.front().second;
}

// Reads one line past the block cache. If nothing can be read the caller still gets a row with
// that number, marked as failed.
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

// Takes rows counted from 0, whereas Rows takes lines counted from 1. In byte mode rows without a
// line are skipped, so the result can be shorter than count and its entries need not match the row
// numbers asked for.
std::vector<TableRow> RecordsModel::RowsAt(std::int64_t first, std::int64_t count) const
{
    if (!byOffset_)
        return Rows(first + 1, count);
    std::vector<TableRow> rows;
    const std::int64_t end = std::min(first + count, rows_);
    for (std::int64_t row = std::max<std::int64_t>(first, 0); row < end;) {
        const Block& block = BlockOf(row / kBlock);
        const std::int64_t blockEnd = std::min(end, (row / kBlock + 1) * kBlock);
        for (; row < blockEnd; ++row)
            if (const std::size_t at = std::size_t(row % kBlock); at < block.size())
                rows.push_back(block[at]);
    }
    return rows;
}

int RecordsModel::ViewRow(std::int64_t row) const
{
    return row >= base_ && row < base_ + rowCount() ? int(row - base_) : -1;
}

// Cached blocks survive this, because they are numbered from the start of the file and not from
// the window.
void RecordsModel::SetWindow(std::int64_t rows)
{
    beginResetModel();
    window_ = std::max<std::int64_t>(rows, 1);
    base_ = 0;
    endResetModel();
}

void RecordsModel::MoveWindow(std::int64_t base)
{
    // Keeps the window full while there are rows enough: with 1000 rows and a window of 400 the
    // base goes no further than 600.
    base = std::clamp<std::int64_t>(base, 0, std::max<std::int64_t>(rows_ - window_, 0));
    if (base == base_)
        return;
    // The same number of view rows, standing for other rows: the selection and the current
    // index move with the rows they are on, and go where those leave the window.
    emit layoutAboutToBeChanged();
    // Moving the base from 0 to 300 gives a shift of -300: an index on view row 350 goes to 50,
    // and one on row 100 would land at -200 and becomes invalid.
    const std::int64_t shift = base_ - base;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    for (const QModelIndex& index : from) {
        const std::int64_t row = index.row() + shift;
        to.push_back(row >= 0 && row < rowCount() ? createIndex(int(row), index.column())
                                                  : QModelIndex());
    }
    base_ = base;
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

// Gives -1 for a row outside the file, for one without a line and for one that could not be read.
// May read the row's block.
std::int64_t RecordsModel::RowStart(std::int64_t row) const
{
    if (row < 0 || row >= rows_)
        return -1;
    const Block& block = BlockOf(row / kBlock);
    const std::size_t at = std::size_t(row % kBlock);
    return at < block.size() && !block[at].failed ? block[at].start : -1;
}

// The reverse of RowStart. In line mode the offset may lie anywhere in the line; in byte mode it
// must be the exact start of a line that has a row.
std::int64_t RecordsModel::RowOf(std::int64_t start) const
{
    if (start < 0 || !stamp_ || start >= stamp_->size)
        return -1;
    if (!byOffset_) {
        indexing::LineIndex* index = UsableIndex();
        if (!index || !index->Now().done)
            return -1;
        const std::optional<std::int64_t> line = index->LineHolding(start, {});
        return line && *line <= rows_ ? *line - 1 : -1;
    }
    const std::int64_t block = start / (kBlock * stride_);
    if (block * kBlock >= rows_)
        return -1;
    // The offset alone tells the block, so one block is searched. A stretch with more than kBlock
    // line starts shows the first kBlock of them, and a later line there has no row and gives -1.
    const Block& rows = BlockOf(block);
    for (std::size_t at = 0; at < rows.size(); ++at)
        if (rows[at].start == start)
            return block * kBlock + std::int64_t(at);
    return -1;
}

std::int64_t RecordsModel::CurrentRow() const
{
    if (!byOffset_)
        return current_ >= 1 ? current_ - 1 : -1;
    return RowOf(currentStart_);
}

// Finds the first line start at or after the offset, or -1. The search begins one byte earlier so
// that an offset already at a line start is kept: in "ab\ncd\n" offset 3 finds the line feed at 2
// and gives 3.
std::int64_t RecordsModel::LineStartFrom(std::int64_t offset) const
{
    if (offset <= 0)
        return 0;
    const std::int64_t size = stamp_->size;
    char chunk[16 << 10];
    for (std::int64_t at = offset - 1; at < size;) {
        const std::int64_t got = reader_.InputStream.ReadAt(at, chunk, sizeof chunk);
        if (got <= 0)
            return -1;
        // A plain byte search is enough, as the second byte of a CP932 character is never a line
        // feed.
        if (const void* lf = std::memchr(chunk, '\n', std::size_t(got))) {
            const std::int64_t start = at + (static_cast<const char*>(lf) - chunk) + 1;
            // A line feed that ends the file starts no further line: from offset 4 in the same
            // example the result would be 6, which is the file size.
            return start < size ? start : -1;
        }
        at += got;
    }
    return -1;
}

// Fills a block with the lines that start inside its bytes, packed from its first row. If blocks
// had 100 rows and the stride were 50, block 2 would cover bytes 10000 to 14999. Rows therefore
// match their offsets only roughly, but a line belongs to exactly one block.
RecordsModel::Block RecordsModel::ReadOffsetBlock(std::int64_t block) const
{
    Block rows;
    if (!Readable())
        return rows;
    const std::int64_t next = (block + 1) * kBlock * stride_;
    const std::int64_t start = LineStartFrom(block * kBlock * stride_);
    // A long line can run across the whole stretch. It belongs to the block it starts in, so this
    // one stays empty.
    if (start < 0 || start >= next)
        return rows;
    std::int64_t line = 0;
    // The number is asked for only where the count has already passed this start; beyond that it
    // stays 0, for unknown, until Sync drops the block.
    if (indexing::LineIndex* index = UsableIndex(); index && start < index->Now().bytes)
        line = index->LineHolding(start, {}).value_or(0);
    ReadRun(start, line, kBlock, next, rows);
    return rows;
}

void RecordsModel::ReadRun(std::int64_t start, std::int64_t line, std::int64_t count,
                           std::int64_t before, std::vector<TableRow>& out) const
{
    // Set along with the seek because the loop tests NextPos before the first line is read.
    reader_.NextPos = start;
    reader_.SeekTo(start);
    for (std::int64_t i = 0; i < count; ++i) {
        if (reader_.NextPos >= before || reader_.NextPos >= stamp_->size)
            break;
        ++linesRead_;
        out.push_back(ReadOne(line > 0 ? line + i : 0));
        // After a failure the reader's position is no base for another line, so the failed row is
        // the last of the run.
        if (out.back().failed)
            break;
    }
}

// Appends the lines from first on, cut off at the last known row. Nothing is appended when the
// index does not fit the file or the file has changed since, so callers have to expect fewer rows
// than they asked for.
void RecordsModel::ReadLines(std::int64_t first, std::int64_t count,
                             std::vector<TableRow>& out) const
{
    const std::int64_t last = std::min(first + count - 1, rows_);
    indexing::LineIndex* index = UsableIndex();
    if (first < 1 || first > last || !index || !Readable())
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
        // Noted before the line is read, while NextPos is still its start. Lines passed over on
        // the way are noted too, which shortens later reads.
        if ((line - 1) % kBlock == 0 && starts_.size() < kKeptStarts)
            starts_.emplace(line, reader_.NextPos);
        ++linesRead_;
        if (line < first) {
            // Passed over: only where it ends matters.
            reader_.ReadNextLine();
            // A failure before the first wanted line leaves the result without any row, not even a
            // failed one.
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
    // Must be taken before ReadNextLine, which moves NextPos to the following line.
    row.start = reader_.NextPos;
    reader_.ReadNextLine();
    if (reader_.InputStream.ReadError() != 0 || reader_.NextPos < 0) {
        row.failed = true;
        return row;
    }
    row.bytes = std::string(reader_.Line());
    const std::int64_t lineBytes = std::max<std::int64_t>(reader_.ReadTo - reader_.ReadFrom, 0);
    char end[2] = {};
    std::size_t endSize = 0;
    // The file holds more bytes for this line than its text has, so the last one or two are
    // fetched for NotesFor. A text of 3 bytes in a line of 5 gets the bytes at 3 and 4. The
    // minimum with lineBytes keeps a line of one byte from reading into the line before it.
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
    // Answers FieldSpans in the grid's terms, column 1 being the position and any other the
    // length, but from the model's own fields, so that a row always matches the columns shown.
    const auto cell = [this](int col, int gridRow) -> QString {
        for (const TableField& f : fields_)
            if (f.field == gridRow)
                return col == 1 ? f.position : f.length;
        return {};
    };
    // Both lists run parallel to fields_. A field that gets no span in this line keeps its empty
    // text.
    row.fields.resize(fields_.size());
    row.splits.resize(fields_.size());
    for (const FieldSpan& span : FieldSpans(cell, shown)) {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].field != span.field)
                continue;
            // Spans count bytes, so the cut is made in the raw line and each piece is decoded by
            // itself.
            row.fields[i] = cp932::Decode(
                std::string_view(row.bytes).substr(span.begin, span.end - span.begin));
            row.splits[i] = SplitText(span, shown);
        }
    }
    return row;
}

// Keys that concern the whole file or the clipboard become signals, since the view knows just its
// window; the rest keep their usual effect.
void RecordsView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        emit copyAsked();
        return;
    }
    // The first and the last row of the file, not of the window.
    if (event->matches(QKeySequence::MoveToStartOfDocument) ||
        event->matches(QKeySequence::MoveToEndOfDocument)) {
        emit edgeAsked(event->matches(QKeySequence::MoveToEndOfDocument));
        return;
    }
    // The keypad modifier is masked out because the Enter key there carries it; with Ctrl, Shift
    // or Alt held the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (currentIndex().isValid())
            emit rowChosen(currentIndex().row());  // a view row: the table adds the window's start
        return;
    }
    QTableView::keyPressEvent(event);
}

RecordsTable::RecordsTable(MainWindow& window)
    : QWidget(&window, Qt::Window), window_(window), model_(new RecordsModel(window.Core(), this)),
      view_(new RecordsView(this)), bar_(new QScrollBar(Qt::Vertical, this)),
      status_(new QLabel(this))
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
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The view's own bar spans the window alone, so it is hidden and bar_ stands in for it over
    // all rows. It still does the real scrolling underneath.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar_->setObjectName("RecordsScroll");
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only a field's column takes the room left: stretched, the byte length would be pushed
    // far to the right of its header.
    view_->horizontalHeader()->setStretchLastSection(false);
    QFont fixed("IPAGothic");
    fixed.setStyleHint(QFont::Monospace);
    fixed.setPixelSize(12);
    view_->setFont(fixed);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
    // Room for ten digits, and a cut line's mark.
    const QFontMetrics metrics(fixed);
    view_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("0000000000")) + 12);
    view_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("0000000000 ✂")) + 12);
    status_->setObjectName("RecordsStatus");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* rows = new QHBoxLayout;
    rows->setSpacing(0);
    rows->addWidget(view_, 1);
    rows->addWidget(bar_);
    layout->addLayout(rows, 1);
    layout->addWidget(status_);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &RecordsTable::ViewScrolled);
    connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RecordsTable::ShowBar);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int row) {
        if (!moving_)
            ScrollTo(row);
    });

    connect(view_, &RecordsView::edgeAsked, this, [this](bool end) {
        const std::int64_t row = end ? model_->Total() - 1 : 0;
        // For the end, the top row is chosen so that the last one sits at the bottom: with 1000
        // rows and 20 to a page, row 999 needs top 980. In an empty table the row is -1, which
        // ViewRow turns away below.
        ScrollTo(end ? row - PageRows() + 1 : row);
        const int at = model_->ViewRow(row);
        if (at >= 0)
            view_->setCurrentIndex(model_->index(at, std::max(view_->currentIndex().column(), 0)));
    });
    connect(view_, &RecordsView::rowChosen, this,
            [this](int row) { Choose(model_->Base() + row); });
    connect(view_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Choose(model_->Base() + index.row()); });
    connect(view_, &RecordsView::copyAsked, this,
            [this] { QApplication::clipboard()->setText(SelectedAsTsv()); });
    connect(window_.StringGrid, &QTableWidget::itemChanged, this, [this] { ReadGrid(); });
    // Go to line from here as well.
    addAction(window_.GoToLine1);

    // A page of rows never seen would otherwise render most of its glyphs for the first time
    // (random kanji: hundreds a page), several ms of it; done ahead in idle moments instead.
    std::set<char32_t> seen;
    // Codes mapped to 0xFFFD have no character and are skipped. Several codes can stand for one
    // character, so the set lets each into the list once.
    if (const char32_t* pairs = cp932::PairCodes())
        for (int code = 0; code < 0x10000; ++code)
            if (pairs[code] != 0xFFFD && seen.insert(pairs[code]).second)
                glyphs_ += QString::fromUcs4(&pairs[code], 1);
    if (const char32_t* singles = cp932::SingleCodes())
        for (int code = 0x20; code < 0x100; ++code)
            if (singles[code] != 0xFFFD && singles[code] >= 0x20 &&
                seen.insert(singles[code]).second)
                glyphs_ += QString::fromUcs4(&singles[code], 1);
    auto* warm = new QTimer(this);
    warm->setObjectName("RecordsGlyphs");
    connect(warm, &QTimer::timeout, this, [this, warm] {
        if (!WarmGlyphs())
            warm->stop();
    });
    warm->start(0);

    auto* poll = new QTimer(this);
    poll->setObjectName("RecordsPoll");
    connect(poll, &QTimer::timeout, this, [this] {
        // A hidden table costs no file access; the menu action syncs it at once when it is shown
        // again.
        if (isVisible())
            Sync();
    });
    poll->start(200);

    // Beside the main window, on the screen.
    const QRect main = window.frameGeometry();
    resize(760, main.height());
    QPoint at(main.right() + 8, main.top());
    if (const QScreen* screen = window.screen()) {
        // Narrower where the screen is short of room, and over the main window only where
        // even that does not fit.
        // The frame as wide as the main window's.
        const int frame = main.width() - window.width();
        const QRect room = screen->availableGeometry();
        // On a screen 1920 wide with a frame of 2, a main window ending at 1400 puts the table at
        // 1408 with 510 left, so it shrinks to 510. Ending at 1700 leaves 210: the width stops at
        // 420 and the next line moves the table back to 1498.
        if (const int left = room.right() + 1 - at.x() - frame; left < width())
            resize(std::max(left, 420), height());
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - width() - frame)));
    }
    move(at);
}

// Draws the next 64 characters into a picture nobody sees, in the view's font, so that their
// glyphs are already rendered when a row needs them. Returns false once the list is used up, which
// stops the timer.
bool RecordsTable::WarmGlyphs()
{
    constexpr qsizetype kAtOnce = 64;  // a few ms
    if (warmed_ >= glyphs_.size())
        return false;
    constexpr qsizetype kLine = 32;  // all of them inside the picture: none is left out
    QString part;
    for (qsizetype at = warmed_; at < std::min(warmed_ + kAtOnce, glyphs_.size()); at += kLine)
        part += glyphs_.mid(at, std::min(kLine, warmed_ + kAtOnce - at)) + QChar('\n');
    warmed_ += kAtOnce;
    const QFontMetrics metrics(view_->font());
    QPixmap pixmap(metrics.maxWidth() * int(kLine) + 8,
                   metrics.height() * int(kAtOnce / kLine + 1) + 8);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setFont(view_->font());
    painter.setPen(Qt::black);
    painter.drawText(pixmap.rect(), Qt::AlignLeft | Qt::AlignTop, part);
    return warmed_ < glyphs_.size();
}

// Turns the main window's grid into the model's fields. Grid rows for which FieldSpans yields no
// span get no column.
void RecordsTable::ReadGrid()
{
    QTableWidget& grid = *window_.StringGrid;
    const auto cell = [&grid](int col, int row) {
        const QTableWidgetItem* item = grid.item(row, col);
        return item ? item->text() : QString();
    };
    std::vector<TableField> fields;
    for (const FieldSpan& span : FieldSpans(cell, ShownLine()))
        fields.push_back({span.field, cell(1, span.field), cell(2, span.field),
                          FieldTitle(window_.Names(), span.field)});
    // Runs on every poll and every grid edit, so unchanged fields leave early; going on would undo
    // column widths set by hand.
    if (fields == model_->Fields())
        return;
    view_->horizontalHeader()->setStretchLastSection(!fields.empty());
    model_->SetFields(std::move(fields));
    // Each field as wide as its bytes, a double-byte character taking two cells.
    const int unit = QFontMetrics(view_->font()).horizontalAdvance(QChar('0'));
    for (std::size_t i = 0; i < model_->Fields().size(); ++i) {
        bool ok = false;
        const int length = model_->Fields()[i].length.trimmed().toInt(&ok);
        // Done after SetFields, as the column has to exist. With a digit 6 pixels wide, length 10
        // gives 11 * 6 + 8 = 74; a length that is no number counts as 8, and the range is held to
        // 3 to 60 cells.
        view_->setColumnWidth(kFixedColumns + int(i),
                              (std::clamp(ok ? length : 8, 3, 60) + 1) * unit + 8);
    }
}

// Counts whole rows only, and at least one, so that paging still moves in a view lower than a row.
int RecordsTable::PageRows() const
{
    return std::max(1, view_->viewport()->height() / view_->verticalHeader()->defaultSectionSize());
}

RecordsTable::~RecordsTable()
{
    // The children are hidden and torn down after this object is only a QWidget: their
    // signals must not reach its members then.
    view_->verticalScrollBar()->disconnect(this);
    view_->disconnect(this);
    bar_->disconnect(this);
}

std::int64_t RecordsTable::Top() const
{
    return model_->Base() + view_->verticalScrollBar()->value();
}

// Moves the window only when the page would not fit in it. With base 0, a window of 400 and a page
// of 20, top 390 ends at 410, so the window is centred on it and starts at 190 if the file has
// rows enough.
void RecordsTable::ScrollTo(std::int64_t row)
{
    const std::int64_t top =
        std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(model_->Total() - 1, 0));
    Show(top, top < model_->Base() || top + PageRows() > model_->Base() + model_->Window());
}

void RecordsTable::Show(std::int64_t top, bool centre)
{
    // Moving the window and setting the bar both make the view's bar report changes; the flag
    // keeps ViewScrolled from taking them for the user's scrolling.
    moving_ = true;
    if (centre)
        model_->MoveWindow(top - model_->Window() / 2);
    // Has to follow MoveWindow, since the view row is counted from the new base.
    view_->verticalScrollBar()->setValue(int(top - model_->Base()));
    moving_ = false;
    ShowBar();
}

void RecordsTable::ViewScrolled()
{
    if (moving_)
        return;
    // Near an edge of the window with more rows beyond it: the window moves on, the rows at
    // the top staying there.
    const std::int64_t value = view_->verticalScrollBar()->value();
    // With a window of 400 the margin is 100, so at 20 rows a page the window moves on once the
    // view passes row 280. The top row then lies near the middle, clear of both margins, so the
    // next small scroll does not move it again.
    const std::int64_t margin = model_->Window() / 4;
    const bool before = value < margin && model_->Base() > 0;
    const bool after = value + PageRows() > model_->Window() - margin &&
                       model_->Base() + model_->Window() < model_->Total();
    if (before || after)
        Show(Top(), true);
    else
        ShowBar();
}

void RecordsTable::ShowBar()
{
    // Setting the range or value would otherwise emit valueChanged and scroll the view back
    // through ScrollTo.
    const QSignalBlocker blocker(bar_);
    const std::int64_t page = PageRows();
    bar_->setRange(0, int(std::clamp<std::int64_t>(model_->Total() - page, 0, INT_MAX)));
    bar_->setPageStep(int(page));
    bar_->setSingleStep(1);
    bar_->setValue(int(std::min<std::int64_t>(Top(), INT_MAX)));
}

// In byte mode the row's line number may be unknown, so its start offset is handed over instead. A
// blank or unreadable row has none, and choosing it does nothing.
void RecordsTable::Choose(std::int64_t row)
{
    if (!model_->ByOffset()) {
        window_.GoToLineFromTable(row + 1);
    } else if (const std::int64_t start = model_->RowStart(row); start >= 0) {
        window_.GoToByteFromTable(start);
    }
}

void RecordsTable::Sync()
{
    ReadGrid();
    // The line at the top stays there when the rows turn from byte offsets into lines.
    const bool byOffset = model_->ByOffset();
    // Read before the model's Sync, which may drop these rows; the offset outlives them and leads
    // to the same line by its number afterwards.
    const std::int64_t top = byOffset ? model_->RowStart(Top()) : -1;
    model_->Sync();
    if (byOffset && !model_->ByOffset() && top >= 0)
        if (const std::int64_t row = model_->RowOf(top); row >= 0)
            ScrollTo(row);
    ShowBar();
    const std::int64_t current = model_->CurrentStart();
    // Acts only when the current line has moved. Without this check each poll would pull the
    // user's scrolling and selection back to it.
    if (current != followed_) {
        followed_ = current;
        if (const std::int64_t row = model_->CurrentRow(); row >= 0) {
            // ScrollTo comes first because the row may lie outside the window, where it has no
            // view index to select.
            if (model_->ViewRow(row) < 0)
                ScrollTo(row - PageRows() / 2);
            const QModelIndex at = model_->index(model_->ViewRow(row), 0);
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
        // The fault is tested before done, so a number of lines is given as final only when the
        // count met none.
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

// Builds one line per row: number, byte length, then the fields. Tabs are written for empty values
// too, so the columns stay aligned when a number is unknown or a row failed.
QString RecordsTable::SelectedAsTsv() const
{
    // Whole rows, in file order, each once.
    std::set<std::pair<std::int64_t, std::int64_t>> runs;
    for (const QItemSelectionRange& range : view_->selectionModel()->selection())
        runs.emplace(model_->Base() + range.top() + 1, model_->Base() + range.bottom() + 1);
    QString text;
    std::int64_t next = 1;
    std::int64_t left = kCopyLimit;
    for (auto [first, last] : runs) {
        // The set is sorted by first line, and next is the first line not yet covered: after a run
        // of 1 to 5, a run of 3 to 8 starts at 6.
        first = std::max(first, next);
        for (; first <= last && left > 0;) {
            // Rows are fetched in batches, so a large selection never has all its raw lines in
            // memory at once.
            const std::int64_t count = std::min<std::int64_t>({last - first + 1, 4096, left});
            const std::vector<TableRow> rows = model_->RowsAt(first - 1, count);
            for (const TableRow& row : rows) {
                if (row.line > 0)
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
            // In line mode a short batch means that reading failed, and the text ends there. In
            // byte mode it is normal, as blank rows are left out.
            if (std::int64_t(rows.size()) < count && !model_->ByOffset())
                return text;
            // Advances by the rows asked for, not those received; otherwise the blank rows of byte
            // mode would cause lines to be copied twice. They count towards the limit as well.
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
        // Made on first use and kept; being a child of the main window, it is deleted with it.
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
    GoToFromTable([line] { return line; });
}

void MainWindow::GoToByteFromTable(std::int64_t offset)
{
    GoToFromTable([this, offset] {
        // The walk may have to reach it first, under a busy scope.
        const std::int64_t line = core_.LineHoldingByte(offset);
        if (line < 0)
            Prompt(form::PromptId::ReadError);
        return line;
    });
}

// Takes a function instead of a number, so that finding the line, which can take long in byte
// mode, happens inside Run and only after the check for a running command.
void MainWindow::GoToFromTable(const std::function<std::int64_t()>& line)
{
    // A row chosen while a command runs (a busy scope lets the table be clicked) waits for none.
    if (commandDepth_ > 0 || busy_->Running())
        return;
    Run([this, &line] {
        const std::int64_t n = line();
        // A negative line means that the lookup failed and has already told the user.
        if (n < 0)
            return;
        const form::TForm1::GoToResult result = core_.GoToLine(n);
        if (result.outcome == form::TForm1::GoTo::NoSuchLine)
            Prompt(NoSuchLinePrompt(result.lines).toStdString(), kGoToCaption, Buttons::Ok);
        else if (result.outcome == form::TForm1::GoTo::NoFile)
            Prompt(NoFilePrompt().toStdString(), kGoToCaption, Buttons::Ok);
    });
}

}  // namespace app
