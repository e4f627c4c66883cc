// The frequency window through the real window, offscreen: the table against a plain count,
// its sorting, a double-click typing into the controls and running SEARCH, Ctrl+C, the error
// box for a row that is not a number, and partial tables while the count runs; the rows of a
// table sorted apart from the window, and a large table's leading rows and sorting off the GUI
// thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "app/frequency_window.h"
#include "app/status_line.h"
#include "base/bytes.h"
#include "window_fixture.h"

namespace {

using app::FrequencyModel;

class FrequencyWindowTest : public WindowTest {
protected:
    app::FrequencyWindow* Counted(QAction* action)
    {
        Trigger(action);
        auto* window = form->findChild<app::FrequencyWindow*>();
        if (!window)
            return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!window->Finished() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(window->Finished());
        return window;
    }
    static std::map<std::string, std::int64_t> Rows(const FrequencyModel& model)
    {
        std::map<std::string, std::int64_t> rows;
        for (int i = 0; i < model.rowCount(); ++i)
            rows[model.At(i).bytes] = model.At(i).count;
        return rows;
    }
    static std::vector<std::string> Order(const FrequencyModel& model)
    {
        std::vector<std::string> values;
        for (int i = 0; i < model.rowCount(); ++i)
            values.push_back(model.At(i).bytes);
        return values;
    }
};

// Lines as the reader keeps them here: no CR, no long lines.
const std::string kFile = "1 CD x\n"
                          "2 AB\n"
                          "3 CD\r\n"
                          "4\n"
                          "5 \x93\x8c\n"
                          "6 AB\n"
                          "7 CD\n"
                          "8 \x81\x40\n"
                          "9  Z\n"
                          "\n"
                          "11AB";

TEST_F(FrequencyWindowTest, CountsTheRowOfTheCurrentCellAsAPlainLoopDoes)
{
    SetField(1, "1", "1");
    SetField(2, "3", "2");
    Open(WriteFile("in.txt", kFile));
    form->StringGrid->setCurrentCell(2, 1);
    app::FrequencyWindow* window = Counted(form->Frequency1);
    ASSERT_NE(window, nullptr);

    std::map<std::string, std::int64_t> expected;
    std::int64_t lines = 0, unreached = 0;
    std::size_t from = 0;
    while (from < kFile.size()) {
        std::size_t end = kFile.find('\n', from);
        if (end == std::string::npos)
            end = kFile.size();
        std::string line = kFile.substr(from, end - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lines;
        const std::string value(base::Substring(line, 3, 2));
        if (value.empty())
            ++unreached;
        else
            ++expected[value];
        from = end + 1;
    }
    EXPECT_EQ(Rows(*window->Model), expected);
    EXPECT_EQ(window->Model->Lines(), lines);
    EXPECT_EQ(window->Model->Unreached(), unreached);
    EXPECT_EQ(unreached, 2);
    EXPECT_NE(window->Unreached->text().indexOf(QString::number(unreached)), -1);

    // Highest count first, ties by the bytes; by value when its heading is clicked.
    EXPECT_EQ(Order(*window->Model),
              (std::vector<std::string>{"AB", "CD", " Z", "\x81\x40", "\x93\x8c"}));
    window->Table->horizontalHeader()->setSortIndicator(FrequencyModel::kValue, Qt::AscendingOrder);
    EXPECT_EQ(Order(*window->Model),
              (std::vector<std::string>{" Z", "AB", "CD", "\x81\x40", "\x93\x8c"}));
    window->Table->horizontalHeader()->setSortIndicator(FrequencyModel::kCount, Qt::AscendingOrder);
    EXPECT_EQ(Order(*window->Model).front(), " Z");

    // Blanks made visible, half-width and full-width alike.
    EXPECT_EQ(app::ShownValue(" Z").toStdString(), "␣Z");
    EXPECT_EQ(app::ShownValue("\x81\x40").toStdString(), "☐");
    EXPECT_EQ(app::ShownValue(std::string("a\0b", 3)).toStdString(), "a␀b");
    window->close();
}

TEST_F(FrequencyWindowTest, LineLengthsCountEveryLine)
{
    SetField(1, "1", "1");
    Open(WriteFile("in.txt", "abc\nab\r\n\nabc\nx"));
    app::FrequencyWindow* window = Counted(form->LineLengths1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Rows(*window->Model),
              (std::map<std::string, std::int64_t>{{"3", 2}, {"2", 1}, {"0", 1}, {"1", 1}}));
    window->Table->sortByColumn(FrequencyModel::kValue, Qt::AscendingOrder);
    EXPECT_EQ(Order(*window->Model), (std::vector<std::string>{"0", "1", "2", "3"}));
}

// A double-click types the value, position and length, and runs SEARCH: the window then shows
// what SEARCH typed by hand shows.
TEST_F(FrequencyWindowTest, DoubleClickSearchesAsTypingByHandDoes)
{
    SetField(1, "3", "2");
    Open(WriteFile("in.txt", kFile));
    app::FrequencyWindow* window = Counted(form->Frequency1);
    ASSERT_NE(window, nullptr);
    int ab = -1;
    for (int i = 0; i < window->Model->rowCount(); ++i)
        if (window->Model->At(i).bytes == "AB")
            ab = i;
    ASSERT_GE(ab, 0);
    emit window->Table->doubleClicked(window->Model->index(ab, FrequencyModel::kCount));
    const std::string memo1 = Shown(form->Memo1), memo2 = Shown(form->Memo2);
    const std::int64_t lineNo = probe->LineNo();
    EXPECT_EQ(Shown(form->SeeEdit), "AB");
    EXPECT_EQ(Shown(form->Memo9), "3");
    EXPECT_EQ(Shown(form->Memo11), "2");
    EXPECT_EQ(memo1, "2 AB");

    for (int i = 0; i < 4; ++i)
        Click(form->Button1);
    form->SeeEdit->setText("AB");
    SetMemo(form->Memo9, "3");
    SetMemo(form->Memo11, "2");
    Click(form->Button4);
    EXPECT_EQ(Shown(form->Memo1), memo1);
    EXPECT_EQ(Shown(form->Memo2), memo2);
    EXPECT_EQ(probe->LineNo(), lineNo);
}

TEST_F(FrequencyWindowTest, CtrlCCopiesTheSelectedRowsAsTsv)
{
    SetField(1, "3", "2");
    Open(WriteFile("in.txt", kFile));
    app::FrequencyWindow* window = Counted(form->Frequency1);
    ASSERT_NE(window, nullptr);
    // AB, CD, " Z", full-width blank, 東.
    window->Table->selectRow(0);
    window->Table->selectionModel()->select(
        window->Model->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keyClick(window->Table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "3\tAB\n1\t東\n");
}

TEST_F(FrequencyWindowTest, ARowThatIsNotANumberGetsTheErrorBox)
{
    SetField(1, "3", "2");
    Open(WriteFile("in.txt", kFile));
    SetField(1, "x3", "2");
    ExpectPrompt("「x3」は正しい整数ではありません。（No1 の位置）", "ＫＥＬＶＡＤ");
    Trigger(form->Frequency1);
    SetField(1, "3", "２");
    ExpectPrompt("「２」は正しい整数ではありません。（No1 の長さ）", "ＫＥＬＶＡＤ");
    Trigger(form->Frequency1);
    EXPECT_EQ(form->findChild<app::FrequencyWindow*>(), nullptr);
}

// The count waits at each report until the window has shown a table, so the window shows
// tables of part of the file before the last one whatever the machine's speed.
TEST_F(FrequencyWindowTest, PartialTablesArriveBeforeTheEnd)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "L" + std::to_string(i % 11) + "\n";
    SetField(1, "1", "2");
    Open(WriteFile("in.txt", bytes));

    std::mutex mutex;
    std::condition_variable shown;
    int resets = 0;
    bool released = false;
    search::ScanOptions options;
    options.workers = 2;
    options.chunkBytes = 512;
    options.progressBytes = 1;
    options.progress = [&](std::int64_t done, std::int64_t total) {
        if (done <= 0 || done >= total)
            return;
        std::unique_lock lock(mutex);
        const int before = resets;
        shown.wait_for(lock, std::chrono::seconds(10), [&] { return released || resets > before; });
    };
    form->Core().SetScanOptions(options);

    Trigger(form->Frequency1);
    auto* window = form->findChild<app::FrequencyWindow*>();
    ASSERT_NE(window, nullptr);
    std::vector<std::pair<std::int64_t, bool>> tables;  // lines, and whether it was the last
    QObject::connect(window->Model, &QAbstractItemModel::modelReset, window, [&] {
        tables.emplace_back(window->Model->Lines(), window->Finished());
        const std::lock_guard lock(mutex);
        ++resets;
        shown.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!window->Finished() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    {
        const std::lock_guard lock(mutex);
        released = true;
        shown.notify_all();
    }
    ASSERT_TRUE(window->Finished());
    int partial = 0;
    for (const auto& [lines, last] : tables)
        partial += lines > 0 && lines < 3000;
    EXPECT_GE(partial, 2);
    EXPECT_EQ(window->Model->Lines(), 3000);
    EXPECT_EQ(window->Model->rowCount(), 10);  // L1 and L10 are one value
}

// Closing the window mid-count ends the count; so does opening another file.
TEST_F(FrequencyWindowTest, TheCountEndsWithTheWindowOrTheFile)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += "L" + std::to_string(i % 11) + "\n";
    const std::string first = WriteFile("a.txt", bytes);
    const std::string second = WriteFile("b.txt", "other\n");
    SetField(1, "1", "2");
    Open(first);
    std::atomic<bool> go{false};
    search::ScanOptions options;
    options.workers = 2;
    options.chunkBytes = 512;
    options.progressBytes = 1;
    // Each report waits a little while the test holds it back: the count is still running
    // when the window closes.
    options.progress = [&](std::int64_t, std::int64_t) {
        for (int i = 0; i < 100 && !go; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    form->Core().SetScanOptions(options);
    Trigger(form->Frequency1);
    QPointer<app::FrequencyWindow> window = form->findChild<app::FrequencyWindow*>();
    ASSERT_FALSE(window.isNull());
    window->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    Trigger(form->Frequency1);
    window = form->findChild<app::FrequencyWindow*>();
    ASSERT_FALSE(window.isNull());
    Open(second);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!window->Finished() &&
           window->Status->text().indexOf(QStringLiteral("the file has changed")) < 0 &&
           std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    go = true;
    EXPECT_FALSE(window->Finished());
    EXPECT_NE(window->Status->text().indexOf(QStringLiteral("the file has changed")), -1);

    // A status longer than the window is cut at its edge, whole in the tooltip; the window
    // can be made narrower than the status.
    window->resize(200, window->height());
    QApplication::processEvents();
    EXPECT_EQ(window->width(), 200);
    EXPECT_EQ(window->Status->toolTip().toStdString(), window->Status->text().toStdString());
    const QString drawn = static_cast<app::ElidedLabel*>(window->Status)->Drawn();
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
}

std::shared_ptr<const indexing::Frequency> TableOf(std::initializer_list<indexing::Entry> entries)
{
    auto table = std::make_shared<indexing::Frequency>();
    table->counts = indexing::Counts(entries);
    for (const auto& entry : entries)
        table->lines += entry.second;
    return table;
}

std::vector<std::string> Values(const app::FrequencyRows& rows)
{
    std::vector<std::string> values;
    for (const auto& [bytes, count] : rows.rows)
        values.emplace_back(bytes);
    return values;
}

// Every order, whole and its leading rows; values past the 8 bytes kept in place, with NUL.
TEST(FrequencyRowsTest, ArrangeSortsAsTheHeadingsSay)
{
    const std::string nul("\0x", 2);
    const auto table = TableOf(
        {{"b", 2}, {"a", 2}, {"ccc", 5}, {nul, 1}, {"dd", 1}, {"zz9999999999", 3}, {"zz999", 3}});
    struct Case {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {FrequencyModel::kCount,
         Qt::DescendingOrder,
         {"ccc", "zz999", "zz9999999999", "a", "b", nul, "dd"}},
        {FrequencyModel::kCount,
         Qt::AscendingOrder,
         {nul, "dd", "a", "b", "zz999", "zz9999999999", "ccc"}},
        {FrequencyModel::kValue,
         Qt::AscendingOrder,
         {nul, "a", "b", "ccc", "dd", "zz999", "zz9999999999"}},
        {FrequencyModel::kValue,
         Qt::DescendingOrder,
         {"zz9999999999", "zz999", "dd", "ccc", "b", "a", nul}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.order);
        const app::FrequencyRows whole = app::Arrange(table, false, c.column, c.order);
        EXPECT_EQ(Values(whole), c.expected);
        EXPECT_EQ(whole.highest, 5);
        for (const std::size_t lead : {1, 3, 6}) {
            const app::FrequencyRows part = app::Arrange(table, false, c.column, c.order, lead);
            EXPECT_EQ(Values(part), std::vector<std::string>(c.expected.begin(),
                                                             c.expected.begin() + long(lead)));
            EXPECT_EQ(part.highest, 5);  // of the whole table, shown or not
        }
    }
    // Line lengths by value as numbers.
    const auto lengths = TableOf({{"10", 1}, {"9", 1}, {"100", 1}, {"2", 1}});
    EXPECT_EQ(Values(app::Arrange(lengths, true, FrequencyModel::kValue, Qt::AscendingOrder)),
              (std::vector<std::string>{"2", "9", "10", "100"}));
    EXPECT_EQ(Values(app::Arrange(lengths, true, FrequencyModel::kValue, Qt::DescendingOrder, 2)),
              (std::vector<std::string>{"100", "10"}));
}

// A table large enough to be sorted in slices on several threads and merged.
TEST(FrequencyRowsTest, ALargeTableSortsWhole)
{
    constexpr int kValues = 300'000;
    auto table = std::make_shared<indexing::Frequency>();
    for (int i = kValues - 1; i >= 0; --i) {
        std::string value = std::to_string(i);
        table->counts.Add(std::string(7 - value.size(), '0') + value,
                          1 + (std::int64_t{i} * 7919) % 13);
    }
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        const app::FrequencyRows byValue =
            app::Arrange(table, false, FrequencyModel::kValue, order);
        ASSERT_EQ(byValue.rows.size(), std::size_t(kValues));
        for (int i = 0; i < kValues; ++i) {
            const int n = order == Qt::AscendingOrder ? i : kValues - 1 - i;
            ASSERT_EQ(std::stoi(std::string(byValue.rows[std::size_t(i)].first)), n) << i;
        }
        const app::FrequencyRows byCount =
            app::Arrange(table, false, FrequencyModel::kCount, order);
        ASSERT_EQ(byCount.rows.size(), std::size_t(kValues));
        for (std::size_t i = 1; i < byCount.rows.size(); ++i) {
            const auto& [a, countA] = byCount.rows[i - 1];
            const auto& [b, countB] = byCount.rows[i];
            const bool inOrder = countA == countB ? a < b
                                                  : (order == Qt::AscendingOrder ? countA < countB
                                                                                 : countA > countB);
            ASSERT_TRUE(inOrder) << i;
        }
        EXPECT_EQ(byCount.highest, 13);
    }
}

// More values than the window sorts on its own thread: while the count runs the leading rows
// show with the number of values so far; a heading click sorts on the count's thread, the
// window saying so meanwhile, and the rows then copy and search as ever.
TEST_F(FrequencyWindowTest, ALargeTableShowsItsLeadingRowsAndSortsOffTheWindowsThread)
{
    constexpr int kValues = int(FrequencyModel::kSortedHere) + 20'000;
    std::string bytes;
    for (int i = 0; i < kValues; ++i) {
        const std::string value = std::to_string(i);
        bytes += std::string(6 - value.size(), '0') + value + "\n";
    }
    SetField(1, "1", "6");
    Open(WriteFile("in.txt", bytes));

    // Past a fifth of the file each report waits a while, until a partial table has shown.
    std::mutex mutex;
    std::condition_variable shown;
    bool partialShown = false;
    search::ScanOptions options;
    options.workers = 2;
    options.chunkBytes = 16 << 10;
    options.progressBytes = 1;
    options.progress = [&](std::int64_t done, std::int64_t total) {
        if (done < total / 5 || done >= total)
            return;
        std::unique_lock lock(mutex);
        shown.wait_for(lock, std::chrono::milliseconds(200), [&] { return partialShown; });
    };
    form->Core().SetScanOptions(options);
    Trigger(form->Frequency1);
    auto* window = form->findChild<app::FrequencyWindow*>();
    ASSERT_NE(window, nullptr);
    QString partialStatus;
    std::vector<std::string> partialRows;
    QObject::connect(window->Model, &QAbstractItemModel::modelReset, window, [&] {
        const FrequencyModel& model = *window->Model;
        if (window->Finished() || model.Distinct() <= std::size_t(model.rowCount()))
            return;
        partialRows = Order(model);
        // The status follows within a poll.
        QTimer::singleShot(0, window, [&] { partialStatus = window->Status->text(); });
        const std::lock_guard lock(mutex);
        partialShown = true;
        shown.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!window->Finished() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(window->Finished());
    QApplication::processEvents();

    // Every count is 1: the leading rows are the lowest values counted, 000000 up.
    ASSERT_EQ(partialRows.size(), app::FrequencyRun::kLead);
    for (std::size_t i = 0; i < partialRows.size(); ++i)
        ASSERT_EQ(std::stoul(partialRows[i]), i);
    EXPECT_NE(partialStatus.indexOf(QStringLiteral("the first 10,000 of")), -1)
        << partialStatus.toStdString();

    EXPECT_EQ(window->Model->rowCount(), kValues);
    EXPECT_EQ(window->Model->At(0).bytes, "000000");
    window->Table->sortByColumn(FrequencyModel::kValue, Qt::DescendingOrder);
    EXPECT_TRUE(window->Model->Sorting());
    EXPECT_NE(window->Status->text().indexOf(QStringLiteral("sorting")), -1);
    while (window->Model->Sorting() && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(window->Model->Sorting());
    EXPECT_EQ(window->Status->text().indexOf(QStringLiteral("sorting")), -1);
    EXPECT_EQ(window->Model->rowCount(), kValues);
    EXPECT_EQ(window->Model->At(0).bytes, std::to_string(kValues - 1));
    EXPECT_EQ(window->Model->At(kValues - 1).bytes, "000000");

    window->Table->selectRow(1);
    QApplication::clipboard()->clear();
    QTest::keyClick(window->Table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "1\t" + std::to_string(kValues - 2) + "\n");
    emit window->Table->doubleClicked(window->Model->index(1, FrequencyModel::kValue));
    EXPECT_EQ(Shown(form->SeeEdit), std::to_string(kValues - 2));
    EXPECT_EQ(probe->LineNo(), kValues - 1);
}

}  // namespace
