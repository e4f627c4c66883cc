#pragma once
// The UI operations without a window: control texts and cells held as bytes, prompts and file
// choices answered by a script. What the commands see is what the window gives them: memo lines
// joined by CR LF, and a memo holding one empty line told apart from an empty memo. The tests,
// the batch export and the benchmark run the commands on it.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/ui_operations.h"

namespace form {

class MemoryUi : public UiOperations {
public:
    struct Prompted {
        std::string text, caption;  // UTF-8
        Buttons buttons;
        std::optional<PromptId> id = std::nullopt;  // nothing for a message of someone else's
        bool operator==(const Prompted&) const = default;
    };

    MemoryUi();

    // Answers the next prompt; Yes to every question and OK to every message unless set.
    std::function<int(const Prompted&)> answer = [](const Prompted& p) {
        return p.buttons == Buttons::YesNo ? kIdYes : kIdOk;
    };
    std::function<std::optional<std::string>()> openChoice = [] { return std::nullopt; };
    std::function<std::optional<std::string>()> saveChoice = [] { return std::nullopt; };

    std::vector<Prompted> prompts;  // every prompt shown, in order
    bool closed = false;

    std::string Text(Control control) override;
    void SetText(Control control, std::string_view bytes) override;
    void SetPathText(Control control, const std::string& path) override;
    void AppendLine(Control memo, std::string_view bytes) override;
    // Columns 0 to 2, rows 0 to 12, as the window's grid; others throw std::out_of_range.
    std::string Cell(int col, int row) override;
    void SetCell(int col, int row, std::string_view bytes) override;
    // Records the prompt, then asks `answer`.
    int Prompt(PromptId id) override;
    std::optional<std::string> ChooseOpenFile() override { return openChoice(); }
    std::optional<std::string> ChooseSaveFile() override { return saveChoice(); }
    // A scope that shows nothing.
    std::unique_ptr<BusyScope> Busy() override;
    void Close() override { closed = true; }

private:
    std::map<Control, std::string> texts_;
    std::map<Control, int> lines_;  // a memo's line count: 0 for empty, 1 for one empty line
    std::array<std::array<std::string, 3>, 13> cells_{};
};

}  // namespace form
