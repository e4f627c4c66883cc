// The frequency window while it counts: opens the window over FILE (no main window; offscreen
// unless QT_QPA_PLATFORM says otherwise) and prints, tab-separated, the milliseconds from its
// opening until its table first shows counted lines, until the count is over, and until the
// window was built and shown; then the longest time the GUI thread did not get to a 10 ms
// timer (how late it ran), and the longest and the median time between two tables shown before
// the last one. Then the heading 値 is clicked: the milliseconds until the table shows in that
// order, and the longest time the GUI thread was held meanwhile.
// usage: kelvad_frequency_window FILE POS:LEN
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/frequency_window.h"
#include "document/input_stream.h"
#include "index/frequency.h"
#include "index/line_index.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[2]).find(':') == std::string::npos) {
        std::fputs("usage: kelvad_frequency_window FILE POS:LEN\n", stderr);
        return 2;
    }
    const std::string file = argv[1], slice = argv[2];
    indexing::Query query;
    query.position = std::atoi(slice.substr(0, slice.find(':')).c_str());
    query.length = std::atoi(slice.substr(slice.find(':') + 1).c_str());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    document::InputStream input;
    if (!input.Open(file))
        return 1;
    const std::optional<indexing::FileStamp> stamp = indexing::StampOf(input);
    if (!stamp)
        return 1;
    app::FrequencyAsk ask{query, QStringLiteral("bench"), file, *stamp, {}};
    const Clock::time_point start = Clock::now();
    app::FrequencyWindow window(nullptr, ask, {}, [stamp] { return stamp; });
    window.show();
    const double shown = MsSince(start);

    // A timer that asks to run every 10 ms: how late it runs is how long the thread was busy.
    constexpr double kTick = 10;
    double blocked = 0, tick = MsSince(start);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = MsSince(start);
        blocked = std::max(blocked, now - tick - kTick);
        tick = now;
    });
    ticker.start(int(kTick));
    std::vector<double> tables;
    QObject::connect(window.Model, &QAbstractItemModel::modelReset, [&] {
        if (!window.Finished())
            tables.push_back(MsSince(start));
    });

    double first = -1;
    while (!window.Finished()) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (first < 0 && window.Model->Lines() > 0)
            first = MsSince(start);
    }
    const double over = MsSince(start);
    blocked = std::max(blocked, over - tick - kTick);  // the last table's own share
    if (!tables.empty())
        tables.pop_back();  // the last table, not a partial one
    std::vector<double> gaps;
    for (std::size_t i = 1; i < tables.size(); ++i)
        gaps.push_back(tables[i] - tables[i - 1]);
    double longest = 0, median = 0;
    if (!gaps.empty()) {
        longest = *std::max_element(gaps.begin(), gaps.end());
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        median = gaps[gaps.size() / 2];
    }
    const double counted = std::max(blocked, 0.0);

    const Clock::time_point click = Clock::now();
    blocked = 0;
    tick = MsSince(start);
    window.Table->sortByColumn(app::FrequencyModel::kValue, Qt::AscendingOrder);
    while (window.Model->Sorting())
        app.processEvents(QEventLoop::AllEvents, 5);
    const double sorted = MsSince(click);
    blocked = std::max(blocked, MsSince(start) - tick - kTick);
    std::printf("%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", first, over, shown, counted,
                longest, median, sorted, std::max(blocked, 0.0));
    return 0;
}
