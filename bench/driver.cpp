// Times one of KELVAD's commands on the window-free core, as the window runs them.
// usage: kelvad_bench FILE JOB [--workers N] [--text T] [--out PATH] [--cold]
//   JOB  search_nohit       SEARCH for NOHIT anywhere
//        search_positional  SEARCH for NOHIT at bytes 9-13
//        snext_all          SEARCH for TEXT, then SNext through every hit
//        export_match       File > Save of the lines holding TEXT (bytes 9-13, then 3-6)
//        export_all         File > Save of every line
//        export_csv         the same lines as UTF-8 CSV (CSV/TSV で書き出し…)
//        jobs               all of the above but snext_all, one after another (for peak memory)
//   --workers N  0 (default) for the automatic count, 1 for one worker
//   --cold       evicts FILE from the page cache first and checks that none of it stays
//   --read       workers read their chunks instead of mapping them
//   --streams S  on a file mostly outside the page cache, after timing one stream and several:
//                one, several, or (default) the faster
// Prints one line: seconds, CPU seconds (user + system), peak RSS in KiB, what was found, and
// the peak of private anonymous memory (RssAnon) in KiB, sampled every 2 ms while the job ran:
// the memory a user loses, where peak RSS also counts page-cache pages mapped for the scan.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KELVAD_BASELINE
#include "form/memory_ui.h"
#include "search/driver.h"
#include "text/cp932.h"
#endif
#include "form/tform1.h"
#include "form/ui_operations.h"

namespace {

using form::Control;

#ifndef KELVAD_BASELINE
// The person at the desk: answers Yes to every question and remembers the last message.
class BenchUi : public form::MemoryUi {
public:
    std::string openPath, savePath, lastPrompt;

    BenchUi()
    {
        openChoice = [this] { return openPath; };
        saveChoice = [this] { return savePath; };
    }
    int Prompt(form::PromptId id) override
    {
        lastPrompt = form::PromptOf(id).text;
        return MemoryUi::Prompt(id);
    }
};
#else
// The same person for the core as it was before the worker scans, whose port had no prompt ids
// and no controls in memory.
class BenchUi : public form::UiOperations {
public:
    std::string openPath, savePath, lastPrompt;

    std::string Text(Control control) override { return texts_[control]; }
    void SetText(Control control, std::string_view bytes) override
    {
        texts_[control] = std::string(bytes);
    }
    void SetPathText(Control control, const std::string& path) override { texts_[control] = path; }
    void AppendLine(Control memo, std::string_view bytes) override
    {
        std::string& text = texts_[memo];
        if (!text.empty())
            text += "\r\n";
        text.append(bytes);
    }
    std::string Cell(int col, int row) override { return cells_[{col, row}]; }
    void SetCell(int col, int row, std::string_view bytes) override
    {
        cells_[{col, row}] = std::string(bytes);
    }
    int Prompt(std::string_view text, std::string_view, form::Buttons buttons) override
    {
        lastPrompt = std::string(text);
        return buttons == form::Buttons::YesNo ? form::kIdYes : form::kIdOk;
    }
    std::optional<std::string> ChooseOpenFile() override { return openPath; }
    std::optional<std::string> ChooseSaveFile() override { return savePath; }
    std::unique_ptr<form::BusyScope> Busy() override { return std::make_unique<form::BusyScope>(); }
    void Close() override {}

private:
    std::map<Control, std::string> texts_;
    std::map<std::pair<int, int>, std::string> cells_;
};
#endif

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Drops the file from the page cache; the pages still resident afterwards.
long Evict(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const std::size_t size = std::size_t(st.st_size);
    const long page = ::sysconf(_SC_PAGESIZE);
    long resident = 0;
    if (void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED) {
        std::vector<unsigned char> pages((size + std::size_t(page) - 1) / std::size_t(page));
        if (::mincore(map, size, pages.data()) == 0)
            for (unsigned char p : pages)
                resident += p & 1;
        ::munmap(map, size);
    }
    ::close(fd);
    return resident;
}

// The process's RssAnon in KiB, from /proc/self/status.
long RssAnonKiB()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "RssAnon: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// Samples RssAnon on a thread of its own while it lives; Peak() is the highest seen.
class AnonSampler {
public:
    AnonSampler()
        : thread_([this] {
              while (!stop_.load()) {
                  peak_.store(std::max(peak_.load(), RssAnonKiB()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~AnonSampler() { Stop(); }
    long Peak()
    {
        Stop();
        return std::max(peak_.load(), RssAnonKiB());
    }

private:
    void Stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: kelvad_bench FILE JOB [--workers N] [--text T] [--out PATH] [--cold]\n",
                   stderr);
        return 2;
    }
    const std::string file = argv[1], job = argv[2];
    std::string text = "TOKYO", out = "/dev/null";
    int workers = 0;
    bool cold = false;
    bool read = false;
    std::string streams;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cold")
            cold = true;
        else if (arg == "--read")
            read = true;
        else if (i + 1 < argc && arg == "--workers")
            workers = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--streams")
            streams = argv[++i];
        else if (i + 1 < argc && arg == "--text")
            text = argv[++i];
        else if (i + 1 < argc && arg == "--out")
            out = argv[++i];
        else {
            std::fprintf(stderr, "kelvad_bench: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }

    BenchUi ui;
    form::TForm1 form(ui);
    form.Initialise();
    search::ScanOptions options;
#ifndef KELVAD_BASELINE
    options.workers = workers;
    options.mapFile = !read;
    // On stderr, each time the scan chooses: "streams: one R1 several R2 -> one|several".
    options.chooseStreams = [&](double one, double several) {
        const bool chosen =
            streams.empty() ? search::SeveralFaster(one, several) : streams == "several";
        std::fprintf(stderr, "streams: one %.2f several %.2f -> %s\n", one / 1e9, several / 1e9,
                     chosen ? "several" : "one");
        return chosen;
    };
#else
    (void)workers, (void)read, (void)streams;
#endif
    long progressCalls = 0;
    options.progress = [&](std::int64_t, std::int64_t) { ++progressCalls; };
    form.SetScanOptions(options);
    // The peers' export: bytes 9-13, then bytes 3-6.
    ui.SetCell(1, 1, "9");
    ui.SetCell(2, 1, "5");
    ui.SetCell(1, 2, "3");
    ui.SetCell(2, 2, "4");
    ui.SetText(form::JoinEdit(1), "1");
    ui.SetText(form::JoinEdit(2), "2");
    ui.openPath = file;
    ui.savePath = out;
    form.Open1Click();

    auto search = [&](const std::string& seeText, const char* position, const char* length) {
        ui.SetText(Control::SeeEdit, seeText);
        ui.SetText(Control::Memo9, position);
        ui.SetText(Control::Memo11, length);
        form.Button4Click();
        return form.SearchHit ? "line " + std::to_string(form.LineNo) : ui.lastPrompt;
    };
    auto exportLines = [&](const std::string& seeText) {
        search(text, "", "");  // the export filters with the last SEARCH's settings
        form.Button2Click();   // TOP: a line with a record, so the export may start
        ui.SetText(Control::SeeEdit, seeText);
        form.Save1Click();
        return ui.Text(Control::Memo5) + " lines handed over, " + ui.lastPrompt;
    };
#ifndef KELVAD_BASELINE
    auto exportRows = [&] {
        search(text, "", "");
        form.Button2Click();
        ui.SetText(Control::SeeEdit, "");
        exporting::RowFormat format;
        format.singleCodes = cp932::SingleCodes();
        format.pairCodes = cp932::PairCodes();
        form.SaveRowsClick(format);
        return ui.Text(Control::Memo5) + " lines handed over, " + ui.lastPrompt;
    };
#endif
    auto snextAll = [&] {
        search(text, "", "");
        long hits = 0;
        while (form.SearchHit) {
            ++hits;
            form.Button5Click();
        }
        return std::to_string(hits) + " hits";
    };

    long resident = 0;
    if (cold)
        resident = Evict(file);
    AnonSampler anon;
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::string found;
    if (job == "search_nohit")
        found = search("NOHIT", "", "");
    else if (job == "search_positional")
        found = search("NOHIT", "9", "5");
    else if (job == "snext_all")
        found = snextAll();
    else if (job == "export_match")
        found = exportLines(text);
    else if (job == "export_all")
        found = exportLines("");
#ifndef KELVAD_BASELINE
    else if (job == "export_csv")
        found = exportRows();
#endif
    else if (job == "jobs") {
        search("NOHIT", "", "");
        search("NOHIT", "9", "5");
        exportLines(text);
        found = exportLines("");
    } else {
        std::fprintf(stderr, "kelvad_bench: unknown job %s\n", job.c_str());
        return 2;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const long anonKiB = anon.Peak();
    std::printf("%.6f\t%.6f\t%ld\t%s (%ld progress calls%s)\t%ld\n", seconds, cpu, PeakRssKiB(),
                found.c_str(), progressCalls,
                cold ? (", " + std::to_string(resident) + " pages resident at start").c_str() : "",
                anonKiB);
    return 0;
}
