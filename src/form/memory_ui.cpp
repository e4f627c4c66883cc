/*
 * Stores control texts, grid cells and shown prompts in memory, so a command reads back the same
 * bytes an earlier step wrote. The setters keep each text and its line count in step, and
 * AppendLine relies on that count to choose between replacing and joining.
 */
#include "form/memory_ui.h"

namespace form {

MemoryUi::MemoryUi()
{
    // What the window's resource shows before the form writes its own texts.
    texts_[Control::OpenFil] = "OpenFil";
    texts_[Control::SaveFil] = "SaveFil";
}

std::string MemoryUi::Text(Control control)
{
    return texts_[control];
}

void MemoryUi::SetText(Control control, std::string_view bytes)
{
    texts_[control] = std::string(bytes);
    lines_[control] = bytes.empty() ? 0 : 1;
}

void MemoryUi::SetPathText(Control control, const std::string& path)
{
    SetText(control, path);
}

void MemoryUi::AppendLine(Control memo, std::string_view bytes)
{
    std::string& text = texts_[memo];
    // The count is tested, not the text: appending "" and then "A" to an empty memo gives CR LF
    // and "A", where a test for empty text would give "A" alone.
    if (lines_[memo]++ == 0)
        text = std::string(bytes);
    else
        text.append("\r\n").append(bytes);
}

std::string MemoryUi::Cell(int col, int row)
{
    return cells_.at(std::size_t(row)).at(std::size_t(col));
}

void MemoryUi::SetCell(int col, int row, std::string_view bytes)
{
    cells_.at(std::size_t(row)).at(std::size_t(col)) = std::string(bytes);
}

int MemoryUi::Prompt(PromptId id)
{
    const PromptText& shown = PromptOf(id);
    prompts.push_back({shown.text, shown.caption, shown.buttons, id});
    return answer(prompts.back());
}

std::unique_ptr<BusyScope> MemoryUi::Busy()
{
    return std::make_unique<BusyScope>();
}

}  // namespace form
