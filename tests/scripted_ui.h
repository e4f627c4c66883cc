#pragma once
// The user-interface operations without a window: control texts and cells held as bytes,
// prompts and file choices answered by the test. What the commands see is what a window would
// give them: memo lines joined by CR LF, an empty memo told apart from one empty line.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/ui_operations.h"

class ScriptedUi : public form::UiOperations {
public:
    struct Prompted {
        std::string text, caption;  // UTF-8
        form::Buttons buttons;
        bool operator==(const Prompted&) const = default;
    };

    ScriptedUi()
    {
        // What the window's resource shows before the form writes its own texts.
        texts_[form::Control::OpenFil] = "OpenFil";
        texts_[form::Control::SaveFil] = "SaveFil";
    }

    // Answers the next prompt; Yes to every question and OK to every message by default.
    std::function<int(const Prompted&)> answer = [](const Prompted& p) {
        return p.buttons == form::Buttons::YesNo ? form::kIdYes : form::kIdOk;
    };
    std::function<std::optional<std::string>()> openChoice = [] { return std::nullopt; };
    std::function<std::optional<std::string>()> saveChoice = [] { return std::nullopt; };

    std::vector<Prompted> prompts;  // every prompt shown, in order
    int busyScopes = 0;             // busy scopes opened
    int busyDepth = 0;              // busy scopes open now
    int promptsWhileBusy = 0;       // the window drops the answers to these
    int progressCalls = 0;          // to any busy scope
    std::function<void()> onBusy;   // called as a busy scope opens
    bool closed = false;

    std::string Text(form::Control control) override { return texts_[control]; }
    void SetText(form::Control control, std::string_view bytes) override
    {
        texts_[control] = std::string(bytes);
        lines_[control] = bytes.empty() ? 0 : 1;
    }
    void SetPathText(form::Control control, const std::string& path) override
    {
        SetText(control, path);
    }
    void AppendLine(form::Control memo, std::string_view bytes) override
    {
        std::string& text = texts_[memo];
        if (lines_[memo]++ == 0)
            text = std::string(bytes);
        else
            text.append("\r\n").append(bytes);
    }
    std::string Cell(int col, int row) override
    {
        return cells_.at(std::size_t(row)).at(std::size_t(col));
    }
    void SetCell(int col, int row, std::string_view bytes) override
    {
        cells_.at(std::size_t(row)).at(std::size_t(col)) = std::string(bytes);
    }
    int Prompt(form::PromptId id) override
    {
        const form::PromptText& shown = form::PromptOf(id);
        prompts.push_back({shown.text, shown.caption, shown.buttons});
        promptsWhileBusy += busyDepth > 0;
        return answer(prompts.back());
    }
    std::optional<std::string> ChooseOpenFile() override { return openChoice(); }
    std::optional<std::string> ChooseSaveFile() override { return saveChoice(); }
    std::unique_ptr<form::BusyScope> Busy() override
    {
        ++busyScopes;
        if (onBusy)
            onBusy();
        return std::make_unique<Scope>(*this);
    }
    void Close() override { closed = true; }

private:
    struct Scope : form::BusyScope {
        explicit Scope(ScriptedUi& owner) : ui(owner) { ++ui.busyDepth; }
        ~Scope() override { --ui.busyDepth; }
        void Progress(std::int64_t, std::int64_t) override { ++ui.progressCalls; }
        ScriptedUi& ui;
    };
    std::map<form::Control, std::string> texts_;
    std::map<form::Control, int> lines_;
    std::array<std::array<std::string, 3>, 13> cells_{};
};
