#pragma once
// View > Records: every line of the file held as a row of a table in a window of its own, with
// its number, its length and a column per defined field. Virtual: only the rows shown are
// read, through a stream of the table's own, from the nearest line the index knows. Only
// reads; a row chosen becomes the current line through the window's Go to line.
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>

#include "document/line_reader.h"
#include "index/line_index.h"

class QLabel;
class QScrollBar;
class QTimer;

namespace form {
class TForm1;
}

namespace app {

class MainWindow;

// A defined field: grid row No`field`, its position and length cells as the window has them.
struct TableField {
    int field = 0;
    QString position;
    QString length;
    QString title;  // its heading: the field's name, else No`field`
    bool operator==(const TableField&) const = default;
};

// One line as the table shows it.
struct TableRow {
    std::int64_t line = 0;        // 0 while its number is not known
    std::int64_t start = -1;      // where it starts in the file
    std::string bytes;            // as the reader keeps the line
    std::int64_t length = 0;      // the line's bytes in the file, its line end left out
    bool cut = false;             // longer than the reader keeps
    bool failed = false;          // could not be read
    std::vector<QString> fields;  // per defined field, decoded
    std::vector<QString> splits;  // per defined field: how it cuts a character, or empty
};

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit RecordsModel(form::TForm1& core, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Follows the file the core holds, its index and its current line. Returns true when the
    // rows were dropped because the file is another one or has changed.
    bool Sync();
    // Whether the rows stand for byte offsets (the index is not done), not for lines.
    bool ByOffset() const { return byOffset_; }
    // Bytes a row stands for while ByOffset.
    std::int64_t Stride() const { return stride_; }
    // The view rows are a window of Window() rows (all of them in a short file) over the
    // file's: a view keeps a few bytes for every row it has, which would be hundreds of MB
    // for tens of millions of lines. The rows below count over the whole file; view rows
    // within the window.
    std::int64_t Total() const { return rows_; }
    std::int64_t Base() const { return base_; }
    // The view row of `row`, or -1 outside the window.
    int ViewRow(std::int64_t row) const;
    // Makes the window start at `base`, or as near as the rows allow.
    void MoveWindow(std::int64_t base);
    std::int64_t Window() const { return window_; }
    void SetWindow(std::int64_t rows);  // tests
    // Where the line shown on `row` starts, or -1 when the row shows none.
    std::int64_t RowStart(std::int64_t row) const;
    // The row showing the line that starts at `start`, or -1.
    std::int64_t RowOf(std::int64_t start) const;
    // The core's current line's row, or -1 when it is none of the rows.
    std::int64_t CurrentRow() const;
    std::int64_t CurrentStart() const { return currentStart_; }
    void SetFields(std::vector<TableField> fields);
    const std::vector<TableField>& Fields() const { return fields_; }
    // The line the main window shows, when it is one of the rows; 0 otherwise.
    std::int64_t CurrentLine() const { return current_; }
    bool Changed() const { return changed_; }
    // Line `line` (1 for the first), read now; failed when it is not one of the rows.
    TableRow Row(std::int64_t line) const;
    // Up to `count` lines from `first` on, read in one run.
    std::vector<TableRow> Rows(std::int64_t first, std::int64_t count) const;
    // The lines shown on rows [first, first + count), rows showing none left out.
    std::vector<TableRow> RowsAt(std::int64_t first, std::int64_t count) const;
    // Lines read so far, skipped or kept (tests).
    std::int64_t LinesRead() const { return linesRead_; }
    // The table's stream's reads (tests).
    void SetReadCall(document::InputStream::ReadCall call);

private:
    static constexpr std::int64_t kBlock = 64;
    using Block = std::vector<TableRow>;
    const Block& BlockOf(std::int64_t block) const;
    // Reads lines [first, first + count) into `out`, starting from the nearest known start.
    void ReadLines(std::int64_t first, std::int64_t count, std::vector<TableRow>& out) const;
    // Reads up to `count` lines into `out` from the one starting at `start` (numbered `line`,
    // 0 if unknown) on, those starting before `before`.
    void ReadRun(std::int64_t start, std::int64_t line, std::int64_t count, std::int64_t before,
                 std::vector<TableRow>& out) const;
    // The lines of block `block` while ByOffset: from the first line starting at or after its
    // first row's offset, those starting before the next block's.
    Block ReadOffsetBlock(std::int64_t block) const;
    // The first line start at or after `offset`, or -1 past the end.
    std::int64_t LineStartFrom(std::int64_t offset) const;
    std::int64_t AverageLineBytes() const;
    bool Readable() const;
    TableRow ReadOne(std::int64_t line) const;
    indexing::LineIndex* UsableIndex() const;
    void Drop();

    form::TForm1& core_;
    mutable document::LineReader reader_{std::size_t{64} << 10};
    std::optional<indexing::FileStamp> stamp_;  // of the file the rows are of
    // The core's file, when its path led to another one.
    std::optional<indexing::FileStamp> refused_;
    std::int64_t rows_ = 0;
    std::int64_t base_ = 0;  // the row the window starts at
    std::int64_t window_ = std::int64_t{1} << 16;
    std::int64_t current_ = 0;
    std::int64_t currentStart_ = -1;
    bool byOffset_ = false;
    std::int64_t stride_ = 0;
    std::int64_t indexedBytes_ = 0;  // of the index, when the rows' numbers were last read
    bool changed_ = false;
    // The core's line and where it read it when the file changed.
    std::pair<std::int64_t, std::int64_t> stale_{-1, -1};
    std::vector<TableField> fields_;
    // Recently read blocks of kBlock rows, the newest first; the starts of the blocks met.
    mutable std::list<std::pair<std::int64_t, Block>> blocks_;
    mutable std::map<std::int64_t, std::int64_t> starts_;
    mutable std::int64_t linesRead_ = 0;
};

class RecordsView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;

signals:
    void rowChosen(int row);
    void copyAsked();
    void edgeAsked(bool end);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class RecordsTable : public QWidget {
    Q_OBJECT

public:
    explicit RecordsTable(MainWindow& window);
    ~RecordsTable() override;

    RecordsModel& Model() { return *model_; }
    RecordsView& View() { return *view_; }
    QLabel& Status() { return *status_; }
    // Follows the file, its index, the current line and the grid now.
    void Sync();
    // Shows row `row` (of the whole file) at the top, or as near as the rows allow.
    void ScrollTo(std::int64_t row);
    // The row at the top.
    std::int64_t Top() const;
    QScrollBar& Bar() { return *bar_; }
    // The selected rows as TSV in UTF-8, one text line per row.
    QString SelectedAsTsv() const;
    // Whether every character a row can show has been drawn once in the table's font.
    bool GlyphsReady() const { return warmed_ >= glyphs_.size(); }

private:
    // Makes the line shown on `row` the current one.
    void Choose(std::int64_t row);
    // The view scrolled itself (keys, wheel, a row made visible): the window moves where
    // the view nears its edge, and the bar follows.
    void ViewScrolled();
    // `top` at the top, the window first centred on it when `centre`.
    void Show(std::int64_t top, bool centre);
    void ShowBar();
    int PageRows() const;
    void ReadGrid();
    void ShowStatus();
    // Draws the next few characters of glyphs_ offscreen; true while some are left.
    bool WarmGlyphs();

    MainWindow& window_;
    RecordsModel* model_;
    RecordsView* view_;
    QScrollBar* bar_;  // over every row of the file: the view's own covers only the window
    QLabel* status_;
    bool moving_ = false;
    std::int64_t followed_ = -1;  // the start of the core's line last followed
    QString note_;
    QString glyphs_;  // every character of CP932, each once
    qsizetype warmed_ = 0;
};

}  // namespace app
