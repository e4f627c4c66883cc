// Pictures the records table over a file, beside the main window, into a PNG; and says how
// long a page of rows at the file's end takes to paint once the file is indexed.
// Usage: kelvad_table_snapshot DATA LAYOUT.json OUT.png
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "app/records_table.h"
#include "app/window.h"

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: kelvad_table_snapshot DATA LAYOUT.json OUT.png\n", stderr);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app::MainWindow form;
    app::Dialogs dialogs;
    dialogs.prompt = [](const std::string& text, const std::string&, app::Buttons) {
        std::fprintf(stderr, "prompt: %s\n", text.c_str());
        return app::kIdYes;
    };
    const std::string layout = argv[2];
    dialogs.chooseLayoutToOpen = [layout] { return std::optional<std::string>(layout); };
    form.SetDialogs(std::move(dialogs));
    form.show();
    form.OpenLayout1->trigger();
    form.OpenDropped(argv[1]);
    form.RecordsTable1->trigger();
    app::RecordsTable& table = *form.Records;
    // The offscreen screen is narrow: the width the table has beside the window on a desk.
    table.resize(760, table.height());
    if (!QTest::qWaitFor(
            [&] {
                const auto state = form.Core().LineIndexState();
                return state && state->done;
            },
            600000)) {
        std::fputs("kelvad_table_snapshot: the index was not done in time\n", stderr);
        return 1;
    }
    table.Sync();
    if (!QTest::qWaitForWindowExposed(&table))
        std::fputs("kelvad_table_snapshot: the table was never shown\n", stderr);
    // Its glyphs drawn once, as they are a moment after it opens.
    if (!QTest::qWaitFor([&] { return table.GlyphsReady(); }, 60000))
        std::fputs("kelvad_table_snapshot: the glyphs were never drawn\n", stderr);

    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    table.ScrollTo(table.Model().Total() - 1);
    auto start = Clock::now();
    (void)table.View().viewport()->grab();
    const double first = ms(Clock::now() - start);
    start = Clock::now();
    (void)table.View().viewport()->grab();
    const double again = ms(Clock::now() - start);
    // Rows not read yet, with the glyphs drawn once already.
    table.ScrollTo(table.Model().Total() - 5000);
    start = Clock::now();
    (void)table.View().viewport()->grab();
    const double fresh = ms(Clock::now() - start);
    std::fprintf(stderr,
                 "%lld rows; a page at the end: %.2f ms painted first, %.2f ms again, "
                 "%.2f ms for unread rows near it\n",
                 static_cast<long long>(table.Model().Total()), first, again, fresh);

    // Then a line a little way in as the current one, for the picture.
    const std::int64_t line = table.Model().Total() / 2;
    form.GoToLineFromTable(line);
    QApplication::processEvents();
    const QPixmap left = form.grab();
    const QPixmap right = table.grab();
    QPixmap both(left.width() + 8 + right.width(), std::max(left.height(), right.height()));
    both.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width() + 8, 0, right);
    painter.end();
    if (!both.save(argv[3])) {
        std::fprintf(stderr, "kelvad_table_snapshot: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
