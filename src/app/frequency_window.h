#pragma once
// The values of one field and how often each occurs, in a window of its own: counted on a
// thread of its own over a descriptor of its own on the file the main window holds, with the
// table so far shown while it runs. It only reads the file; a double-click types into the main
// window's controls as a person would.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractTableModel>
#include <QString>
#include <QTableView>
#include <QWidget>

#include "document/line_reader.h"
#include "index/frequency.h"
#include "index/line_index.h"
#include "search/options.h"

class QLabel;
class QTimer;

namespace app {

inline constexpr const char* kFrequencyCaption = "値の頻度";

// How a value is shown: decoded from CP932, its blanks and control bytes made visible.
QString ShownValue(const std::string& bytes);

// The rows of a table in the order shown: views of the values the table holds once, no copy of
// a value per row. While a large count runs only the leading rows are sorted and kept.
struct FrequencyRows {
    std::shared_ptr<const indexing::Frequency> table;
    std::vector<indexing::Entry> rows;
    std::size_t distinct = 0;  // values in the table, shown or not
    // The bytes of the rows when only they are kept of a large table: its counts then empty.
    std::shared_ptr<const std::string> arena;
    std::int64_t highest = 0;  // the highest count of the table, shown or not
    int column = 1;            // FrequencyModel::Column
    Qt::SortOrder order = Qt::DescendingOrder;
    bool over = false;  // the count's last table
};

// The rows of `table` sorted by `column` as FrequencyModel sorts them, the first `lead` of them.
FrequencyRows Arrange(std::shared_ptr<const indexing::Frequency> table, bool lengths, int column,
                      Qt::SortOrder order, std::size_t lead = SIZE_MAX);

// The table: value, count, share of the lines counted, and a bar. Sorted by count (highest
// first, ties by the bytes) or by value (the bytes; line lengths as numbers).
class FrequencyModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kValue, kCount, kShare, kBar, kColumns };
    struct Row {
        std::string bytes;
        std::int64_t count = 0;
    };
    // Tables of up to this many values are sorted where they are asked for: within a few ms.
    static constexpr std::size_t kSortedHere = 100'000;

    explicit FrequencyModel(bool lengths, QObject* parent = nullptr);
    // Rows sorted elsewhere; sorted again here when they are not in the order shown now. The
    // table shown before is given back, for the caller to free where it takes no time.
    std::shared_ptr<const indexing::Frequency> Show(FrequencyRows rows);
    Row At(int row) const;
    std::int64_t Lines() const { return table_ ? table_->lines : 0; }
    std::int64_t Unreached() const { return table_ ? table_->unreached : 0; }
    // Values in the table, shown or not.
    std::size_t Distinct() const { return distinct_; }
    const std::shared_ptr<const indexing::Frequency>& Table() const { return table_; }
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    bool Lengths() const { return lengths_; }
    // The table shown is the count's last.
    bool Over() const { return over_; }
    // The rows shown are not yet in the order asked for.
    bool Sorting() const { return sorting_; }
    // Asked when a table too large to sort here is to be sorted again; none: sorted here.
    std::function<void()> SortElsewhere;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    bool lengths_ = false;
    std::shared_ptr<const indexing::Frequency> table_;
    std::shared_ptr<const std::string> arena_;
    std::vector<indexing::Entry> rows_;
    std::size_t distinct_ = 0;
    std::int64_t highest_ = 0;
    bool whole_ = true;  // rows_ holds every value of the table
    bool sorting_ = false;
    bool over_ = false;
    int sortColumn_ = kCount;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

// The count on its own thread, and a second thread that sorts its tables: the window only takes
// rows ready to show.
class FrequencyRun {
public:
    // While the count runs, a table of more values than this shows its leading rows only.
    static constexpr std::size_t kLead = 10'000;

    FrequencyRun() = default;
    ~FrequencyRun() { Stop(); }
    FrequencyRun(const FrequencyRun&) = delete;
    FrequencyRun& operator=(const FrequencyRun&) = delete;

    // Opens `path` on a descriptor of its own; false (no count) when it cannot be read or is
    // not the file stamped `held`. Tables come sorted as `lengths`, `column` and `order` say.
    bool Start(const std::string& path, const indexing::FileStamp& held, indexing::Query query,
               search::ScanOptions options, int column, Qt::SortOrder order);
    // Ends the count and the sorting, and waits for their threads.
    void Stop();
    // The tables from now on in this order; `table`, when given, sorted again in it.
    void Reorder(int column, Qt::SortOrder order,
                 std::shared_ptr<const indexing::Frequency> table = {}, bool over = false);

    struct News {
        std::optional<FrequencyRows> rows;  // rows not taken before
        std::int64_t done = 0, total = 0;   // bytes of the file
    };
    News Take();
    // Sorting is asked for or under way.
    bool Busy();
    // Frees a table on the sorting thread: a table of millions of values takes a while.
    void Discard(std::shared_ptr<const indexing::Frequency> table);

private:
    struct Ask {
        std::shared_ptr<const indexing::Frequency> table;
        bool over = false;
    };
    void Sorter();

    document::LineReader reader_;
    bool lengths_ = false;
    std::thread thread_, sorter_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable asked_;
    bool wanted_ = true;  // nothing waits to be sorted or taken: a new table is worth its copy
    bool sorting_ = false;
    bool counted_ = false;  // the count's last table has been sorted
    std::optional<Ask> ask_;
    std::vector<std::shared_ptr<const indexing::Frequency>> discarded_;
    int column_ = 1;
    Qt::SortOrder order_ = Qt::DescendingOrder;
    std::optional<FrequencyRows> fresh_;
    std::int64_t done_ = 0, total_ = 0;
};

// The table's view: Ctrl+C copies the selected rows.
class FrequencyTable : public QTableView {
public:
    using QTableView::QTableView;
    // The selected rows as the view shows them, as TSV: count, then value, in UTF-8.
    QByteArray SelectedAsTsv() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

struct FrequencyAsk {
    indexing::Query query;  // a slice or the line lengths, of every line
    QString what;           // what is counted, in words for the title
    std::string path;       // the file held, and which version of it
    indexing::FileStamp stamp;
    search::ScanOptions options;
};

class FrequencyWindow : public QWidget {
    Q_OBJECT

public:
    // `search(bytes, position, length)` types them into the main window and runs SEARCH;
    // `held()` stamps the file the main window holds now.
    FrequencyWindow(QWidget* owner, FrequencyAsk ask,
                    std::function<void(const std::string&, int, int)> search,
                    std::function<std::optional<indexing::FileStamp>()> held);
    ~FrequencyWindow() override;

    // False when the file could not be opened for the count.
    bool Started() const { return started_; }
    // The count is over and its last table is shown.
    bool Finished() const { return finished_; }

    FrequencyModel* Model;
    FrequencyTable* Table;
    QLabel* Status;
    QLabel* Unreached;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Follow();
    void ShowStatus();
    void Chosen(const QModelIndex& index);

    FrequencyAsk ask_;
    std::function<void(const std::string&, int, int)> search_;
    std::function<std::optional<indexing::FileStamp>()> held_;
    FrequencyRun run_;
    QTimer* poll_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    search::Fault fault_;
    std::int64_t done_ = 0, total_ = 0;
};

}  // namespace app
