#pragma once
// The values of one field and how often each occurs, in a window of its own: counted on a
// thread of its own over a descriptor of its own on the file the main window holds, with the
// table so far shown while it runs. It only reads the file; a double-click types into the main
// window's controls as a person would.
#include <atomic>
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

    explicit FrequencyModel(bool lengths, QObject* parent = nullptr);
    void Set(const indexing::Frequency& table);
    const Row& At(int row) const { return rows_[std::size_t(row)]; }
    std::int64_t Lines() const { return lines_; }
    std::int64_t Unreached() const { return unreached_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void Order();

    bool lengths_ = false;
    std::vector<Row> rows_;
    std::int64_t lines_ = 0;
    std::int64_t unreached_ = 0;
    std::int64_t highest_ = 0;
    int sortColumn_ = kCount;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

// The count on its own thread; the window takes what it has found.
class FrequencyRun {
public:
    FrequencyRun() = default;
    ~FrequencyRun() { Stop(); }
    FrequencyRun(const FrequencyRun&) = delete;
    FrequencyRun& operator=(const FrequencyRun&) = delete;

    // Opens `path` on a descriptor of its own; false (no count) when it cannot be read or is
    // not the file stamped `held`.
    bool Start(const std::string& path, const indexing::FileStamp& held, indexing::Query query,
               search::ScanOptions options);
    // Ends the count and waits for its thread.
    void Stop();

    struct News {
        std::optional<indexing::Frequency> table;  // a table not taken before
        std::int64_t done = 0, total = 0;          // bytes of the file
        bool over = false;                         // `table` is the last one
    };
    News Take();

private:
    document::LineReader reader_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    bool wanted_ = true;  // the window has taken the last table: a new one is worth its copy
    std::optional<indexing::Frequency> fresh_;
    std::int64_t done_ = 0, total_ = 0;
    bool over_ = false;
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
    void Chosen(const QModelIndex& index);

    FrequencyAsk ask_;
    std::function<void(const std::string&, int, int)> search_;
    std::function<std::optional<indexing::FileStamp>()> held_;
    FrequencyRun run_;
    QTimer* poll_ = nullptr;
    bool started_ = false;
    bool finished_ = false;
    search::Fault fault_;
};

}  // namespace app
