// Times the line index, Go to line and the records table, in-process, as the window runs them.
// usage: kelvad_index_bench FILE JOB [--workers N] [--layout LAYOUT.json]
//   JOB  index      the line index of FILE on its own: seconds, lines, peak RssAnon (KiB)
//        cold       the same after evicting FILE from the page cache (never a file others use
//                   cached: bench/index.sh gives it a copy of its own)
//        evict      only that: prints the pages of FILE still resident after
//        goto_last  the window opened on FILE, then Go to its last line at once, no index yet:
//                   seconds from the command to the line shown; the window's round trip (Go to
//                   line 1, indexed); then the median and the worst ms of Go to at 25 lines
//                   spread over the file, indexed (the core's command alone)
//        table      the records table over FILE, indexed: ms to paint a page of rows never read
//                   before at 9 places, offscreen; and, at a 10th, the ms of reading its rows
//                   alone and of painting them once read; rows a page; RssAnon (KiB) at the
//                   end; ms the table took to draw its glyphs once, in idle moments
//   --layout     the fields to cut, as File > Open layout reads them (goto_last, table)
// Prints one line of tab-separated figures, named in the order above.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "app/records_table.h"
#include "app/window.h"
#include "index/line_index.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long AnonKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    long kib = -1;
    if (!status)
        return kib;
    char text[256];
    while (std::fgets(text, sizeof text, status) &&
           std::sscanf(text, "RssAnon: %ld kB", &kib) != 1) {
    }
    std::fclose(status);
    return kib;
}

// The highest RssAnon seen, every 2 ms, while `work` runs.
template <class Work> long PeakAnonWhile(Work&& work)
{
    std::atomic<bool> done{false};
    std::atomic<long> peak{AnonKiB()};
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), AnonKiB()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done.store(true);
    sampler.join();
    return std::max(peak.load(), AnonKiB());
}

// Drops the file from the page cache; the pages still resident afterwards, -1 on failure.
long Evict(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        return -1;
    const std::size_t size = std::size_t(st.st_size);
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    long resident = 0;
    if (void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED) {
        std::vector<unsigned char> pages((size + page - 1) / page);
        if (::mincore(map, size, pages.data()) == 0)
            for (const unsigned char p : pages)
                resident += p & 1;
        ::munmap(map, size);
    }
    ::close(fd);
    return resident;
}

int Index(const std::string& path, int workers)
{
    document::InputStream held;
    if (!held.Open(path))
        return 1;
    search::ScanOptions options;
    options.workers = workers;
    indexing::LineIndex index;
    indexing::LineIndex::State end;
    const auto start = Clock::now();
    const long anon = PeakAnonWhile([&] {
        if (index.Start(path, *indexing::StampOf(held), options))
            end = index.WaitForEnd({});
    });
    const double seconds = Ms(Clock::now() - start) / 1000;
    if (!end.done || end.fault)
        return 1;
    std::printf("%.6f\t%lld\t%ld\n", seconds, static_cast<long long>(end.lines), anon);
    return 0;
}

// The window over FILE, offscreen, the fields of LAYOUT (when one is given) in its grid, every
// question answered Yes.
struct Window {
    Window(const std::string& path, const std::string& layout)
    {
        app::Dialogs dialogs;
        dialogs.prompt = [](const std::string&, const std::string&, app::Buttons) {
            return app::kIdYes;
        };
        dialogs.chooseLayoutToOpen = [layout] { return std::optional<std::string>(layout); };
        form.SetDialogs(std::move(dialogs));
        form.show();
        if (!layout.empty())
            form.OpenLayout1->trigger();
        form.OpenDropped(path);
    }
    bool WaitForIndex()
    {
        form.Core().StartLineIndex();
        return QTest::qWaitFor(
            [&] {
                const auto state = form.Core().LineIndexState();
                return state && state->done;
            },
            600000);
    }
    app::MainWindow form;
};

int GoToLast(const std::string& path, const std::string& layout)
{
    document::InputStream held;
    if (!held.Open(path))
        return 1;
    // The last line's number, counted here so the index is not begun before the command.
    std::int64_t lines = 0;
    {
        indexing::LineIndex count;
        search::ScanOptions options;
        count.Start(path, *indexing::StampOf(held), options);
        lines = count.WaitForEnd({}).lines;
    }
    Window window(path, layout);
    auto start = Clock::now();
    window.form.GoToLineFromTable(lines);
    const double last = Ms(Clock::now() - start) / 1000;
    if (window.form.Core().Input().LineNo != lines)
        return 1;
    if (!window.WaitForIndex())
        return 1;
    start = Clock::now();
    window.form.GoToLineFromTable(1);
    const double roundTrip = Ms(Clock::now() - start) / 1000;
    std::vector<double> any;
    for (int i = 0; i < 25; ++i) {
        const std::int64_t line = 1 + (lines - 1) * (i * 7 % 25) / 24;
        start = Clock::now();
        window.form.Core().GoToLine(line);
        any.push_back(Ms(Clock::now() - start));
    }
    std::printf("%.6f\t%.6f\t%.3f\t%.3f\t%lld\n", last, roundTrip, Median(any),
                *std::max_element(any.begin(), any.end()), static_cast<long long>(lines));
    return 0;
}

int Table(const std::string& path, const std::string& layout)
{
    Window window(path, layout);
    if (!window.WaitForIndex())
        return 1;
    window.form.RecordsTable1->trigger();
    app::RecordsTable& table = *window.form.Records;
    table.Sync();
    if (!QTest::qWaitForWindowExposed(&table))
        return 1;
    // As a second after the table is shown: its glyphs drawn once in idle moments.
    const auto warming = Clock::now();
    if (!QTest::qWaitFor([&] { return table.GlyphsReady(); }, 60000))
        return 1;
    const double warmed = Ms(Clock::now() - warming);
    QTableView& view = table.View();
    const std::int64_t rows = table.Model().Total();
    const int page = view.rowAt(view.viewport()->height() - 1) - view.rowAt(0) + 1;
    // Glyphs and the like, drawn once before anything counts.
    (void)view.viewport()->grab();
    std::vector<double> pages;
    for (int i = 0; i <= 8; ++i) {
        const std::int64_t top = (rows - page) * ((i * 5) % 9) / 8;
        const auto start = Clock::now();
        table.ScrollTo(top);
        (void)view.viewport()->grab();
        pages.push_back(Ms(Clock::now() - start));
    }
    const std::int64_t top = rows / 3;
    auto start = Clock::now();
    const std::vector<app::TableRow> read = table.Model().RowsAt(top, page);
    const double reading = Ms(Clock::now() - start);
    (void)read;
    table.ScrollTo(top);
    (void)view.viewport()->grab();
    start = Clock::now();
    (void)view.viewport()->grab();
    const double painting = Ms(Clock::now() - start);
    std::printf("%.3f\t%.3f\t%.3f\t%.3f\t%d\t%ld\t%.0f\n", Median(pages),
                *std::max_element(pages.begin(), pages.end()), reading, painting, page, AnonKiB(),
                warmed);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: kelvad_index_bench FILE JOB [--workers N] [--layout LAYOUT.json]\n",
                   stderr);
        return 2;
    }
    const std::string path = argv[1], job = argv[2];
    int workers = 0;
    std::string layout;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--workers")
            workers = std::atoi(argv[i + 1]);
        else if (arg == "--layout")
            layout = argv[i + 1];
    }
    if (job == "index")
        return Index(path, workers);
    if (job == "evict") {
        const long resident = Evict(path);
        std::printf("%ld\n", resident);
        return resident < 0 ? 1 : 0;
    }
    if (job == "cold")
        return Evict(path) >= 0 ? Index(path, workers) : 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    if (job == "goto_last")
        return GoToLast(path, layout);
    if (job == "table")
        return Table(path, layout);
    std::fprintf(stderr, "kelvad_index_bench: unknown job %s\n", job.c_str());
    return 2;
}
