// Long runs through the real window: the progress line, input that comes meanwhile, a close
// asked for meanwhile, the cursor, and what the status line keeps afterwards.
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QTimer>

#include "app/busy.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLines = 300000;  // 10 bytes each: the scans cross several MiB
constexpr const char* kSize = "3000000";

// Runs `what` on every turn of the event loop that happens while a run is busy, and counts the
// paints of `painted` meanwhile.
class DuringRun : public QObject {
public:
    DuringRun(app::BusyState& busy, QWidget& painted, std::function<void()> what)
        : busy_(busy), what_(std::move(what))
    {
        painted.installEventFilter(this);
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (busy_.Running()) {
                ++turns;
                what_();
            }
        });
        timer_.start();
    }

    int turns = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && busy_.Running())
            ++paints;
        return false;
    }

private:
    app::BusyState& busy_;
    std::function<void()> what_;
    QTimer timer_;
};

void PostClick(QWidget* widget, QPoint at)
{
    const QPointF local(at), global(widget->mapToGlobal(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            widget,
            new QMouseEvent(type, local, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
}

void PostKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(widget, new QKeyEvent(type, key, modifiers, text));
}

class BusyTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        busy = form->findChild<app::BusyState*>();
        ASSERT_NE(busy, nullptr);
        busy->SetInterval(0ms);
        SetField(1, "1", "6");
        SetRanks({"1"});
        form->show();
    }

    // The numbered lines, "AB" at byte 8 of those in `hits`, opened with the first one shown.
    void OpenLines(const std::set<int>& hits)
    {
        Open(WriteFile("in.txt", NumberedLines(kLines, hits, " ")));
        ASSERT_EQ(Shown(form->Memo6), "1");
    }

    // SEARCH for "AB" at byte 8, which asks nothing before the scan.
    void Search()
    {
        form->SeeEdit->setText("AB");
        SetMemo(form->Memo9, "8");
        SetMemo(form->Memo11, "2");
        Click(form->Button4);
    }

    // The prompts up to the run of an export of every line to the new file `out`.
    void ExpectExportOfAll(const std::string& out)
    {
        ExpectPrompt("すべてのデータを書き出します", "書き出し確認", kIdYes);
        ExpectSaveChoice(out);
        ExpectPrompt("選択したfileで書き出します", "FILE選択", kIdYes);
    }

    std::string Status() const { return form->statusBar()->currentMessage().toStdString(); }

    app::BusyState* busy = nullptr;
};

TEST(BusyTextTest, ProgressAndSummary)
{
    EXPECT_EQ(app::ProgressText(1500000, 3000000, 2.5e8).toStdString(),
              "1500000 of 3000000 bytes (50%), 250.0 MB/s");
    EXPECT_EQ(app::ProgressText(4294967295, 4294967296, -1).toStdString(),
              "4294967295 of 4294967296 bytes (99%)");
    // A file that grew under the run.
    EXPECT_EQ(app::ProgressText(20, 10, -1).toStdString(), "20 of 10 bytes (100%)");
    EXPECT_EQ(app::ProgressText(7, 0, 0).toStdString(), "7 bytes, 0.0 MB/s");
    EXPECT_EQ(app::ExportSummary(3, 21, "/tmp/a %1 %2.txt", 0.04).toStdString(),
              "3 records, 21 bytes written to /tmp/a %1 %2.txt in 0.0 s");
}

TEST_F(BusyTest, AnExportShowsProgressThenWhatItWrote)
{
    OpenLines({});
    std::vector<std::string> seen;
    bool busyCursor = true;
    DuringRun during(*busy, *form->statusBar(), [&] {
        seen.push_back(Status());
        const QCursor* cursor = QApplication::overrideCursor();
        busyCursor = busyCursor && cursor && cursor->shape() == Qt::WaitCursor;
    });
    // A '%' in the path must not be taken for a placeholder.
    const std::string out = PathIn("out %1.txt");
    // A close that takes a while, as a network file system's may: the progress stays where the
    // run ended meanwhile.
    form->Core().OutputStream.SetCloseCall([](int fd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return ::close(fd);
    });
    ExpectExportOfAll(out);
    ExpectPrompt("File出力完了。", "書き出し");
    Trigger(form->Save1);

    ASSERT_GE(seen.size(), 2u);
    EXPECT_GT(during.paints, 0);
    EXPECT_TRUE(busyCursor);
    const QRegularExpression progress(
        QStringLiteral(R"(^(\d+) of %1 bytes \(\d+%\)(, \d+\.\d MB/s)?$)").arg(kSize));
    long long last = -1;
    for (const std::string& text : seen) {
        const QRegularExpressionMatch m = progress.match(QString::fromStdString(text));
        ASSERT_TRUE(m.hasMatch()) << text;
        EXPECT_GE(m.captured(1).toLongLong(), last) << text;
        last = m.captured(1).toLongLong();
    }
    EXPECT_GT(last, 0);
    EXPECT_NE(seen.front(), seen.back());

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QRegularExpression summary(
        QStringLiteral(R"(^300000 records, 2100000 bytes written to %1 in \d+\.\d s$)")
            .arg(QRegularExpression::escape(QString::fromStdString(out))));
    EXPECT_TRUE(summary.match(QString::fromStdString(Status())).hasMatch()) << Status();
    EXPECT_EQ(ReadFile(out).size(), 2100000u);

    Click(form->Button1);
    EXPECT_EQ(Status(), "");
}

TEST_F(BusyTest, InputDuringARunIsDroppedNotReplayed)
{
    // Long: the input comes while the run paints. Short: it waits in the queue until the end.
    for (const auto interval : {0ms, std::chrono::milliseconds(1h)}) {
        SCOPED_TRACE(interval.count());
        busy->SetInterval(interval);
        OpenLines({kLines - 1000});
        auto postInput = [this] {
            PostClick(form->Button1, form->Button1->rect().center());
            PostKey(form->SeeEdit, Qt::Key_X, Qt::NoModifier, "x");
        };
        postInput();
        DuringRun during(*busy, *form, [&] {
            if (interval == 0ms && during.turns == 1)
                postInput();
        });
        Search();
        QCoreApplication::processEvents();  // whatever is still queued would come now

        EXPECT_EQ(Shown(form->Memo6), std::to_string(kLines - 1000));
        EXPECT_EQ(probe->LineNo(), kLines - 1000);
        EXPECT_EQ(Shown(form->SeeEdit), "AB");
        EXPECT_TRUE(probe->SearchHit());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (interval == 0ms) {
            EXPECT_GT(during.turns, 0);
        }
    }
    // The filter is gone with the run: the same input works now.
    PostClick(form->Button1, form->Button1->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(form->Memo6), std::to_string(kLines - 999));
}

struct CloseCase {
    const char* name;
    std::function<void(TForm1&)> ask;
};

QPoint QuietAt(TForm1& window)
{
    return window.menuBar()->actionGeometry(window.Quiet1).center();
}

const CloseCase kCloseCases[] = {
    {"CloseBox", [](TForm1& window) { EXPECT_FALSE(window.close()); }},
    {"ClickOnQuiet", [](TForm1& window) { PostClick(window.menuBar(), QuietAt(window)); }},
    {"AltQ", [](TForm1& window) { PostKey(&window, Qt::Key_Q, Qt::AltModifier, "q"); }},
    {"QuietShortcut",
     [](TForm1& window) {
         QCoreApplication::postEvent(window.menuBar(),
                                     new QShortcutEvent(QKeySequence("Alt+Q"), 0));
     }},
    {"CloseBoxQuietCloseBox",
     [](TForm1& window) {
         window.close();
         PostClick(window.menuBar(), QuietAt(window));
         window.close();
     }},
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusyCloseTest : public BusyTest, public ::testing::WithParamInterface<CloseCase> {};

// Counts the close events that reach the window, and how many prompts had come by then.
class CloseCounter : public QObject {
public:
    explicit CloseCounter(const std::vector<std::pair<std::string, std::string>>& prompts)
        : prompts_(prompts)
    {
    }
    int closes = 0;
    std::size_t promptsBefore = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            ++closes;
            promptsBefore = prompts_.size();
        }
        return false;
    }

private:
    const std::vector<std::pair<std::string, std::string>>& prompts_;
};

TEST_P(BusyCloseTest, ComesOnceAfterTheLastPrompt)
{
    OpenLines({});
    CloseCounter counter(prompts);
    form->installEventFilter(&counter);
    DuringRun during(*busy, *form, [&] {
        if (during.turns == 1)
            GetParam().ask(*form);
    });
    ExpectPrompt("該当データはありません", "データ無し");
    Search();

    EXPECT_GT(during.turns, 0);
    EXPECT_EQ(counter.closes, 1);
    EXPECT_EQ(counter.promptsBefore, prompts.size());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(probe->Input().IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Ways, BusyCloseTest, ::testing::ValuesIn(kCloseCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(BusyTest, ARunEndedByAnErrorGivesTheWindowBack)
{
    OpenLines({});
    SetField(1, "1", "x");
    ExpectExportOfAll(PathIn("out.txt"));
    ExpectConversionError();
    Trigger(form->Save1);

    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Status().rfind("0 records, 0 bytes written to ", 0), 0u) << Status();
    SetField(1, "1", "6");
    PostClick(form->Button1, form->Button1->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(form->Memo6), "2");
    EXPECT_EQ(Status(), "");
}

}  // namespace
