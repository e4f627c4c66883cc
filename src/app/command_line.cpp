#include "app/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <QTimer>

#include "app/window.h"

#ifndef KELVAD_VERSION
#error "KELVAD_VERSION comes from the project's version in CMake"
#endif

namespace app {

namespace {

constexpr const char* kUsageText = R"(usage: kelvad [FILE]

Starts the KELVAD window. With FILE, does what File > Open does with FILE chosen (as when FILE
is dropped on the window): asks to read it, then shows its first line.

  --help     this text
  --version  the version
  --         what follows is FILE, even when it starts with -
)";

int UsageError(const std::string& what)
{
    std::fprintf(stderr, "kelvad: %s\nTry 'kelvad --help'.\n", what.c_str());
    return 2;
}

// The name as the file system takes it, never resolved through links: the line edit and the
// save dialog's folder then read as they do after File > Open.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE)
            return path;
        cwd.resize(cwd.size() * 2);
    }
    std::string absolute = cwd.data();
    if (absolute.back() != '/')
        absolute += '/';
    return absolute + path;
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv)
{
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyFiles || arg == "-" || arg.rfind('-', 0) != 0) {
            files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageText, stdout);
            return {0, std::nullopt};
        } else if (arg == "--version") {
            std::puts("kelvad " KELVAD_VERSION);
            return {0, std::nullopt};
        } else {
            return {UsageError("unknown option " + arg), std::nullopt};
        }
    }
    if (files.size() > 1)
        return {UsageError("give at most one FILE to open"), std::nullopt};
    if (files.empty())
        return {};
    if (files.front().empty())
        return {UsageError("the FILE name is empty"), std::nullopt};
    return {std::nullopt, Absolute(files.front())};
}

void OpenOnStart(MainWindow& window, const std::string& path)
{
    // After the window is up: the question stands over it, as it does after a drop.
    QTimer::singleShot(0, &window, [&window, path] { window.OpenDropped(path); });
}

}  // namespace app
