// View > Records through the real window, offscreen: the rows against the line reader, what a
// page of rows reads, the copy, a row chosen, grid edits, and a file changing under the table.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "app/records_table.h"
#include "base/bytes.h"
#include "document/line_reader.h"
#include "text/cp932.h"
#include "window_fixture.h"

namespace {

class RecordsTableTest : public WindowTest {
protected:
    // Opens the file, then the table, and waits until it shows every line.
    app::RecordsTable& OpenTable(const std::string& path)
    {
        inputs.Opened(path);
        ExpectOpenChoice(path);
        ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
        // Showing the first line without field No1 says so.
        if (form->StringGrid->item(1, 1)->text().isEmpty())
            ExpectPrompt("抽出条件が有りません。", "抽出条件");
        Trigger(form->Open1);
        Trigger(form->RecordsTable1);
        app::RecordsTable* table = form->Records;
        EXPECT_NE(table, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            table->Sync();
            const auto state = form->Core().LineIndexState();
            return state && state->done && table->Model().rowCount() == state->lines;
        }));
        return *table;
    }
    static QString At(const app::RecordsTable& table, int row, int col)
    {
        const app::RecordsModel& model = const_cast<app::RecordsTable&>(table).Model();
        return model.data(model.index(row, col), Qt::DisplayRole).toString();
    }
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

}  // namespace
