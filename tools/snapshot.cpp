// Renders the window as it looks at start into a PNG, with no display needed.
// Usage: kelvad_snapshot OUT.png
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QPixmap>

#include "app/translation.h"
#include "app/window.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: kelvad_snapshot OUT.png\n", stderr);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // In the locale's language, as the program starts (LANG=ja_JP.UTF-8 for the Japanese).
    app::LoadQtTranslation(QLocale::system());
    app::LoadOwnTranslation(QLocale::system());
    app::MainWindow form;
    form.show();
    QApplication::processEvents();
    if (!form.grab().save(argv[1])) {
        std::fprintf(stderr, "kelvad_snapshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
