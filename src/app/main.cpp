#include <csignal>
#include <cstdio>

#include <QApplication>

#include "app/command_line.h"
#include "app/translation.h"
#include "app/window.h"
#include "document/output_stream.h"
#include "text/cp932.h"

int main(int argc, char* argv[])
{
    // A write past the file size limit (ulimit -f) or into a pipe whose reader has gone must
    // fail like any other, for the export to report it; by default their signals end the
    // program and lose the buffered records.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    document::RemovePartialOutputOnSignals();
    // Before Qt, which needs a display: --help and --version work without one. Qt sees no
    // argument, so none is taken for one of its options.
    const app::CommandLine given = app::ReadCommandLine(argc, argv);
    if (given.exitStatus)
        return *given.exitStatus;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The desktop shell finds the menu entry's icon and name for the window by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kelvad.Kelvad"));
    if (!cp932::Available()) {
        std::fputs("kelvad: this Qt has no CP932 converter (Qt must be built with ICU)\n", stderr);
        return 1;
    }
    // Qt's buttons and file dialogs in the user's language, and the window's own texts.
    app::LoadQtTranslation(QLocale::system());
    app::LoadOwnTranslation(QLocale::system());
    app::MainWindow window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    if (given.file)
        app::OpenOnStart(window, *given.file);
    return QApplication::exec();
}
