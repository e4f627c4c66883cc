/*
 * Runs form commands against a first-in, first-out script of expected user interactions. The
 * Expect functions queue steps, and each prompt, file choice or conversion error that comes up
 * during a command takes the front one through Take, which fails the test on a mismatch.
 * Expectations therefore have to be queued before the command runs, in the order they will come
 * up. TearDown reports the steps left over.
 */
#include "command_fixture.h"

#include <exception>
#include <fstream>

void CommandTest::SetUp()
{
    ASSERT_TRUE(dir_.isValid());
    ui.answer = [this](const ScriptedUi::Prompted& p) {
        prompts.emplace_back(p.text, p.caption);
        const Step step = Take(Step::Prompt, p.text + " / " + p.caption);
        if (step.kind != Step::Prompt)
            return kIdNo;
        EXPECT_EQ(step.text, p.text);
        EXPECT_EQ(step.caption, p.caption);
        return step.answer;
    };
    ui.openChoice = [this] { return Take(Step::OpenChoice, "open dialog").path; };
    ui.saveChoice = [this] { return Take(Step::SaveChoice, "save dialog").path; };
    // Comes after the callbacks are set, so a prompt raised here would already meet the still
    // empty script and fail the test.
    form.Initialise();
}

void CommandTest::TearDown()
{
    // No command writes the file it reads.
    inputs.CheckAll();
    for (const Step& step : script_)
        ADD_FAILURE() << "expected but never came: " << step.text << " / " << step.caption;
}

CommandTest::Step CommandTest::Take(Step::Kind kind, const std::string& what)
{
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected: " << what;
        return {kind, {}, {}, kIdNo, std::nullopt};
    }
    Step step = script_.front();
    script_.pop_front();
    if (step.kind != kind)
        ADD_FAILURE() << "expected " << step.text << " / " << step.caption << ", got: " << what;
    return step;
}

std::string CommandTest::WriteFile(const std::string& name, const std::string& bytes)
{
    const std::string path = PathIn(name);
    inputs.Rewriting(path);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string CommandTest::PathIn(const std::string& name) const
{
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

void CommandTest::ExpectPrompt(const std::string& text, const std::string& caption, int answer)
{
    script_.push_back({Step::Prompt, text, caption, answer, std::nullopt});
}

void CommandTest::ExpectOpenChoice(std::optional<std::string> path)
{
    script_.push_back({Step::OpenChoice, "open dialog", "", kIdOk, std::move(path)});
}

void CommandTest::ExpectSaveChoice(std::optional<std::string> path)
{
    script_.push_back({Step::SaveChoice, "save dialog", "", kIdOk, std::move(path)});
}

void CommandTest::ExpectConversionError()
{
    // The text only labels failure messages; an error step matches by kind, whatever the error
    // says.
    script_.push_back({Step::AnyError, "conversion error", "", kIdOk, std::nullopt});
}

void CommandTest::Run(Command command)
{
    Run([this, command] { (form.*command)(); });
}

void CommandTest::Run(const std::function<void()>& action)
{
    try {
        action();
    } catch (const base::ConversionError& error) {
        errors.push_back({error.Text(), error.Where()});
        prompts.emplace_back(error.Text() + " / " + error.Where(), "ＫＥＬＶＡＤ");
        Take(Step::AnyError, "conversion error of \"" + error.Text() + "\" in " + error.Where());
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the command threw: " << error.what();
    }
    // Checked after a caught exception too, so a command that ends by throwing must also have
    // closed its busy scopes.
    EXPECT_EQ(ui.busyDepth, 0) << "a busy scope was left open";
    EXPECT_EQ(ui.promptsWhileBusy, 0) << "a prompt came while the window was busy";
}

void CommandTest::Open(const std::string& path)
{
    inputs.Opened(path);
    ExpectOpenChoice(path);
    ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdYes);
    Run(&form::TForm1::Open1Click);
}

void CommandTest::SetField(int f, const std::string& position, const std::string& length)
{
    ui.SetCell(1, f, position);
    ui.SetCell(2, f, length);
}

void CommandTest::SetRanks(const std::vector<std::string>& ranks)
{
    // Ranks count from 1, so ranks[0] goes to JoinEdit(1); edits past the end of the list keep
    // their text.
    for (std::size_t i = 0; i < ranks.size(); ++i)
        ui.SetText(form::JoinEdit(int(i) + 1), ranks[i]);
}

void CommandTest::SetMemo(Control memo, const std::string& typed)
{
    std::string bytes;
    for (char c : typed) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    ui.SetText(memo, bytes);
}

std::string CommandTest::Shown(Control control)
{
    std::string text = ui.Text(control);
    // Relies on the order of the Control enum: values before Memo1 are returned unchanged.
    if (control < Control::Memo1)
        return text;
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only directly before LF: "A\rB\r\n" gives "A\rB\n", and a CR at the very end
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        shown.push_back(text[i]);
    }
    return shown;
}
