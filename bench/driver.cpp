// Times the real commands on the offscreen window, from inside the program.
// Usage: kelvad_bench [--tsv] FILE TEXT [BIG_SPARSE_FILE]
//   Jobs: SEARCH with no match, positional SEARCH with no match, SEARCH then SNext to the end
//   (once: every hit is drawn in the window), export at the file's match
//   rate (TEXT anywhere) and at 100% (empty search text), and, on the sparse file of about
//   4 GiB that the driver makes itself when asked, BACK and TOP near its start and its end.
//   RUNS=n runs per job (median, default 5). EXPORT_DIR keeps the export files for comparing.
//   NO_SNEXT_ALL=1 leaves out SEARCH then SNext to the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "app/window.h"

// Every allocation through operator new, to show that the line loops allocate nothing.
static std::atomic<long> allocations{0};
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

class TForm1Probe {
public:
    explicit TForm1Probe(app::MainWindow& window) : f(window.Core()) {}
    // Puts the reader at a line start, as if the lines before had been stepped through.
    void StandAt(std::int64_t offset, std::int64_t lineNo)
    {
        f.NextPos = offset;
        f.SeekTo(offset);
        f.LineNo = lineNo;
    }

private:
    form::TForm1& f;
};

namespace {
using namespace app;

struct Result {
    std::string job;
    double seconds;
    double mbps;
    long allocationsPerRun;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::int64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

// About 4 GiB: short lines at the start and at the end, a hole between them, which reads as
// one long line of NUL bytes. Costs no disk.
void MakeSparse(const std::string& path, std::int64_t& tailOffset)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "0000000" + std::to_string(1000 + i) + " LINE OF FIXED WIDTH TEXT\n";
    tailOffset = (std::int64_t{1} << 32) + 4096;
    if (fd < 0 || ::pwrite(fd, lines.data(), lines.size(), 0) < 0 ||
        ::pwrite(fd, "\n", 1, tailOffset - 1) < 0 ||
        ::pwrite(fd, lines.data(), lines.size(), tailOffset) < 0) {
        std::perror("kelvad_bench: sparse file");
        std::exit(1);
    }
    ::close(fd);
}

class Bench {
public:
    Bench()
    {
        Dialogs dialogs;
        dialogs.prompt = [this](const std::string& text, const std::string&, Buttons buttons) {
            lastPrompt = text;
            return buttons == Buttons::YesNo ? kIdYes : kIdOk;
        };
        dialogs.chooseOpenFile = [this] { return std::optional<std::string>(openPath); };
        dialogs.chooseSaveFile = [this] { return std::optional<std::string>(savePath); };
        form.SetDialogs(std::move(dialogs));
        // The peers' export: bytes 9-13, then bytes 3-6.
        Cell(1, 1, "9");
        Cell(1, 2, "5");
        Cell(2, 1, "3");
        Cell(2, 2, "4");
        form.JoinEdits[0]->setText("1");
        form.JoinEdits[1]->setText("2");
    }

    void Cell(int row, int col, const char* text)
    {
        form.StringGrid->item(row, col)->setText(text);
    }

    void Open(const std::string& path)
    {
        openPath = path;
        form.Open1->trigger();
    }

    // Median seconds of `runs` runs of `command`, and the allocations of one run.
    std::pair<double, long> Time(int runs, const std::function<void()>& command)
    {
        std::vector<double> times;
        long allocated = 0;
        for (int i = 0; i < runs; ++i) {
            const long before = allocations.load();
            const auto start = std::chrono::steady_clock::now();
            command();
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            allocated = allocations.load() - before;
        }
        return {Median(times), allocated};
    }

    app::MainWindow form;
    std::string openPath, savePath, lastPrompt;
};

}  // namespace

int main(int argc, char* argv[])
{
    bool tsv = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--tsv") {
        tsv = true;
        args.erase(args.begin());
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: kelvad_bench [--tsv] FILE TEXT [BIG_SPARSE_FILE]\n", stderr);
        return 2;
    }
    const std::string file = args[0], text = args[1];
    const int runs = std::max(1, std::atoi(std::getenv("RUNS") ? std::getenv("RUNS") : "5"));
    const char* exportDir = std::getenv("EXPORT_DIR");
    const std::int64_t size = FileSize(file);
    if (size <= 0) {
        std::fprintf(stderr, "kelvad_bench: cannot read %s\n", file.c_str());
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Bench bench;
    std::vector<Result> results;
    auto record = [&](const std::string& job, std::pair<double, long> timing, std::int64_t bytes) {
        results.push_back({job, timing.first, double(bytes) / timing.first / 1e6, timing.second});
    };

    bench.Open(file);
    auto search = [&](const char* seeText, const char* position, const char* length) {
        bench.form.SeeEdit->setText(seeText);
        bench.form.Memo9->setPlainText(position);
        bench.form.Memo11->setPlainText(length);
        return bench.Time(runs, [&] { bench.form.Button4->click(); });
    };
    record("search_nohit", search("NOHIT", "", ""), size);
    record("search_positional", search("NOHIT", "9", "5"), size);

    // Every hit is shown in the window, so this one measures the window as much as the scan.
    bench.form.SeeEdit->setText(text.c_str());
    bench.form.Memo9->setPlainText("");
    bench.form.Memo11->setPlainText("");
    if (!std::getenv("NO_SNEXT_ALL"))
        record("search_snext_all",
               bench.Time(1,
                          [&] {
                              bench.lastPrompt.clear();
                              bench.form.Button4->click();
                              while (bench.lastPrompt != "最後のデータに到達しました。" &&
                                     bench.lastPrompt != "該当データはありません")
                                  bench.form.Button5->click();
                          }),
               size);

    // The export filters with the last SEARCH's settings: search anywhere once first.
    search(text.c_str(), "", "");
    auto exportRun = [&](const char* seeText, const std::string& name) {
        bench.form.Button2->click();  // TOP: a line with a record, so the export may start
        bench.form.SeeEdit->setText(seeText);
        bench.savePath = exportDir ? std::string(exportDir) + "/" + name
                                   : "/tmp/kelvad-bench-" + std::to_string(::getpid());
        const auto timing = bench.Time(runs, [&] { bench.form.Save1->trigger(); });
        if (!exportDir)
            std::remove(bench.savePath.c_str());
        return timing;
    };
    record("export_match", exportRun(text.c_str(), "export_match.txt"), size);
    record("export_all", exportRun("", "export_all.txt"), size);

    if (args.size() == 3) {
        std::int64_t tail = 0;
        MakeSparse(args[2], tail);
        bench.Open(args[2]);
        TForm1Probe probe(bench.form);
        auto backAndTop = [&](std::int64_t at) {
            return bench.Time(runs * 20, [&] {
                probe.StandAt(at, 500);
                for (int i = 0; i < 10; ++i)
                    bench.form.Button1->click();  // NEXT: a real current line to go back from
                bench.form.Button3->click();
                bench.form.Button3->click();
                bench.form.Button2->click();
            });
        };
        record("back_top_start", backAndTop(40 * 500), 0);
        record("back_top_end", backAndTop(tail + 40 * 500), 0);
        std::remove(args[2].c_str());
    }

    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    for (const Result& r : results) {
        if (tsv)
            std::printf("%s\t%.6f\t%.1f\t%ld\n", r.job.c_str(), r.seconds, r.mbps,
                        r.allocationsPerRun);
        else
            std::printf("%-18s %10.4f s %10.1f MB/s %8ld allocations\n", r.job.c_str(), r.seconds,
                        r.mbps, r.allocationsPerRun);
    }
    std::printf(tsv ? "peak_rss\t%ld\n" : "peak RSS %ld KiB\n", usage.ru_maxrss);
    return 0;
}
