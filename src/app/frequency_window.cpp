#include "app/frequency_window.h"

#include <algorithm>
#include <chrono>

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
#include "app/window.h"
#include "base/bytes.h"
#include "text/cp932.h"

namespace app {

namespace {

constexpr int kPollMs = 50;
constexpr int kFirstPollMs = 10;

// The bar of a row: its count against the highest one.
class BarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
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

FrequencyModel::FrequencyModel(bool lengths, QObject* parent)
    : QAbstractTableModel(parent), lengths_(lengths)
{
}

void FrequencyModel::Set(const indexing::Frequency& table)
{
    beginResetModel();
    rows_.clear();
    rows_.reserve(table.counts.size());
    highest_ = 0;
    for (const auto& [bytes, count] : table.counts) {
        rows_.push_back({std::string(bytes), count});
        highest_ = std::max(highest_, count);
    }
    lines_ = table.lines;
    unreached_ = table.unreached;
    Order();
    endResetModel();
}

void FrequencyModel::Order()
{
    const bool up = sortOrder_ == Qt::AscendingOrder;
    if (sortColumn_ == kValue) {
        const bool lengths = lengths_;
        std::sort(rows_.begin(), rows_.end(), [up, lengths](const Row& a, const Row& b) {
            // Digits of lengths compare as numbers: the shorter is the smaller.
            if (lengths && a.bytes.size() != b.bytes.size())
                return up ? a.bytes.size() < b.bytes.size() : a.bytes.size() > b.bytes.size();
            return up ? a.bytes < b.bytes : b.bytes < a.bytes;
        });
        return;
    }
    // By count; ties by the bytes in ascending order whichever way the counts go.
    std::sort(rows_.begin(), rows_.end(), [up](const Row& a, const Row& b) {
        if (a.count != b.count)
            return up ? a.count < b.count : a.count > b.count;
        return a.bytes < b.bytes;
    });
}

void FrequencyModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    sortColumn_ = column == kValue ? kValue : kCount;
    sortOrder_ = order;
    Order();
    endResetModel();
}

int FrequencyModel::rowCount(const QModelIndex& parent) const
{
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
    const Row& row = rows_[std::size_t(index.row())];
    const double share = lines_ > 0 ? double(row.count) / double(lines_) : 0.0;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kValue: return ShownValue(row.bytes);
        case kCount: return Grouped(row.count);
        case kShare: return LocaleNumber(100.0 * share, 2) + QChar('%');
        default: return {};
        }
    case Qt::UserRole:
        return index.column() == kBar && highest_ > 0 ? double(row.count) / double(highest_) : 0.0;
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
            return tr("%1 bytes").arg(LocaleNumber(std::int64_t(row.bytes.size())));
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
                         indexing::Query query, search::ScanOptions options)
{
    Stop();
    reader_.InputStream.Close();
    if (!reader_.InputStream.Open(path))
        return false;
    const std::optional<indexing::FileStamp> stamp = indexing::StampOf(reader_.InputStream);
    if (!stamp || !(*stamp == held))
        return false;
    stop_ = false;
    over_ = false;
    wanted_ = true;
    fresh_.reset();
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
                if (copy) {
                    indexing::Frequency part = sofar();
                    // Nothing counted yet: the next report's table is the first worth showing.
                    if (part.lines == 0)
                        return !stop_.load(std::memory_order_relaxed);
                    const std::lock_guard lock(mutex_);
                    fresh_ = std::move(part);
                    wanted_ = false;
                }
                return !stop_.load(std::memory_order_relaxed);
            };
        indexing::Frequency whole = indexing::CountValues(reader_, query, options, partial);
        const std::lock_guard lock(mutex_);
        fresh_ = std::move(whole);
        over_ = true;
    });
    return true;
}

void FrequencyRun::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

FrequencyRun::News FrequencyRun::Take()
{
    const std::lock_guard lock(mutex_);
    News news;
    news.done = done_;
    news.total = total_;
    if (fresh_) {
        news.table = std::move(fresh_);
        news.over = over_;
        fresh_.reset();
        wanted_ = true;
    }
    return news;
}

QByteArray FrequencyTable::SelectedAsTsv() const
{
    auto* frequencies = static_cast<const FrequencyModel*>(model());
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QByteArray tsv;
    for (const QModelIndex& index : rows) {
        const FrequencyModel::Row& row = frequencies->At(index.row());
        tsv += QByteArray::number(qlonglong(row.count)) + '\t' + cp932::Decode(row.bytes).toUtf8() +
               '\n';
    }
    return tsv;
}

void FrequencyTable::keyPressEvent(QKeyEvent* event)
{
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
    setAttribute(Qt::WA_DeleteOnClose);
    //: 値の頻度 — %1
    setWindowTitle(tr("Frequency of values — %1").arg(ask_.what));
    auto* layout = new QVBoxLayout(this);
    Status = new QLabel(this);
    Status->setObjectName("FrequencyStatus");
    Unreached = new QLabel(this);
    Unreached->setObjectName("FrequencyUnreached");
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
    Table->setSortingEnabled(true);
    Table->sortByColumn(FrequencyModel::kCount, Qt::DescendingOrder);
    layout->addWidget(Status);
    layout->addWidget(Table, 1);
    layout->addWidget(Unreached);
    resize(460, 420);
    connect(Table, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { Chosen(index); });

    started_ = run_.Start(ask_.path, ask_.stamp, ask_.query, ask_.options);
    if (!started_) {
        //: ファイルを読めませんでした。
        Status->setText(tr("The file could not be read."));
        return;
    }
    //: 数えています…
    Status->setText(tr("Counting…"));
    poll_ = new QTimer(this);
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
    run_.Stop();
}

void FrequencyWindow::closeEvent(QCloseEvent* event)
{
    run_.Stop();
    event->accept();
}

void FrequencyWindow::Follow()
{
    const std::optional<indexing::FileStamp> now = held_ ? held_() : std::nullopt;
    if (!now || !(*now == ask_.stamp)) {
        run_.Stop();
        poll_->stop();
        //: %1（ファイルが変わったので、数えるのをやめました）
        Status->setText(tr("%1 (the file has changed: counting stopped)").arg(Status->text()));
        return;
    }
    FrequencyRun::News news = run_.Take();
    if (news.table) {
        fault_ = news.table->fault;
        Model->Set(*news.table);
        //: この値の届かない行: %1
        Unreached->setText(
            tr("Lines too short for this value: %1").arg(Grouped(news.table->unreached)));
    }
    const std::int64_t lines = Model->Lines();
    if (news.over) {
        poll_->stop();
        finished_ = true;
        //: %1 行、%2 種類の値
        QString text =
            tr("Lines: %1, distinct values: %2").arg(Grouped(lines), Grouped(Model->rowCount()));
        if (fault_) {
            //: %1（ファイルを最後まで読めませんでした。数えたのはその前の行です）
            text = tr("%1 (the file could not be read to its end: these are the lines before)")
                       .arg(text);
        }
        Status->setText(text);
        return;
    }
    const std::int64_t percent = news.total > 0 ? 100 * news.done / news.total : 0;
    //: 数えています %1%（%2 行）
    Status->setText(
        tr("Counting: %1% (%2 lines so far)").arg(LocaleNumber(percent), Grouped(lines)));
}

void FrequencyWindow::Chosen(const QModelIndex& index)
{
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
        if (row < 1)
            return;
        QMenu menu(this);
        //: 値の頻度…
        QAction* count = menu.addAction(tr("Frequency of values…"));
        AddFieldItems(menu, row);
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
        if (core_.InputName().empty() || !core_.Input().InputStream.IsOpen())
            return std::nullopt;
        return indexing::StampOf(core_.Input().InputStream);
    };
    auto* window = new FrequencyWindow(this, std::move(ask), search, held);
    if (!window->Started()) {
        delete window;
        Prompt(form::PromptId::ReadError);
        return;
    }
    window->show();
}

}  // namespace app
