#pragma once
// The commands on a scripted user interface, without a window: the window tests' helpers with
// the same names and meaning, the control texts being the CP932 bytes the core sees.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "form/tform1.h"
#include "input_guard.h"
#include "scripted_ui.h"
#include "test_support.h"

using form::Buttons;
using form::Control;
using form::kIdNo;
using form::kIdOk;
using form::kIdYes;

class CommandTest : public ::testing::Test {
protected:
    using Command = void (form::TForm1::*)();

    void SetUp() override;
    void TearDown() override;

    // A file of these bytes in a fresh temporary folder; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    std::string PathIn(const std::string& name) const;
    static std::string ReadFile(const std::string& path) { return ReadFileBytes(path); }
    static std::string NumberedLines(int count, const std::set<int>& hits,
                                     const std::string& separator)
    {
        return NumberedLinesOf(count, hits, separator);
    }

    // Queue the answer to the next prompt, which must have this text and caption (UTF-8).
    void ExpectPrompt(const std::string& text, const std::string& caption, int answer = kIdOk);
    void ExpectOpenChoice(std::optional<std::string> path);
    void ExpectSaveChoice(std::optional<std::string> path);
    // Every prompt not queued fails the test; this one is the error box of a conversion error
    // that ends the next command.
    void ExpectConversionError();

    // One command, as the window's dispatcher runs it: a conversion error ends the command and
    // shows the error box (caption ＫＥＬＶＡＤ, kept in `prompts` and `errors`). No busy
    // scope may stay open afterwards.
    void Run(Command command);
    void Run(const std::function<void()>& action);
    void Next() { Run(&form::TForm1::Button1Click); }
    void Top() { Run(&form::TForm1::Button2Click); }
    void Back() { Run(&form::TForm1::Button3Click); }

    // File > Open of `path`, answered Yes.
    void Open(const std::string& path);

    // Field No f at `position`, `length` (texts as typed), and the join ranks of No1, No2, ...
    void SetField(int f, const std::string& position, const std::string& length);
    void SetRanks(const std::vector<std::string>& ranks);
    // A memo's text as typed: "\n" is a line break, which the memo gives back as CR LF.
    void SetMemo(Control memo, const std::string& typed);
    void SetEdit(Control edit, const std::string& bytes) { ui.SetText(edit, bytes); }

    // What a control holds, as CP932 bytes; a memo's line breaks as "\n".
    std::string Shown(Control control);

    struct Failure {
        std::string text, where;  // ConversionError's Text() and Where()
    };

    ScriptedUi ui;
    form::TForm1 form{ui};
    TForm1Probe probe{form};
    std::vector<std::pair<std::string, std::string>> prompts;  // every prompt shown
    std::vector<Failure> errors;                               // every conversion error
    // Every file opened still holds, at the end, the bytes it held then.
    InputGuard inputs;

private:
    struct Step {
        enum Kind { Prompt, OpenChoice, SaveChoice, AnyError } kind;
        std::string text, caption;
        int answer = kIdOk;
        std::optional<std::string> path;
    };
    Step Take(Step::Kind kind, const std::string& what);
    std::deque<Step> script_;
    QTemporaryDir dir_;
};
