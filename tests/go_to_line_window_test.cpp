// View > Go to line through the real window, offscreen: what the window adds to the core's
// Go to line (the menu and its key, the dialog's text read as a line or a share of the file,
// the window's own refusals, the index started for each file and shown in the status line).
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/go_to_line_dialog.h"
#include "window_fixture.h"

namespace {

constexpr const char* kCaption = "行へ移動";

struct Seen {
    std::int64_t nextPos, lineNo, lineStart, lineBytes;
    std::string memo1, memo6, memo7, memo2, memo10, lastRecord;
    bool recordReady, searchHit;
    std::array<std::int32_t, 12> joinOrder;
    bool operator==(const Seen&) const = default;
};

class GoToLineWindowTest : public WindowTest {
protected:
    Seen Now() const
    {
        return {probe->NextPos(),    probe->LineNo(),     probe->LineStart(),   probe->LineBytes(),
                Shown(form->Memo1),  Shown(form->Memo6),  Shown(form->Memo7),   Shown(form->Memo2),
                Shown(form->Memo10), probe->LastRecord(), probe->RecordReady(), probe->SearchHit(),
                probe->JoinOrder()};
    }
    void TopThenNext(std::int64_t n)
    {
        Click(form->Button2);
        for (std::int64_t i = 1; i < n; ++i)
            Click(form->Button1);
    }
    // The window's refusal `refusal`, when one is given, follows the dialog.
    void GoTo(const std::string& typed, const std::string& refusal = {})
    {
        ExpectLineChoice(typed);
        if (!refusal.empty())
            ExpectPrompt(refusal, kCaption);
        Trigger(form->GoToLine1);
    }
    // Fields and ranks, so that Memo2 and Memo10 show what ExtractFields made of the line.
    void DefineFields()
    {
        SetField(1, "1", "3");
        SetField(2, "5", "2");
        SetRanks({"2", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
    }
    // Lines of many kinds: CR LF, empty, longer than the reader keeps, CP932, none at the end.
    static std::string MixedLines(int count)
    {
        std::string bytes;
        for (int i = 1; i <= count; ++i) {
            std::string line = "L" + std::to_string(i) + " \x83\x4c" + std::string(i % 7, 'x');
            if (i % 97 == 0)
                line += std::string(3000, 'W');
            if (i % 13 == 0)
                line.clear();
            bytes += line + (i % 3 ? "\n" : "\r\n");
        }
        return bytes + "tail";
    }
    // The number of the line holding byte `at`, counted here from the LFs before it.
    static std::int64_t LineHolding(const std::string& bytes, std::int64_t at)
    {
        return 1 + std::count(bytes.begin(), bytes.begin() + at, '\n');
    }
};

TEST_F(GoToLineWindowTest, MenuAndKey)
{
    QMenu* view = form->menuBar()->findChild<QMenu*>("View1");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->actions().contains(form->GoToLine1));
    EXPECT_EQ(form->GoToLine1->text(), QStringLiteral("Go to line…"));
    EXPECT_EQ(form->GoToLine1->shortcut(), QKeySequence("Ctrl+G"));
    // Whatever else goes in the View menu finds this one rather than making a second.
    EXPECT_EQ(app::ViewMenu(*form->menuBar()), view);
    EXPECT_EQ(form->menuBar()->findChildren<QMenu*>("View1").size(), 1);

    // Before any file: the window says so, and asks for no line.
    form->show();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ExpectPrompt("ファイルが開かれていません。", kCaption);
    QTest::keyClick(form.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(GoToLineWindowTest, LineOrShareLeavesWhatTopAndNextLeave)
{
    const std::string bytes = MixedLines(1200);
    const std::int64_t lines = 1201;
    form->Core().SetLineIndexStep(5);
    DefineFields();
    Open(WriteFile("in.txt", bytes));
    const auto size = std::int64_t(bytes.size());
    struct Case {
        std::string typed;
        std::int64_t line;
    };
    const std::vector<Case> cases = {
        {"1", 1},
        {"2", 2},
        {"97", 97},  // past the reader's line buffer
        {"  13 ", 13},
        {"1,000", 1000},
        {"１１９９", 1199},  // full-width digits
        {"1201", lines},     // the last line, no LF after it
        {"0%", 1},
        {"100%", lines},
        {"50%", LineHolding(bytes, size / 2)},
        {"５０％", LineHolding(bytes, size / 2)},
        {"33.3%", LineHolding(bytes, std::int64_t(0.333 * double(size)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TopThenNext(c.line);
        const Seen expected = Now();
        TopThenNext(7);
        GoTo(c.typed);
        EXPECT_EQ(Now(), expected);
        EXPECT_EQ(probe->LineNo(), c.line);
    }
    EXPECT_EQ(prompts.size(), 1u);  // Open's only
}

TEST_F(GoToLineWindowTest, RefusalsNameTheLineCountAndChangeNothing)
{
    DefineFields();
    Open(WriteFile("in.txt", MixedLines(1234)));
    TopThenNext(4);
    const Seen before = Now();
    for (const char* typed : {"0", "1236", "99999999999999999999999", "abc", "", "-3", "12x",
                              "101%", "-1%", "%", "1e2%", "4 5"}) {
        SCOPED_TRACE(typed);
        GoTo(typed, "1 から 1,235 までの行番号を入れてください。");
        EXPECT_EQ(Now(), before);
    }
    // A cancel asks nothing more.
    const std::size_t shown = prompts.size();
    ExpectLineChoice(std::nullopt);
    Trigger(form->GoToLine1);
    EXPECT_EQ(prompts.size(), shown);
    EXPECT_EQ(Now(), before);

    // An empty file has no line to go to, by number or share.
    Open(WriteFile("empty.txt", ""));
    for (const char* typed : {"1", "50%"}) {
        GoTo(typed, "このファイルには行がありません。");
    }
}

TEST_F(GoToLineWindowTest, ConversionErrorIsTheDispatchersErrorBox)
{
    DefineFields();
    Open(WriteFile("in.txt", "abcdef\nghijkl\nmnopqr\n"));
    SetRanks({"x"});
    ExpectLineChoice("2");
    ExpectConversionError();
    Trigger(form->GoToLine1);
    EXPECT_EQ(probe->LineNo(), 2);
    EXPECT_EQ(Shown(form->Memo1), "ghijkl");
    EXPECT_EQ(prompts.back().first.find("「x」"), 0u);
}

TEST_F(GoToLineWindowTest, IndexFollowsTheFileInTheStatusLine)
{
    DefineFields();
    Open(WriteFile("in.txt", MixedLines(2000)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->IndexStatus->text() == "Lines: 2,001"; }))
        << form->IndexStatus->text().toStdString();
    // The file grows: counted again, and its new lines can be gone to.
    WriteFile("in.txt", MixedLines(2000) + "\n" + MixedLines(10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->IndexStatus->text() == "Lines: 2,012"; }))
        << form->IndexStatus->text().toStdString();
    TopThenNext(2012);
    const Seen expected = Now();
    TopThenNext(3);
    GoTo("2012");
    EXPECT_EQ(Now(), expected);
    // Closed by Quiet: nothing is counted any more.
    Trigger(form->Quiet1);
    EXPECT_EQ(form->IndexStatus->text(), "");
}

}  // namespace
