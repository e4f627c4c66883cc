// View > Records through the real window, offscreen: the rows against the line reader, what a
// page of rows reads, the copy, a row chosen, grid edits, and a file changing under the table.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/records_table.h"
#include "base/bytes.h"
#include "document/line_reader.h"
#include "text/cp932.h"
#include "window_fixture.h"

namespace {

class RecordsTableTest : public WindowTest {
protected:
    void TearDown() override
    {
        LetWalksGo();
        WindowTest::TearDown();
    }
    // Index walks begun from now on wait at their first look at the clock until let go.
    void HoldWalks()
    {
        held_ = true;
        search::ScanOptions options = form->Core().CurrentScanOptions();
        options.now = [this, main = std::this_thread::get_id()] {
            if (std::this_thread::get_id() != main) {
                std::unique_lock lock(walks_);
                letGo_.wait(lock, [this] { return !held_; });
            }
            return std::chrono::steady_clock::now();
        };
        form->Core().SetScanOptions(options);
    }
    void LetWalksGo()
    {
        std::lock_guard lock(walks_);
        held_ = false;
        letGo_.notify_all();
    }
    // Opens the file, then the table, and waits until it shows every line.
    app::RecordsTable& OpenTable(const std::string& path)
    {
        app::RecordsTable& table = OpenTableNow(path);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            table.Sync();
            const auto state = form->Core().LineIndexState();
            return state && state->done && table.Model().rowCount() == state->lines;
        }));
        return table;
    }
    app::RecordsTable& OpenTableNow(const std::string& path)
    {
        OpenBare(path);
        Trigger(form->RecordsTable1);
        EXPECT_NE(form->Records, nullptr);
        return *form->Records;
    }
    static QString At(const app::RecordsTable& table, int row, int col)
    {
        const app::RecordsModel& model = const_cast<app::RecordsTable&>(table).Model();
        return model.data(model.index(row, col), Qt::DisplayRole).toString();
    }
    std::mutex walks_;
    std::condition_variable letGo_;
    bool held_ = false;

    static std::string MixedLines(int count)
    {
        std::string bytes;
        for (int i = 1; i <= count; ++i) {
            std::string line =
                "L" + std::to_string(i) + " \x83\x4c\x93\xfa" + std::string(i % 7, 'x');
            if (i % 37 == 0)
                line += std::string(3000, 'W');
            if (i % 13 == 0)
                line.clear();
            bytes += line + (i % 3 ? "\n" : "\r\n");
        }
        return bytes + "tail\x83";
    }
};

TEST_F(RecordsTableTest, MenuKeyAndWindow)
{
    ASSERT_NE(form->RecordsTable1, nullptr);
    EXPECT_EQ(form->RecordsTable1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    app::RecordsTable& table = OpenTable(WriteFile("a.txt", "one\ntwo\n"));
    EXPECT_TRUE(table.isWindow());
    EXPECT_TRUE(table.isVisible());
    EXPECT_EQ(table.Status().text().toStdString(), "Lines: 2");
    // With no field defined the byte length stays beside the line number, not pushed off to
    // the right; and the window is on the screen.
    QTableView& view = table.View();
    EXPECT_LT(view.columnWidth(1), view.viewport()->width() / 3);
    EXPECT_GE(view.columnWidth(1), view.fontMetrics().horizontalAdvance("2549 ✂"));
    EXPECT_LE(table.frameGeometry().left() + table.width(),
              table.screen()->availableGeometry().right() + 1);
    SetField(1, "1", "2");
    EXPECT_EQ(view.columnViewportPosition(2) + view.columnWidth(2), view.viewport()->width());
}

// Every row against a plain loop over the line reader: count, number, length (the line end
// left out, the whole length of a cut line), each defined field decoded on its own.
TEST_F(RecordsTableTest, RowsMatchTheLineReader)
{
    const std::string bytes = MixedLines(200);
    const std::string path = WriteFile("mixed.txt", bytes);
    SetField(1, "1", "3");
    SetField(3, "4", "3");  // cuts the double-byte character in two
    SetField(5, "2550", "5");
    form->Core().SetLineIndexStep(16);
    app::RecordsTable& table = OpenTable(path);
    SetField(2, "x", "2");  // not a number: no column
    ASSERT_EQ(table.Model().columnCount(), 5);

    document::LineReader reader;
    ASSERT_TRUE(reader.InputStream.Open(path));
    std::size_t from = 0;  // where the raw line starts in `bytes`
    int row = 0;
    for (;; ++row) {
        reader.ReadNextLine();
        if (reader.NextPos < 0)
            break;
        std::size_t end = bytes.find('\n', from);
        std::string raw = bytes.substr(from, end == std::string::npos ? end : end - from);
        from = end == std::string::npos ? bytes.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r' && end != std::string::npos)
            raw.pop_back();
        ASSERT_LT(row, table.Model().rowCount());
        const std::string_view text = reader.Line();
        SCOPED_TRACE("line " + std::to_string(row + 1));
        EXPECT_EQ(At(table, row, 0), QString::number(row + 1));
        const bool cut = raw.size() > document::kLineLimit;
        EXPECT_EQ(At(table, row, 1),
                  QString::number(raw.size()) + (cut ? QStringLiteral(" ✂") : QString()));
        EXPECT_EQ(At(table, row, 2), cp932::Decode(base::Substring(text, 1, 3)));
        EXPECT_EQ(At(table, row, 3), cp932::Decode(base::Substring(text, 4, 3)));
        EXPECT_EQ(At(table, row, 4), cp932::Decode(base::Substring(text, 2550, 5)));
    }
    EXPECT_EQ(row, table.Model().rowCount());
    EXPECT_EQ(row, 201);

    // The split character is marked, with the main window's words.
    const app::RecordsModel& model = table.Model();
    EXPECT_TRUE(model.data(model.index(0, 3), Qt::ToolTipRole).toString().startsWith("No3 "));
    EXPECT_TRUE(model.data(model.index(0, 2), Qt::ToolTipRole).isNull());
}

// A page at the end of a long file reads the lines from the nearest indexed one on, and no
// more than a few stream buffers.
TEST_F(RecordsTableTest, APageReadsOnlyItsRows)
{
    std::string bytes;
    for (int i = 1; i <= 60000; ++i)
        bytes += "R" + std::to_string(100000 + i) + ",ABCDEFGH\n";
    const std::string path = WriteFile("long.txt", bytes);
    SetField(1, "2", "6");
    constexpr std::int64_t kStep = 512;
    form->Core().SetLineIndexStep(kStep);
    app::RecordsTable& table = OpenTable(path);
    std::atomic<std::int64_t> read{0};
    table.Model().SetReadCall([&](int fd, void* into, std::size_t size, off_t offset) {
        const ssize_t got = ::pread(fd, into, size, offset);
        if (got > 0)
            read += got;
        return got;
    });
    const std::int64_t before = table.Model().LinesRead();
    table.View().scrollToBottom();
    table.View().viewport()->repaint();
    const int shown =
        table.View().rowAt(table.View().viewport()->height() - 1) - table.View().rowAt(0) + 1;
    ASSERT_GT(shown, 5);
    EXPECT_EQ(At(table, 59999, 2), "160000");
    EXPECT_LE(table.Model().LinesRead() - before, shown + 2 * 64 + 2 * kStep);
    EXPECT_LE(read.load(), 4 * 64 * 1024);
    EXPECT_LT(read.load() * 10, std::int64_t(bytes.size()));
}

// Until the index is done a row stands for a stretch of bytes, so the scroll bar covers the
// whole file: every row a line in file order, read from where it starts; the main window's line
// followed; a row chosen before its number is known goes to its line. Once indexed the rows
// are lines and the line at the top stays there.
TEST_F(RecordsTableTest, RowsByOffsetUntilIndexed)
{
    const std::string bytes = MixedLines(3000);
    const std::string path = WriteFile("o.txt", bytes);
    SetField(1, "1", "4");
    HoldWalks();
    form->Core().SetLineIndexStep(64);
    app::RecordsTable& table = OpenTableNow(path);
    table.findChild<QTimer*>("RecordsPoll")->stop();
    table.Sync();
    app::RecordsModel& model = table.Model();
    ASSERT_TRUE(model.ByOffset());
    ASSERT_GT(model.Stride(), 0);
    EXPECT_EQ(model.rowCount(), (std::int64_t(bytes.size()) + model.Stride() - 1) / model.Stride());
    EXPECT_TRUE(table.Status().text().startsWith("Counting lines"));

    // Where each line starts, and its first field, as the reader reads them.
    std::map<std::int64_t, std::pair<int, QString>> lines;
    document::LineReader reader;
    ASSERT_TRUE(reader.InputStream.Open(path));
    for (int n = 1;; ++n) {
        const std::int64_t start = reader.NextPos;
        reader.ReadNextLine();
        if (reader.NextPos < 0)
            break;
        lines[start] = {n, cp932::Decode(base::Substring(reader.Line(), 1, 4))};
    }
    std::int64_t last = -1;
    std::set<int> shown;
    for (int row = 0; row < model.rowCount(); ++row) {
        const std::int64_t start = model.RowStart(row);
        if (start < 0)
            continue;
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_EQ(lines.count(start), 1u);
        EXPECT_GT(start, last);
        last = start;
        shown.insert(lines[start].first);
        EXPECT_EQ(At(table, row, 0), "");
        EXPECT_EQ(At(table, row, 2), lines[start].second);
        EXPECT_EQ(model.RowOf(start), row);
    }
    EXPECT_EQ(model.RowStart(0), 0);
    // Most lines have a row (long ones every 37 lines skew the average), and the rows reach the file's last stretch.
    EXPECT_GT(shown.size() * 5, lines.size() * 4);
    EXPECT_GE(last, std::int64_t(bytes.size()) - 64 * model.Stride());

    // A copy of two rows: no number yet, their length and field.
    int first = 1;
    while (model.RowStart(first) < 0 || model.RowStart(first + 1) < 0)
        ++first;
    table.View().selectionModel()->select(
        QItemSelection(model.index(first, 0), model.index(first + 1, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::string expected;
    for (const int row : {first, first + 1})
        expected +=
            "\t" + At(table, row, 1).toStdString() + "\t" + At(table, row, 2).toStdString() + "\n";
    EXPECT_EQ(table.SelectedAsTsv().toStdString(), expected);

    // NEXT moves the highlighted row.
    Click(form->Button1);
    Click(form->Button1);
    table.Sync();
    EXPECT_EQ(model.CurrentRow(), model.RowOf(std::next(lines.begin(), 2)->first));
    EXPECT_EQ(table.View().currentIndex().row(), model.CurrentRow());

    // The walk done, a row in the middle at the top, chosen: its line is gone to, and stays at
    // the top as the rows become lines.
    LetWalksGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Core().LineIndexState()->done; }));
    int row = model.rowCount() / 2;
    while (model.RowStart(row) < 0)
        ++row;
    const int line = lines[model.RowStart(row)].first;
    table.View().verticalScrollBar()->setValue(row);
    ASSERT_EQ(table.View().rowAt(0), row);
    table.View().setCurrentIndex(model.index(row, 1));
    QTest::keyClick(&table.View(), Qt::Key_Return);
    EXPECT_EQ(probe->LineNo(), line);
    table.Sync();
    EXPECT_FALSE(model.ByOffset());
    EXPECT_EQ(model.rowCount(), 3001);
    EXPECT_EQ(table.View().rowAt(0), line - 1);
    EXPECT_EQ(At(table, line - 1, 0), QString::number(line));
    EXPECT_EQ(model.CurrentLine(), line);
}

// The view holds a window of the rows, moved over the file as it scrolls: the table's bar
// covers every row, the keys and the current line reach past the window, and the selection
// moves with its rows.
TEST_F(RecordsTableTest, AWindowOfRowsOverALongFile)
{
    const std::string path = WriteFile("w.txt", NumberedLines(3000, {}, ","));
    SetField(1, "1", "6");
    form->Core().SetLineIndexStep(64);
    app::RecordsTable& table = OpenTable(path);
    app::RecordsModel& model = table.Model();
    model.SetWindow(256);
    table.Sync();
    QTableView& view = table.View();
    EXPECT_EQ(model.rowCount(), 256);
    EXPECT_EQ(model.Total(), 3000);
    const auto topLine = [&] { return At(table, view.rowAt(0), 2).toStdString(); };

    table.Bar().setValue(2900);
    EXPECT_EQ(table.Top(), 2900);
    EXPECT_EQ(topLine(), "002901");
    EXPECT_EQ(table.Bar().maximum(), 3000 - table.Bar().pageStep());

    // Paging down goes on past the window's end, and the bar follows.
    table.Bar().setValue(0);
    view.setFocus();
    view.setCurrentIndex(model.index(0, 1));
    QTest::keyClick(&view, Qt::Key_PageDown);
    const std::int64_t step = view.currentIndex().row();
    ASSERT_GT(step, 5);
    for (int i = 1; i < 20; ++i)
        QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_GT(model.Base(), 0);
    EXPECT_EQ(model.Base() + view.currentIndex().row(), 20 * step);
    EXPECT_EQ(table.Bar().value(), table.Top());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(model.Base() + view.currentIndex().row(), 2999);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_EQ(model.Base(), 0);

    // The main window's line, outside the window, is brought into it.
    form->GoToLineFromTable(2500);
    EXPECT_EQ(model.Base() + view.currentIndex().row(), 2499);
    EXPECT_EQ(At(table, view.currentIndex().row(), 2), "002500");

    // Rows selected stay selected, and copied, as the window moves under them.
    table.ScrollTo(100);
    view.selectionModel()->select(
        QItemSelection(model.index(model.ViewRow(149), 0), model.index(model.ViewRow(151), 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::int64_t base = model.Base();
    table.ScrollTo(240);
    EXPECT_NE(model.Base(), base);
    EXPECT_EQ(table.SelectedAsTsv().toStdString(),
              "150\t9\t000150\n151\t9\t000151\n152\t9\t000152\n");
    // Return on a row past the first window.
    view.setCurrentIndex(model.index(view.rowAt(0), 1));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(probe->LineNo(), 241);
}

TEST_F(RecordsTableTest, CopiesSelectedRowsAsTsv)
{
    // Field 2 holds a tab and a double-byte character.
    const std::string path = WriteFile("c.txt", "aa\x83\x4c\tz\nbb\ncc\ndd\n");
    SetField(1, "1", "2");
    SetField(2, "3", "4");
    app::RecordsTable& table = OpenTable(path);
    QTableView& view = table.View();
    view.setFocus();
    view.selectionModel()->select(table.Model().index(3, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view.selectionModel()->select(table.Model().index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view.selectionModel()->select(table.Model().index(2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "1\t6\taa\tキ z\n3\t2\tcc\t\n");
    // Shift+Down extends the selection from the current row.
    view.setCurrentIndex(table.Model().index(0, 0));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "2\t2\tbb\t\n3\t2\tcc\t\n");
}

// Return on a row leaves the window as TOP and N-1 NEXT leave it, and the table follows the
// main window's line.
TEST_F(RecordsTableTest, ReturnMakesTheLineCurrent)
{
    const std::string path = WriteFile("r.txt", MixedLines(120));
    SetField(1, "1", "3");
    SetField(2, "5", "2");
    SetRanks({"2", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
    form->Core().SetLineIndexStep(8);
    app::RecordsTable& table = OpenTable(path);
    const auto seen = [&] {
        return std::tuple(probe->NextPos(), probe->LineNo(), probe->LineStart(), probe->LineBytes(),
                          Shown(form->Memo1), Shown(form->Memo6), Shown(form->Memo7),
                          Shown(form->Memo2), Shown(form->Memo10), probe->LastRecord(),
                          probe->RecordReady(), probe->SearchHit());
    };
    for (const int line : {1, 2, 37, 74, 120, 121}) {
        SCOPED_TRACE(line);
        Click(form->Button2);
        for (int i = 1; i < line; ++i)
            Click(form->Button1);
        const auto expected = seen();
        EXPECT_EQ(table.Model().CurrentLine(), line);
        EXPECT_EQ(table.View().currentIndex().row(), line - 1);
        Click(form->Button2);
        EXPECT_EQ(table.Model().CurrentLine(), 1);
        table.View().setCurrentIndex(table.Model().index(line - 1, 0));
        QTest::keyClick(&table.View(), Qt::Key_Return);
        EXPECT_EQ(seen(), expected);
    }
    // A double-click does the same.
    const int row = table.View().rowAt(2);
    const QPoint at = table.View().visualRect(table.Model().index(row, 1)).center();
    QTest::mouseClick(table.View().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(table.View().viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(probe->LineNo(), row + 1);
}

TEST_F(RecordsTableTest, GridEditsUpdateTheColumns)
{
    app::RecordsTable& table = OpenTable(WriteFile("g.txt", "ABCDEFGH\n12345678\n"));
    const app::RecordsModel& model = table.Model();
    EXPECT_EQ(model.columnCount(), 2);
    SetField(4, "3", "2");
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "No4");
    EXPECT_EQ(At(table, 1, 2), "34");
    SetField(1, "1", "1");
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(At(table, 0, 2), "A");
    EXPECT_EQ(At(table, 0, 3), "CD");
    form->StringGrid->item(4, 2)->setText("5");
    EXPECT_EQ(At(table, 0, 3), "CDEFG");
    form->StringGrid->item(1, 1)->setText("");
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "No4");
}

// A file that shrinks under the table: nothing from past its new end, the change said, the
// rows rebuilt from the new index, the core's old line not shown as current until it moves.
TEST_F(RecordsTableTest, FileThatShrinksWhileShown)
{
    const std::string path = WriteFile("s.txt", NumberedLines(3000, {}, ","));
    SetField(1, "1", "6");
    form->Core().SetLineIndexStep(64);
    app::RecordsTable& table = OpenTable(path);
    for (int i = 0; i < 40; ++i)
        Click(form->Button1);
    table.View().scrollTo(table.Model().index(2500, 0));
    table.View().viewport()->repaint();
    ASSERT_EQ(At(table, 2500, 0), "2501");
    EXPECT_EQ(table.Model().CurrentLine(), 41);

    inputs.changedOnPurpose = true;
    std::filesystem::resize_file(path, 10 * 10 + 3);
    // Until the table has seen the change, rows past the end show nothing.
    EXPECT_EQ(At(table, 2600, 1), "");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        table.Sync();
        return table.Model().rowCount() == 11 && form->Core().LineIndexState()->done;
    }));
    table.Sync();
    EXPECT_EQ(table.Status().text().toStdString(), "The file has changed. Lines: 11");
    EXPECT_EQ(At(table, 10, 1), "3");
    EXPECT_EQ(table.Model().CurrentLine(), 0);
    Click(form->Button2);
    EXPECT_EQ(table.Model().CurrentLine(), 1);

    // Grown again, past where it was.
    WriteFile("s.txt", NumberedLines(4000, {}, ","));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        table.Sync();
        return table.Model().rowCount() == 4000 && form->Core().LineIndexState()->done;
    }));
    EXPECT_EQ(At(table, 3999, 0), "4000");
}

// The same while the rows stand for byte offsets: nothing from past the new end, the change
// said, the rows rebuilt as lines of the file as it is now.
TEST_F(RecordsTableTest, FileThatShrinksWhileRowsStandForOffsets)
{
    const std::string path = WriteFile("so.txt", NumberedLines(3000, {}, ","));
    SetField(1, "1", "6");
    HoldWalks();
    app::RecordsTable& table = OpenTableNow(path);
    table.findChild<QTimer*>("RecordsPoll")->stop();
    table.Sync();
    app::RecordsModel& model = table.Model();
    ASSERT_TRUE(model.ByOffset());
    const int bottom = model.rowCount() - 1;
    table.View().scrollToBottom();
    table.View().viewport()->repaint();
    ASSERT_EQ(At(table, bottom, 1), "9");

    inputs.changedOnPurpose = true;
    std::filesystem::resize_file(path, 10 * 10 + 3);
    table.View().verticalScrollBar()->setValue(bottom / 2);
    EXPECT_EQ(At(table, bottom / 2, 2), "");
    EXPECT_LT(model.RowStart(bottom / 2), 0);
    LetWalksGo();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        table.Sync();
        const auto state = form->Core().LineIndexState();
        return state && state->done && !model.ByOffset() && model.rowCount() == 11;
    }));
    EXPECT_EQ(table.Status().text().toStdString(), "The file has changed. Lines: 11");
    EXPECT_EQ(At(table, 10, 1), "3");
    EXPECT_EQ(At(table, 9, 2), "000010");
}

// A file replaced under its name: the table goes on with the file the main window reads, or,
// opened only after the replacement, has no rows and says the file has changed.
TEST_F(RecordsTableTest, FileReplacedUnderItsName)
{
    const std::string path = WriteFile("p.txt", NumberedLines(300, {}, ","));
    SetField(1, "1", "6");
    app::RecordsTable& table = OpenTable(path);
    inputs.changedOnPurpose = true;
    const std::string other = WriteFile("p.new", NumberedLines(10, {}, ","));
    std::filesystem::rename(other, path);
    table.Sync();
    EXPECT_EQ(table.Model().rowCount(), 300);
    EXPECT_EQ(At(table, 299, 2), "000300");
    EXPECT_EQ(table.Status().text().toStdString(), "Lines: 300");

    table.close();
    delete form->Records;
    form->Records = nullptr;
    Trigger(form->RecordsTable1);
    app::RecordsTable& again = *form->Records;
    again.Sync();
    EXPECT_EQ(again.Model().rowCount(), 0);
    EXPECT_TRUE(again.Status().text().startsWith("The file has changed."));
    // And no new start for each look.
    again.Sync();
    EXPECT_FALSE(again.Model().Sync());
}

}  // namespace
