#pragma once
// Go to line in the window: the View menu it lives in, the dialog's answer read as a line
// number or a share of the file, and the prompts the window gives for what it cannot go to.
#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "app/translation.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace app {

// The View menu: the one already in `bar`, or a new one at its end.
QMenu* ViewMenu(QMenuBar& bar);

// What was typed into the Go to line dialog.
struct GoToAnswer {
    enum class Kind { Line, Percent, NotANumber };
    Kind kind = Kind::NotANumber;
    std::int64_t line = 0;  // Line: a number past any file's end stays past it
    double percent = 0;     // Percent: 0 to 100
};
// Full-width digits and signs count as typed in ASCII; commas grouping the digits are left out.
GoToAnswer ParseGoTo(const QString& typed);

// The byte a share of a file of `size` bytes falls on; -1 for an empty file.
std::int64_t ByteAtPercent(double percent, std::int64_t size);

// The window's prompts for Go to line.
QString NoFilePrompt();
QString NoSuchLinePrompt(std::int64_t lines);
inline constexpr const char* kGoToCaption = "行へ移動";

// The line index in the status line and the records table: the count, its progress, a fault.
QString LineCount(std::int64_t lines);
QString LinesCounting(std::int64_t percent, std::int64_t lines);
QString LineCountFault();

// Qt's dialog for a line number; UTF-8, or nothing when cancelled.
std::optional<std::string> AskLineNumber(QWidget* owner);

}  // namespace app
