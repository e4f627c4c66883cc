#pragma once
// Everything the commands ask of the person at the desk, and nothing more. The window is one
// implementation, the batch export another, the tests' script a third.
//
// Control texts and grid cells cross as CP932 bytes; a memo's lines are joined by CR LF.
// Prompt texts and captions are the program's own fixed messages, in UTF-8. Paths are in the
// file system's own bytes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace form {

// The edits and memos, by the names the window designer gave them.
enum class Control {
    OpenFil,
    SeeEdit,
    Edit1,
    Edit2,
    Edit3,
    Edit4,
    Edit5,
    Edit6,
    Edit7,
    Edit8,
    Edit9,
    Edit10,
    Edit11,
    Edit12,
    Edit13,
    SaveFil,
    Memo1,
    Memo2,
    Memo3,
    Memo4,
    Memo5,
    Memo6,
    Memo7,
    Memo8,
    Memo9,
    Memo10,
    Memo11,
};

// The join-rank edit of field No `field` (1 to 12): Edit2 for No1 ... Edit13 for No12.
constexpr Control JoinEdit(int field)
{
    return static_cast<Control>(static_cast<int>(Control::Edit2) + field - 1);
}

// The designer's name of a control ("Memo8"), for messages and tests.
const char* ControlName(Control control);

enum class Buttons { Ok, YesNo };
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The hourglass for the length of a loop over the file. The loop reports how far it has come;
// a window uses that to show progress and keep answering the window system.
class BusyScope {
public:
    virtual ~BusyScope() = default;
    // `done` of `total` bytes of the input (total 0 when unknown).
    virtual void Progress(std::int64_t done, std::int64_t total) { (void)done, (void)total; }
};

class UiOperations {
public:
    virtual ~UiOperations() = default;

    virtual std::string Text(Control control) = 0;
    virtual void SetText(Control control, std::string_view bytes) = 0;
    // Shows a path (OpenFil, SaveFil); what the user sees of bytes that are not valid in the
    // system's encoding is the window's business.
    virtual void SetPathText(Control control, const std::string& path) = 0;
    virtual void AppendLine(Control memo, std::string_view bytes) = 0;
    virtual std::string Cell(int col, int row) = 0;
    virtual void SetCell(int col, int row, std::string_view bytes) = 0;

    // Returns kIdOk, or kIdYes / kIdNo for Buttons::YesNo.
    virtual int Prompt(std::string_view text, std::string_view caption, Buttons buttons) = 0;
    // A path, or nothing when cancelled.
    virtual std::optional<std::string> ChooseOpenFile() = 0;
    virtual std::optional<std::string> ChooseSaveFile() = 0;

    virtual std::unique_ptr<BusyScope> Busy() = 0;
    virtual void Close() = 0;
};

}  // namespace form
