// The frequency window's first partial table: opens the window over FILE (no main window;
// offscreen unless QT_QPA_PLATFORM says otherwise) and prints the milliseconds from its opening until its table first shows counted
// lines, until the count is over, and until the window was built and shown.
// usage: kelvad_frequency_window FILE POS:LEN
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <QApplication>
#include <QEventLoop>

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
    double first = -1;
    while (!window.Finished()) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (first < 0 && window.Model->Lines() > 0)
            first = MsSince(start);
    }
    std::printf("%.1f\t%.1f\t%.1f\n", first, MsSince(start), shown);
    return 0;
}
