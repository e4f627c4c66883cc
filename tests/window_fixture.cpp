/*
 * Drives a real window while a queue of steps plays the person who answers its dialogs. SetUp
 * gives the window callbacks that each take the front step through Next, and the Expect methods
 * append to that queue. A test therefore queues its answers before the action that asks for them,
 * in the order the dialogs come. A dialog with no step, a step of the wrong kind and a step left
 * over at TearDown all fail the test.
 */
#include "window_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QTranslator>

JapaneseTexts::JapaneseTexts()
    : translator_(app::LoadOwnTranslation(QLocale(QLocale::Japanese, QLocale::Japan)))
{
    // A failed expectation does not stop the constructor, so translator_ may still be null when
    // the destructor runs; hence the check there.
    EXPECT_NE(translator_, nullptr) << "no Japanese in the program's resources";
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
}

// The default locale goes back to the system's, whatever it was before this object was made.
JapaneseTexts::~JapaneseTexts()
{
    QLocale::setDefault(QLocale::system());
    if (translator_) {
        QCoreApplication::removeTranslator(translator_);
        delete translator_;
    }
}

void WindowTest::SetUp()
{
    // If this fails, gtest skips the test body but still runs TearDown, with `form` and `probe`
    // empty.
    ASSERT_TRUE(dir_.isValid());
    form = std::make_unique<TForm1>();
    probe = std::make_unique<TForm1Probe>(form->Core());
    Dialogs dialogs;
    dialogs.prompt = [this](const std::string& text, const std::string& caption, Buttons) {
        // Recorded before the script is consulted, so `prompts` also holds the unexpected ones.
        prompts.emplace_back(text, caption);
        const Step step = Next(Step::Prompt, text + " / " + caption);
        // An AnyError step matches whatever the prompt says, so text and caption are not compared.
        if (step.kind == Step::AnyError)
            return kIdOk;
        EXPECT_EQ(step.text, text);
        EXPECT_EQ(step.caption, caption);
        return step.answer;
    };
    dialogs.chooseOpenFile = [this] { return Next(Step::OpenChoice, "open dialog").path; };
    dialogs.chooseSaveFile = [this] { return Next(Step::SaveChoice, "save dialog").path; };
    dialogs.askLine = [this] { return Next(Step::LineChoice, "line dialog").path; };
    dialogs.askRows = [this](const exporting::RowFormat& last) {
        rowsStarts.push_back(last);
        return Next(Step::RowsChoice, "rows dialog").rows;
    };
    form->SetDialogs(std::move(dialogs));
}

void WindowTest::TearDown()
{
    inputs.CheckAll();
    // Each leftover step is reported, an unused AnyError included.
    for (const Step& step : script_)
        ADD_FAILURE() << "expected but never came: " << step.text << " / " << step.caption;
    // The probe refers to the window's core, so it goes first.
    probe.reset();
    form.reset();
}

WindowTest::Step WindowTest::Next(Step::Kind kind, const std::string& what)
{
    // With nothing queued the answer is No for a prompt and a cancel for the other dialogs, so the
    // window carries on and the test fails without blocking.
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected: " << what;
        return {kind == Step::Prompt ? Step::Prompt : kind, {}, {}, kIdNo, std::nullopt};
    }
    Step step = script_.front();
    script_.pop_front();
    // Only a prompt may use up an AnyError step; another dialog meeting one falls through to the
    // mismatch below.
    if (step.kind == Step::AnyError && kind == Step::Prompt)
        return step;
    // The mismatched step has already left the queue and is still returned: a prompt's step taken
    // by a file dialog has no path and so acts as a cancel.
    if (step.kind != kind)
        ADD_FAILURE() << "expected " << step.text << " / " << step.caption << ", got: " << what;
    return step;
}

std::string WindowTest::WriteFile(const std::string& name, const std::string& bytes)
{
    const std::string path = PathIn(name);
    // The guard hears of the rewrite before the bytes change, since it checks at the end that
    // opened files kept theirs.
    inputs.Rewriting(path);
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string WindowTest::PathIn(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string WindowTest::ReadFile(const std::string& path)
{
    return ReadFileBytes(path);
}

std::string WindowTest::NumberedLines(int count, const std::set<int>& hits,
                                      const std::string& separator)
{
    return NumberedLinesOf(count, hits, separator);
}

void WindowTest::ExpectPrompt(const std::string& text, const std::string& caption, int answer)
{
    script_.push_back({Step::Prompt, text, caption, answer, std::nullopt});
}

void WindowTest::ExpectOpenChoice(std::optional<std::string> path)
{
    // For the choice steps the callbacks read just the path or the rows; the kIdOk is a filler.
    script_.push_back({Step::OpenChoice, "open dialog", "", kIdOk, std::move(path)});
}

void WindowTest::ExpectSaveChoice(std::optional<std::string> path)
{
    script_.push_back({Step::SaveChoice, "save dialog", "", kIdOk, std::move(path)});
}

void WindowTest::ExpectLineChoice(std::optional<std::string> typed)
{
    script_.push_back({Step::LineChoice, "line dialog", "", kIdOk, std::move(typed)});
}

void WindowTest::ExpectRowsChoice(std::optional<exporting::RowFormat> format)
{
    script_.push_back(
        {Step::RowsChoice, "rows dialog", "", kIdOk, std::nullopt, std::move(format)});
}

void WindowTest::ExpectConversionError()
{
    script_.push_back({Step::AnyError, "conversion error", "", kIdOk, std::nullopt});
}

void WindowTest::Open(const std::string& path)
{
    inputs.Opened(path);
    ExpectOpenChoice(path);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    Trigger(form->Open1);
}

void WindowTest::OpenBare(const std::string& path)
{
    inputs.Opened(path);
    ExpectOpenChoice(path);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    // Looks at field No1's position as it is now, so SetField must come before this call. If the
    // cell is empty, a second prompt is queued behind the Yes.
    if (form->StringGrid->item(1, 1)->text().isEmpty())
        ExpectPrompt("抽出条件が有りません。", "抽出条件");
    Trigger(form->Open1);
}

void WindowTest::Click(QPushButton* button)
{
    button->click();
}

void WindowTest::Trigger(QAction* action)
{
    action->trigger();
}

void WindowTest::SetField(int f, const std::string& position, const std::string& length)
{
    // Row 0 holds the headings, so field No f is row f, with its position in column 1 and its
    // length in column 2. The cells must already exist.
    form->StringGrid->item(f, 1)->setText(QString::fromStdString(position));
    form->StringGrid->item(f, 2)->setText(QString::fromStdString(length));
}

void WindowTest::SetRanks(const std::vector<std::string>& ranks)
{
    // Edits beyond the given ranks keep their text; there must not be more ranks than edits.
    for (std::size_t i = 0; i < ranks.size(); ++i)
        form->JoinEdits[i]->setText(QString::fromStdString(ranks[i]));
}

void WindowTest::SetMemo(QPlainTextEdit* memo, const std::string& utf8)
{
    memo->setPlainText(QString::fromStdString(utf8));
}

std::string WindowTest::Shown(const QPlainTextEdit* memo)
{
    return memo->toPlainText().toStdString();
}

std::string WindowTest::Shown(const QLineEdit* edit)
{
    return edit->text().toStdString();
}
