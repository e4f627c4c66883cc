#pragma once
// What the window program makes of its arguments: nothing, or one file to open as if it had
// been dropped on the window (a file manager's "Open with" passes it). --help and --version
// print and end the program; anything else is a usage error.
#include <optional>
#include <string>

namespace app {

class MainWindow;

struct CommandLine {
    // Given: the program ends at once with this status (its text is already printed).
    std::optional<int> exitStatus;
    // The file to open, made absolute against the working folder, as the dialogs give it.
    std::optional<std::string> file;
};

CommandLine ReadCommandLine(int argc, char** argv);

// Once the event loop runs, File > Open with `path` chosen: the question, then its first line.
void OpenOnStart(MainWindow& window, const std::string& path);

}  // namespace app
