#pragma once
// The real window, offscreen, with its prompts and file dialogs answered by a script.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "input_guard.h"

#include "app/translation.h"
#include "app/window.h"
#include "test_support.h"

using app::Buttons;
using app::Dialogs;
using app::kIdNo;
using app::kIdOk;
using app::kIdYes;
using TForm1 = app::MainWindow;

// For its life, the window's own texts and numbers as under ja_JP: windows made meanwhile show
// their Japanese menus and titles.
class JapaneseTexts {
public:
    JapaneseTexts();
    ~JapaneseTexts();
    JapaneseTexts(const JapaneseTexts&) = delete;
    JapaneseTexts& operator=(const JapaneseTexts&) = delete;

private:
    QTranslator* translator_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of these bytes in a fresh temporary folder; returns its path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    std::string PathIn(const std::string& name) const;
    static std::string ReadFile(const std::string& path);
    // Lines "NNNNNN" + separator + "AB" for the numbers in `hits`, "--" for the others, each
    // ended by LF: enough of them to cross the reader's buffers.
    static std::string NumberedLines(int count, const std::set<int>& hits,
                                     const std::string& separator);

    // Queue the answer to the next prompt, which must have this text and caption (UTF-8).
    void ExpectPrompt(const std::string& text, const std::string& caption, int answer = kIdOk);
    void ExpectOpenChoice(std::optional<std::string> path);
    void ExpectSaveChoice(std::optional<std::string> path);
    // The text typed into View > Go to line's dialog (UTF-8), or a cancel.
    void ExpectLineChoice(std::optional<std::string> typed);
    // The answer of File > CSV/TSV で書き出し…'s dialog, or a cancel; what the dialog started
    // with is kept in `rowsStarts`.
    void ExpectRowsChoice(std::optional<exporting::RowFormat> format);
    // Every prompt not queued fails the test; this one may come, with any text.
    void ExpectConversionError();

    // File > Open of `path`, answered Yes.
    void Open(const std::string& path);
    // The same, where the grid may have no field No1: the first line shown says so.
    void OpenBare(const std::string& path);
    void Click(QPushButton* button);
    void Trigger(QAction* action);

    // Field No f at `position`, `length` (texts as typed), and the join ranks of No1, No2, ...
    void SetField(int f, const std::string& position, const std::string& length);
    void SetRanks(const std::vector<std::string>& ranks);
    void SetMemo(QPlainTextEdit* memo, const std::string& utf8);

    // What a person sees in a control, as UTF-8.
    static std::string Shown(const QPlainTextEdit* memo);
    static std::string Shown(const QLineEdit* edit);

    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm1Probe> probe;
    std::vector<std::pair<std::string, std::string>> prompts;  // every prompt shown
    std::vector<exporting::RowFormat> rowsStarts;
    // Every file opened still holds, at the end, the bytes it held then.
    InputGuard inputs;

private:
    struct Step {
        enum Kind { Prompt, OpenChoice, SaveChoice, LineChoice, RowsChoice, AnyError } kind;
        std::string text, caption;
        int answer = kIdOk;
        std::optional<std::string> path;
        std::optional<exporting::RowFormat> rows = {};
    };
    Step Next(Step::Kind kind, const std::string& what);
    std::deque<Step> script_;
    QTemporaryDir dir_;
};
