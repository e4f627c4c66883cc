/*
 * Counts how often each value of a field, or each line length, occurs in a file, and shows the
 * result as a sortable table while the count still runs. One thread counts and hands over copies
 * of its table, a second sorts them, and a timer on the window's thread picks up the finished
 * rows. Replaced tables go back to the sorting thread to be freed. These hand-overs go through one
 * mutex and a condition variable. Stop must run before the run's members go away, as both threads
 * use them. The main window's part checks the grid row and opens the window with a stamp of the
 * file; a changed stamp ends the count.
 */
#include "app/frequency_window.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/go_to_line_dialog.h"
#include "app/status_line.h"
#include "app/window.h"
#include "base/bytes.h"
#include "search/workers.h"
#include "text/cp932.h"

namespace app {

namespace {

constexpr int kPollMs = 25;
constexpr int kFirstPollMs = 10;

// A label's text, whole in its tooltip too, for when the label cuts it short.
void Say(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setToolTip(text);
}

// The bar of a row: its count against the highest one.
class BarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The base class draws the background and the selection first, so the bar lies on top. A
        // cell 104 wide leaves 100 for the bar: a share of 0.25 fills 25 pixels, and one of 0.005
        // rounds down to none.
        QStyledItemDelegate::paint(painter, option, index);
        const double share = index.data(Qt::UserRole).toDouble();
        const QRect area = option.rect.adjusted(2, 3, -2, -3);
        const int width = int(double(area.width()) * std::clamp(share, 0.0, 1.0));
        if (width > 0)
            painter->fillRect(QRect(area.topLeft(), QSize(width, area.height())),
                              option.palette.highlight());
    }
};

}  // namespace

QString ShownValue(const std::string& bytes)
{
    const QString text = cp932::Decode(bytes);
    QString shown;
    shown.reserve(text.size());
    // Blanks and control codes become visible marks, one code unit for one, so the reserved size
    // fits. The pictures of the control codes stand in the same order as the codes: a tab, 0x09,
    // becomes 0x2409. 0x7F lies outside that run and needs a case of its own. The result is for
    // display only; copying and searching use the bytes themselves.
    for (const QChar c : text) {
        if (c == QChar(' '))
            shown += QChar(0x2423);  // ␣
        else if (c == QChar(0x3000))
            shown += QChar(0x2610);  // ☐, which CP932 cannot hold
        else if (c.unicode() < 0x20)
            shown += QChar(0x2400 + c.unicode());  // ␀, ␉, ␍ ...
        else if (c.unicode() == 0x7F)
            shown += QChar(0x2421);
        else
            shown += c;
    }
    return shown;
}

namespace {

// The order of two rows as the model sorts them.
struct Before {
    bool lengths = false, byValue = false, up = false;

    // With lengths in ascending order "9" comes before "10", which plain byte order would reverse.
    // Equal counts fall back to the value, so two different values never compare equal and the
    // unstable sorts below still give one definite order.
    bool operator()(const indexing::Entry& a, const indexing::Entry& b) const
    {
        if (byValue) {
            // Digits of lengths compare as numbers: the shorter is the smaller.
            if (lengths && a.first.size() != b.first.size())
                return up ? a.first.size() < b.first.size() : a.first.size() > b.first.size();
            return up ? a.first < b.first : b.first < a.first;
        }
        // By count; ties by the bytes in ascending order whichever way the counts go.
        if (a.second != b.second)
            return up ? a.second < b.second : a.second > b.second;
        return a.first < b.first;
    }
};

// Sorted in slices on threads of their own, the slices then merged pairwise.
void SortOnThreads(std::vector<indexing::Entry>& rows, const Before& before)
{
    const std::size_t n = rows.size();
    // Below 200,000 rows a single sort is used, without starting threads.
    const std::size_t threads =
        n < 200'000 ? 1 : std::size_t(std::clamp(search::AutoWorkers(), 1, 8));
    if (threads == 1) {
        std::sort(rows.begin(), rows.end(), before);
        return;
    }
    std::vector<std::size_t> bounds;
    // The bounds leave no gap and no overlap, even when the division has a remainder: 200,001 rows
    // on 3 threads give 0, 66,667, 133,334 and 200,001.
    for (std::size_t t = 0; t <= threads; ++t)
        bounds.push_back(n * t / threads);
    const auto at = [&rows](std::size_t i) { return rows.begin() + std::ptrdiff_t(i); };
    {
        // The threads join when the pool leaves its scope, so all slices are sorted before the
        // first merge reads them.
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { std::sort(at(bounds[t]), at(bounds[t + 1]), before); });
    }
    // Each round doubles the sorted stretch and joins its threads before the next. With 6 slices
    // the first round makes three pairs; the second merges slices 0 to 3 and leaves the last pair
    // alone, as it has no partner; the third merges 0 to 3 with 4 and 5. The bounds of a merge are
    // captured by value because they change while its thread may still be starting.
    for (std::size_t width = 1; width < threads; width *= 2) {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t + width < threads; t += 2 * width) {
            const std::size_t begin = bounds[t], middle = bounds[t + width],
                              end = bounds[std::min(t + 2 * width, threads)];
            pool.emplace_back([&, begin, middle, end] {
                std::inplace_merge(at(begin), at(middle), at(end), before);
            });
        }
    }
}

}  // namespace

FrequencyRows Arrange(std::shared_ptr<const indexing::Frequency> table, bool lengths, int column,
                      Qt::SortOrder order, std::size_t lead)
{
    FrequencyRows out;
    // The columns other than the value sort by count, as share and bar grow with it.
    out.column = column == FrequencyModel::kValue ? FrequencyModel::kValue : FrequencyModel::kCount;
    out.order = order;
    const indexing::Counts& counts = table->counts;
    out.distinct = counts.size();
    const Before before{lengths, out.column == FrequencyModel::kValue, order == Qt::AscendingOrder};
    std::vector<indexing::Entry>& rows = out.rows;
    // At most `lead` values means that all rows are returned; SIZE_MAX as `lead` therefore always
    // asks for the whole table. A `lead` of 0 with a table that is not empty gives no rows, only
    // the number of distinct values.
    if (counts.size() <= lead) {
        if (!before.byValue && !before.up) {
            rows = indexing::ByCount(counts);
        } else {
            rows.reserve(counts.size());
            rows.insert(rows.end(), counts.begin(), counts.end());
            SortOnThreads(rows, before);
        }
        for (const indexing::Entry& row : rows)
            out.highest = std::max(out.highest, row.second);
    } else if (lead > 0) {
        // The leading rows in one pass, a heap whose front is the last row kept so far. (On
        // threads of their own they come no sooner: the count's workers keep the cores busy.)
        rows.reserve(lead);
        // The highest count is taken over all entries, not just the kept ones: in ascending order
        // the kept rows hold the smallest counts. With a lead of 3, counts descending and 9, 7 and
        // 5 kept, a 6 takes the place of the 5, while a 4 is passed over.
        for (const indexing::Entry entry : counts) {
            out.highest = std::max(out.highest, entry.second);
            if (rows.size() < lead) {
                rows.push_back(entry);
                if (rows.size() == lead)
                    std::make_heap(rows.begin(), rows.end(), before);
            } else if (before(entry, rows.front())) {
                std::pop_heap(rows.begin(), rows.end(), before);
                rows.back() = entry;
                std::push_heap(rows.begin(), rows.end(), before);
            }
        }
        std::sort_heap(rows.begin(), rows.end(), before);
    }
    // Moved only now, since `counts` refers into the table. The rows' bytes are views into it too,
    // so the table has to travel with them.
    out.table = std::move(table);
    return out;
}

namespace {

// Of a large table, only the rows shown: their bytes in one block, the counts let go.
void KeepShownOnly(FrequencyRows& rows)
{
    std::size_t bytes = 0;
    for (const indexing::Entry& row : rows.rows)
        bytes += row.first.size();
    // The string sits behind a shared pointer because a short string may hold its bytes inside
    // itself: moving it would leave the views pointing at the old place.
    auto arena = std::make_shared<std::string>();
    arena->reserve(bytes);
    for (const indexing::Entry& row : rows.rows)
        arena->append(row.first);
    std::size_t at = 0;
    // The views still point into the old table until this loop is done, so that table may be let
    // go only afterwards.
    for (indexing::Entry& row : rows.rows) {
        row.first = std::string_view(arena->data() + at, row.first.size());
        at += row.first.size();
    }
    // The new table carries the totals but no counts. FrequencyModel::sort notices this when the
    // size of the counts differs from the number of distinct values.
    auto table = std::make_shared<indexing::Frequency>();
    table->lines = rows.table->lines;
    table->unreached = rows.table->unreached;
    table->fault = rows.table->fault;
    table->stopped = rows.table->stopped;
    rows.table = std::move(table);
    rows.arena = std::move(arena);
}

}  // namespace

FrequencyModel::FrequencyModel(bool lengths, QObject* parent)
    : QAbstractTableModel(parent), lengths_(lengths)
{
}

std::shared_ptr<const indexing::Frequency> FrequencyModel::Show(FrequencyRows rows)
{
    const bool whole = rows.rows.size() == rows.distinct;
    // The order may have been changed while these rows were being sorted. A small whole table is
    // then sorted again here; others are shown as they came and marked as still sorting.
    bool inOrder = rows.column == sortColumn_ && rows.order == sortOrder_;
    if (!inOrder && whole && rows.rows.size() <= kSortedHere) {
        // Arrange builds a new result whose `over` is not set from the table, so the flag is
        // carried across by hand.
        const bool over = rows.over;
        rows = Arrange(std::move(rows.table), lengths_, sortColumn_, sortOrder_);
        rows.over = over;
        inOrder = true;
    }
    beginResetModel();
    // The old table is returned rather than freed here, so that the caller can choose the thread
    // on which it goes. Views, arena and table are exchanged inside one reset, so no view reads a
    // mixture of old and new.
    std::shared_ptr<const indexing::Frequency> was = std::exchange(table_, std::move(rows.table));
    arena_ = std::move(rows.arena);
    rows_ = std::move(rows.rows);
    distinct_ = rows.distinct;
    highest_ = rows.highest;
    whole_ = whole;
    over_ = rows.over;
    sorting_ = !inOrder;
    endResetModel();
    // Called last, because the callback reads the model's table and state, which must already be
    // the new ones.
    if (sorting_ && SortElsewhere)
        SortElsewhere();
    return was;
}

FrequencyModel::Row FrequencyModel::At(int row) const
{
    const indexing::Entry& entry = rows_[std::size_t(row)];
    // The bytes are copied, so a row taken here stays valid when the next table replaces this one.
    return {std::string(entry.first), entry.second};
}

void FrequencyModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column == kValue ? kValue : kCount;
    sortOrder_ = order;
    // Before the first table only the order is remembered, which the run is then started with.
    if (!table_)
        return;
    // Of a large table during the count only the rows shown are kept: the next table comes in
    // the new order.
    const bool kept = table_->counts.size() == distinct_;
    // Without a SortElsewhere callback a kept table is sorted here whatever its size.
    if (kept && (!SortElsewhere || distinct_ <= kSortedHere)) {
        // From the table: the leading rows of a part shown are those of the new order.
        FrequencyRows rows =
            Arrange(table_, lengths_, sortColumn_, sortOrder_, whole_ ? SIZE_MAX : rows_.size());
        beginResetModel();
        rows_ = std::move(rows.rows);
        sorting_ = false;
        endResetModel();
        return;
    }
    // The old rows stay on show, and the flag stays set until Show receives rows in the chosen
    // order.
    sorting_ = true;
    if (SortElsewhere)
        SortElsewhere();
}

int FrequencyModel::rowCount(const QModelIndex& parent) const
{
    // Views count rows in int, so a larger table is cut at INT32_MAX. A valid parent has no
    // children, as the table is flat.
    return parent.isValid() ? 0 : int(std::min<std::size_t>(rows_.size(), INT32_MAX));
}

int FrequencyModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant FrequencyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& [bytes, count] = rows_[std::size_t(index.row())];
    const std::int64_t lines = Lines();
    // The share is taken of all lines, the bar of the highest count. With 1,000 lines, a highest
    // count of 400 and a row of 100, the share is 10% and the bar a quarter of its column. Either
    // divisor may be zero before anything is counted, which gives 0.
    const double share = lines > 0 ? double(count) / double(lines) : 0.0;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kValue: return ShownValue(std::string(bytes));
        case kCount: return Grouped(count);
        case kShare: return LocaleNumber(100.0 * share, 2) + QChar('%');
        default: return {};
        }
    case Qt::UserRole:
        return index.column() == kBar && highest_ > 0 ? double(count) / double(highest_) : 0.0;
    case Qt::FontRole:
        if (index.column() == kValue)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == kCount || index.column() == kShare)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == kValue)
            //: %1 バイト
            return tr("%1 bytes").arg(LocaleNumber(std::int64_t(bytes.size())));
        return {};
    default: return {};
    }
}

QVariant FrequencyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    //: 値
    case kValue: return tr("Value");
    //: 行数
    case kCount: return tr("Lines");
    //: 割合
    case kShare: return tr("Share");
    default: return QString();
    }
}

bool FrequencyRun::Start(const std::string& path, const indexing::FileStamp& held,
                         indexing::Query query, search::ScanOptions options, int column,
                         Qt::SortOrder order)
{
    // Any earlier threads must have ended first: assigning to a thread still joinable would end
    // the program, and the fields below are reset without the lock.
    Stop();
    reader_.InputStream.Close();
    if (!reader_.InputStream.Open(path))
        return false;
    // The file is opened anew by its path, which may by now lead to other contents than those the
    // caller holds. A stamp that differs refuses the run before a thread starts.
    const std::optional<indexing::FileStamp> stamp = indexing::StampOf(reader_.InputStream);
    if (!stamp || !(*stamp == held))
        return false;
    stop_ = false;
    // True from the start, so that the first report already copies a table.
    wanted_ = true;
    sorting_ = false;
    counted_ = false;
    ask_.reset();
    fresh_.reset();
    lengths_ = query.kind == indexing::Query::LineLength;
    column_ = column;
    order_ = order;
    sorter_ = std::thread([this] { Sorter(); });
    // Query and options are moved into the thread, since it goes on after Start has returned.
    thread_ = std::thread([this, query = std::move(query), options = std::move(options)] {
        const indexing::Partial partial =
            [this](std::int64_t done, std::int64_t total,
                   const std::function<indexing::Frequency()>& sofar) {
                bool copy = false;
                {
                    const std::lock_guard lock(mutex_);
                    done_ = done;
                    total_ = total;
                    copy = wanted_;
                }
                // Copying the table holds up the count, so it happens only when the sorter has
                // asked for one, and outside the lock, so that the window's thread need not wait
                // for it.
                if (copy) {
                    indexing::Frequency part = sofar();
                    // Nothing counted yet: the next report's table is the first worth showing.
                    if (part.lines == 0)
                        return !stop_.load(std::memory_order_relaxed);
                    auto table = std::make_shared<const indexing::Frequency>(std::move(part));
                    {
                        const std::lock_guard lock(mutex_);
                        ask_ = Ask{std::move(table), false};
                        wanted_ = false;
                    }
                    asked_.notify_one();
                }
                // False makes the count end, so a stop takes effect at the next report.
                return !stop_.load(std::memory_order_relaxed);
            };
        auto whole = std::make_shared<const indexing::Frequency>(
            indexing::CountValues(reader_, query, options, partial));
        {
            const std::lock_guard lock(mutex_);
            // Replaces a part not yet taken by the sorter, which would be out of date anyway.
            ask_ = Ask{std::move(whole), true};
            wanted_ = false;
        }
        asked_.notify_one();
    });
    return true;
}

void FrequencyRun::Sorter()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The condition is checked before each wait, so a notice sent while the sorter was at work
        // is not lost.
        asked_.wait(lock, [this] { return stop_ || ask_ || !discarded_.empty(); });
        if (stop_)
            return;
        if (!discarded_.empty()) {
            // Swapped into a local list, so that the tables are freed without the lock and the
            // window's thread can go on.
            std::vector<std::shared_ptr<const indexing::Frequency>> tables;
            tables.swap(discarded_);
            const bool counted = counted_;
            lock.unlock();
            tables.clear();
            // The partial tables were freed into the heap, and the allocator keeps what was
            // freed for later: once the count is over, what they held goes back to the system
            // (a table of millions of values keeps hundreds of MB there). Not during the count,
            // which would only take it again.
#ifdef __GLIBC__
            if (counted)
                ::malloc_trim(0);
#endif
            lock.lock();
            continue;
        }
        Ask ask = std::move(*ask_);
        // Moving out of an optional leaves it engaged, so it is cleared by hand. `sorting_` is set
        // under the same lock, which leaves no moment at which Busy would miss the work in hand.
        ask_.reset();
        sorting_ = true;
        // The count copies its next table while this one is sorted.
        wanted_ = !ask.over;
        // Copied under the lock, as Reorder may change them during the sort. The rows carry the
        // order they were sorted in, and Show compares it with the one wanted by then.
        const int column = column_;
        const Qt::SortOrder order = order_;
        lock.unlock();
        // During the count only the leading rows are sorted, at the end all of them.
        FrequencyRows rows =
            Arrange(std::move(ask.table), lengths_, column, order, ask.over ? SIZE_MAX : kLead);
        rows.over = ask.over;
        // The copy of the table is let go here, not on the window's thread.
        if (!rows.over && rows.rows.size() < rows.distinct)
            KeepShownOnly(rows);
        lock.lock();
        sorting_ = false;
        counted_ = counted_ || rows.over;
        // A part of the file never takes the place of the whole.
        if (!(fresh_ && fresh_->over && !rows.over))
            fresh_ = std::move(rows);
    }
}

void FrequencyRun::Stop()
{
    {
        // Set under the lock although other readers check it without: otherwise the sorter could
        // test its condition, miss the notice and then sleep for good.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    asked_.notify_all();
    // Waits until the count has reached its next report. The joinable checks allow a second call,
    // or one when nothing was started.
    if (thread_.joinable())
        thread_.join();
    if (sorter_.joinable())
        sorter_.join();
}

void FrequencyRun::Reorder(int column, Qt::SortOrder order,
                           std::shared_ptr<const indexing::Frequency> table, bool over)
{
    {
        const std::lock_guard lock(mutex_);
        // The sorter reads the order only when it takes an ask. Two quick clicks on headings thus
        // cost one sort, in the later order, if the first ask was still waiting. Without a table
        // only the order changes, and the next part of the count uses it.
        column_ = column;
        order_ = order;
        // The count's own last table, not yet sorted, is sorted in the new order anyway.
        if (table && !(ask_ && ask_->over))
            ask_ = Ask{std::move(table), over};
    }
    asked_.notify_one();
}

FrequencyRun::News FrequencyRun::Take()
{
    const std::lock_guard lock(mutex_);
    News news;
    news.done = done_;
    news.total = total_;
    if (fresh_) {
        news.rows = std::move(fresh_);
        // Left engaged after the move, it would make Busy report rows that have already been
        // taken.
        fresh_.reset();
    }
    return news;
}

void FrequencyRun::Discard(std::shared_ptr<const indexing::Frequency> table)
{
    {
        const std::lock_guard lock(mutex_);
        // Null is accepted, as the model has no earlier table to return the first time.
        discarded_.push_back(std::move(table));
    }
    asked_.notify_one();
}

bool FrequencyRun::Busy()
{
    const std::lock_guard lock(mutex_);
    // Covers the whole way of a table from ask to rows waiting to be taken, but not the count
    // itself, which the window follows by its own flag.
    return ask_ || sorting_ || fresh_;
}

QByteArray FrequencyTable::SelectedAsTsv() const
{
    auto* frequencies = static_cast<const FrequencyModel*>(model());
    QModelIndexList rows = selectionModel()->selectedRows();
    // The selection lists rows in the order they were selected; the text should follow the table
    // from top to bottom.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QByteArray tsv;
    for (const QModelIndex& index : rows) {
        const FrequencyModel::Row& row = frequencies->At(index.row());
        // The value is decoded as it is, without the marks ShownValue puts in for blanks, so that
        // pasted text is the real one.
        tsv += QByteArray::number(qlonglong(row.count)) + '\t' + cp932::Decode(row.bytes).toUtf8() +
               '\n';
    }
    return tsv;
}

void FrequencyTable::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class sees the key, since that would copy the current cell alone.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(QString::fromUtf8(SelectedAsTsv()));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

FrequencyWindow::FrequencyWindow(QWidget* owner, FrequencyAsk ask,
                                 std::function<void(const std::string&, int, int)> search,
                                 std::function<std::optional<indexing::FileStamp>()> held)
    : QWidget(owner, Qt::Window), ask_(std::move(ask)), search_(std::move(search)),
      held_(std::move(held))
{
    setObjectName("FrequencyWindow");
    // Once shown, the window deletes itself on closing, so its creator must not delete it then.
    setAttribute(Qt::WA_DeleteOnClose);
    //: 値の頻度 — %1
    setWindowTitle(tr("Frequency of values — %1").arg(ask_.what));
    auto* layout = new QVBoxLayout(this);
    Status = new ElidedLabel(this);
    Status->setObjectName("FrequencyStatus");
    Unreached = new ElidedLabel(this);
    Unreached->setObjectName("FrequencyUnreached");
    // A long status is cut at the window's edge, whole in its tooltip, rather than widening it.
    for (QLabel* label : {Status, Unreached})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Model = new FrequencyModel(ask_.query.kind == indexing::Query::LineLength, this);
    Table = new FrequencyTable(this);
    Table->setObjectName("FrequencyTable");
    Table->setModel(Model);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setItemDelegateForColumn(FrequencyModel::kBar, new BarDelegate(Table));
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(18);
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->setColumnWidth(FrequencyModel::kValue, 180);
    // Turning sorting on makes the view sort at once. The model has no table yet and only notes
    // the order, which the start below passes on.
    Table->setSortingEnabled(true);
    Table->sortByColumn(FrequencyModel::kCount, Qt::DescendingOrder);
    layout->addWidget(Status);
    layout->addWidget(Table, 1);
    layout->addWidget(Unreached);
    resize(460, 420);
    connect(Table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Chosen(index); });

    // A table too large to sort at once is sorted on the count's sorting thread.
    Model->SortElsewhere = [this] {
        // During the count no table is handed over, only the new order, which the next part comes
        // in. Once it is over, the whole table is sorted again.
        run_.Reorder(Model->SortColumn(), Model->SortOrder(),
                     Model->Over() ? Model->Table() : nullptr, Model->Over());
        // The timer stops after the last table, so it has to run again to fetch the newly sorted
        // rows.
        if (!poll_->isActive())
            poll_->start(kPollMs);
        ShowStatus();
    };

    poll_ = new QTimer(this);
    started_ = run_.Start(ask_.path, ask_.stamp, ask_.query, ask_.options, Model->SortColumn(),
                          Model->SortOrder());
    if (!started_) {
        //: ファイルを読めませんでした。
        Say(Status, tr("The file could not be read."));
        return;
    }
    //: 数えています…
    Say(Status, tr("Counting…"));
    connect(poll_, &QTimer::timeout, this, [this] { Follow(); });
    poll_->start(kPollMs);
    // The count's first table is ready within milliseconds: shown then, not a poll later.
    QTimer::singleShot(kFirstPollMs, this, [this] {
        if (!finished_ && poll_->isActive())
            Follow();
    });
}

FrequencyWindow::~FrequencyWindow()
{
    // A window deleted without being closed gets no close event, so the run is stopped here as
    // well; after a close the second stop finds nothing to join.
    run_.Stop();
}

void FrequencyWindow::closeEvent(QCloseEvent* event)
{
    run_.Stop();
    event->accept();
}

void FrequencyWindow::Follow()
{
    if (!finished_) {
        // Checked only until the count is finished, since a complete table remains true of the
        // file it was made from. A file closed in the main window gives no stamp and ends the
        // count too. The rows shown so far stay.
        const std::optional<indexing::FileStamp> now = held_ ? held_() : std::nullopt;
        if (!now || !(*now == ask_.stamp)) {
            run_.Stop();
            poll_->stop();
            //: %1（ファイルが変わったので、数えるのをやめました）
            Say(Status, tr("%1 (the file has changed: counting stopped)").arg(Status->text()));
            return;
        }
    }
    FrequencyRun::News news = run_.Take();
    done_ = news.done;
    total_ = news.total;
    if (news.rows) {
        // Read first, because the rows are moved away in the next step, which also hands the
        // replaced table to the sorting thread.
        const bool over = news.rows->over;
        run_.Discard(Model->Show(std::move(*news.rows)));
        fault_ = Model->Table()->fault;
        //: この値の届かない行: %1
        Say(Unreached, tr("Lines too short for this value: %1").arg(Grouped(Model->Unreached())));
        finished_ = finished_ || over;
    }
    // The timer may stop only when no rows are on their way; otherwise a finished sort would never
    // be fetched.
    if (finished_ && !Model->Sorting() && !run_.Busy())
        poll_->stop();
    ShowStatus();
}

void FrequencyWindow::ShowStatus()
{
    const std::int64_t lines = Model->Lines();
    const auto distinct = std::int64_t(Model->Distinct());
    QString text;
    if (finished_) {
        //: %1 行、%2 種類の値
        text = tr("Lines: %1, distinct values: %2").arg(Grouped(lines), Grouped(distinct));
        if (fault_) {
            //: %1（ファイルを最後まで読めませんでした。数えたのはその前の行です）
            text = tr("%1 (the file could not be read to its end: these are the lines before)")
                       .arg(text);
        }
    } else {
        // Whole percent, rounded down: 999 of 1,000 shows 99. The total is zero until the first
        // report and for an empty file, which shows 0.
        const std::int64_t percent = total_ > 0 ? 100 * done_ / total_ : 0;
        //: 数えています %1%（%2 行）
        text = tr("Counting: %1% (%2 lines so far)").arg(LocaleNumber(percent), Grouped(lines));
        // True while only the leading rows of a large table are shown.
        if (distinct > Model->rowCount()) {
            //: %1、%2 種類の値のうち上位 %3 を表示
            text = tr("%1, the first %3 of %2 distinct values shown")
                       .arg(text, Grouped(distinct), Grouped(Model->rowCount()));
        }
    }
    if (Model->Sorting()) {
        //: %1（並べ替えています…）
        text = tr("%1 (sorting…)").arg(text);
    }
    Say(Status, text);
}

void FrequencyWindow::Chosen(const QModelIndex& index)
{
    // Only a slice has a position and length to search at; a double click on a line length does
    // nothing.
    if (!index.isValid() || ask_.query.kind != indexing::Query::Slice || !search_)
        return;
    search_(Model->At(index.row()).bytes, ask_.query.position, ask_.query.length);
}

// The main window's side: the menu items, the row's texts judged, and the window opened.

void MainWindow::BuildFrequencyExtras()
{
    QMenu* view = ViewMenu(*menuBar());
    //: 値の頻度…
    Frequency1 = view->addAction(tr("Frequency of values…"));
    Frequency1->setObjectName("Frequency1");
    connect(Frequency1, &QAction::triggered, this, [this] {
        // No current row gives -1 and the heading is row 0; both become 1, because FrequencyClick
        // takes 0 to mean the line lengths.
        const int row = std::max(StringGrid->currentRow(), 1);
        Run([this, row] { FrequencyClick(row); });
    });
    //: 行の長さの頻度
    LineLengths1 = view->addAction(tr("Frequency of line lengths"));
    LineLengths1->setObjectName("LineLengths1");
    connect(LineLengths1, &QAction::triggered, this,
            [this] { Run([this] { FrequencyClick(0); }); });

    StringGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StringGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = StringGrid->rowAt(at.y());
        // Below the last row rowAt gives -1; the heading, row 0, gets no menu either.
        if (row < 1)
            return;
        QMenu menu(this);
        //: 値の頻度…
        QAction* count = menu.addAction(tr("Frequency of values…"));
        AddFieldItems(menu, row);
        // A menu closed without a choice returns null, which matches no item.
        if (menu.exec(StringGrid->viewport()->mapToGlobal(at)) == count)
            Run([this, row] { FrequencyClick(row); });
    });
}

void MainWindow::FrequencyClick(int row)
{
    if (core_.InputName().empty() || !core_.Input().InputStream.IsOpen()) {
        Prompt(NoFilePrompt().toStdString(), kFrequencyCaption, Buttons::Ok);
        return;
    }
    FrequencyAsk ask;
    if (row == 0) {
        ask.query.kind = indexing::Query::LineLength;
        //: 行の長さ
        ask.what = tr("line length");
    } else {
        const std::string position = Cell(1, row), length = Cell(2, row);
        const QString field = QStringLiteral("No%1").arg(row);
        if (position.empty() || length.empty()) {
            Prompt(QStringLiteral("%1 の位置と長さを入れてください。").arg(field).toStdString(),
                   kFrequencyCaption, Buttons::Ok);
            return;
        }
        // As the field list converts them: position first.
        auto convert = [&field](const std::string& text, const char* which) {
            // The error goes on to the caller with the field's name and the cell added, and no
            // window is opened. When both cells are bad, the one for the position is reported.
            try {
                return base::ToInt(text);
            } catch (base::ConversionError& error) {
                error.SetWhere(field.toStdString() + which);
                throw;
            }
        };
        ask.query.position = convert(position, " の位置");
        ask.query.length = convert(length, " の長さ");
        //: %1（位置 %2、長さ %3）
        ask.what = tr("%1 (position %2, length %3)")
                       .arg(FieldTitle(fieldNames_, row), QString::number(ask.query.position),
                            QString::number(ask.query.length));
    }
    // Taken from the stream already open, not from the path, so it describes the file the main
    // window reads. FrequencyRun::Start compares it with what the path leads to.
    const std::optional<indexing::FileStamp> stamp = indexing::StampOf(core_.Input().InputStream);
    if (!stamp) {
        Prompt(form::PromptId::ReadError);
        return;
    }
    ask.path = core_.InputName();
    ask.stamp = *stamp;
    ask.options = core_.CurrentScanOptions();
    auto search = [this](const std::string& bytes, int position, int length) {
        // Typed as a person would, then SEARCH clicked.
        SeeEdit->setText(cp932::Decode(bytes));
        Memo9->setPlainText(QString::number(position));
        Memo11->setPlainText(QString::number(length));
        Button4->click();
    };
    auto held = [this]() -> std::optional<indexing::FileStamp> {
        // Asked at each poll while counting: a closed file gives nothing, which the window treats
        // as a change.
        if (core_.InputName().empty() || !core_.Input().InputStream.IsOpen())
            return std::nullopt;
        return indexing::StampOf(core_.Input().InputStream);
    };
    auto* window = new FrequencyWindow(this, std::move(ask), search, held);
    if (!window->Started()) {
        // Never shown, the window would not delete itself by closing, so it is deleted here.
        delete window;
        Prompt(form::PromptId::ReadError);
        return;
    }
    window->show();
}

}  // namespace app
