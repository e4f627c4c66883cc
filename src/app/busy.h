#pragma once
// A loop over the file holds the user-interface thread until it ends. Meanwhile the window
// still paints, answers the window system and shows how far the loop has come, and what the
// person clicks or types is thrown away rather than replayed afterwards. A close asked for
// meanwhile is held until the command is over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "form/ui_operations.h"

class QAction;
class QStatusBar;
class QWidget;

namespace app {

// "1048576 of 4294967296 bytes (0%), 512.0 MB/s"; without a size, only the bytes done. The
// rate is left out while it is unknown (negative).
QString ProgressText(std::int64_t done, std::int64_t total, double bytesPerSecond);
// "N records, M bytes written to PATH in S s".
QString ExportSummary(std::uint64_t records, std::uint64_t bytes, const QString& path,
                      double seconds);

class BusyState : public QObject {
    Q_OBJECT

public:
    enum class HeldClose { None, CloseBox, Quiet };
    // What the status line keeps after a run, given its length in seconds.
    using Summary = std::function<QString(double seconds)>;

    // `quiet` is the menu's Quiet, which a click or its key asks for as a close.
    BusyState(QWidget& window, QAction& quiet, QStatusBar& statusLine);
    ~BusyState() override;

    // The hourglass, the input filter and the progress line, until the scope ends.
    std::unique_ptr<form::BusyScope> Open();
    bool Running() const { return scope_ != nullptr; }

    // The dispatcher's side: a command starts with an empty status line; `summary` (or
    // nothing) is what a run of it leaves there. After the command, the close held for it.
    void CommandStarting(Summary summary);
    HeldClose TakeHeldClose();

    // The most often progress repaints the window; tests make it 0.
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Scope;
    friend class Scope;

    bool AsksForQuiet(QObject* watched, QEvent* event) const;
    void Hold(HeldClose close);

    QWidget& window_;
    QAction& quiet_;
    QStatusBar& statusLine_;
    std::chrono::steady_clock::duration interval_ = std::chrono::milliseconds(100);
    Summary summary_;
    Scope* scope_ = nullptr;
    HeldClose held_ = HeldClose::None;
};

}  // namespace app
