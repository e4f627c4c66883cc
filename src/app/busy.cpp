/*
 * Keeps the window responsive while a loop occupies the user-interface thread. Open creates a
 * Scope, which installs BusyState as an application-wide event filter. Each report the loop makes
 * through Progress may then write the status line and run the event queue. During that run
 * eventFilter swallows input and records a request to close in held_. When the scope ends it
 * drains the queue once more, removes the filter and leaves the summary given to CommandStarting,
 * so that call has to come before the loop. TakeHeldClose then yields the recorded close.
 */
#include "app/busy.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <QStatusBar>
#include <QWindow>

#include "app/translation.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// What a person does to the window, as opposed to what the window system does to it.
bool IsUserInput(QEvent::Type type)
{
    // Close is absent here because eventFilter deals with it first. Whatever falls to the default,
    // such as paint and timer events, still gets through during a loop.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop: return true;
    default: return false;
    }
}

}  // namespace

QString ProgressText(std::int64_t done, std::int64_t total, double bytesPerSecond)
{
    QString text;
    if (total > 0) {
        // Computed in double, so 100 * done cannot overflow, and truncated: 1048576 of 4294967296
        // is 0.02…, shown as 0%. The clamp covers a done beyond total or below zero.
        const auto percent =
            std::clamp<std::int64_t>(std::int64_t(100.0 * double(done) / double(total)), 0, 100);
        //: %2 バイト中 %1 バイト（%3%）
        text = QCoreApplication::translate("kelvad", "%1 of %2 bytes (%3%)")
                   .arg(LocaleNumber(done), LocaleNumber(total), LocaleNumber(percent));
    } else {
        //: %1 バイト
        text = QCoreApplication::translate("kelvad", "%1 bytes").arg(LocaleNumber(done));
    }
    // Zero is a known rate and is shown; only a negative one is left out. MB means 10^6 bytes
    // here, not 2^20.
    if (bytesPerSecond >= 0) {
        //: 、%1 MB/s
        text += QCoreApplication::translate("kelvad", ", %1 MB/s")
                    .arg(LocaleNumber(bytesPerSecond / 1e6, 1));
    }
    return text;
}

QString ExportSummary(std::uint64_t records, std::uint64_t bytes, const QString& path,
                      double seconds)
{
    // One arg() for all four, so a '%' in the path stays as it is.
    //: %1 件、%2 バイトを %3 に書き出しました（%4 秒）
    return QCoreApplication::translate("kelvad", "%1 records, %2 bytes written to %3 in %4 s")
        .arg(LocaleNumber(std::int64_t(records)), LocaleNumber(std::int64_t(bytes)), path,
             LocaleNumber(seconds, 1));
}

// One loop's stretch: the filter is in place and the cursor busy for exactly its life.
class BusyState::Scope : public form::BusyScope {
public:
    // painted_ begins at the start time, so a loop shorter than the interval never shows progress.
    explicit Scope(BusyState& state) : state_(state), start_(Clock::now()), painted_(start_)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(&state_);
        state_.scope_ = this;
    }

    ~Scope() override
    {
        // Input that came while the loop ran is still queued: let the filter have it.
        QCoreApplication::processEvents();
        // Only after the drain above: with the filter gone earlier, queued clicks would reach the
        // widgets. scope_ is also still set during the drain, so an Open called from there counts
        // as nested.
        qApp->removeEventFilter(&state_);
        state_.scope_ = nullptr;
        // The time passed includes the drain. summary_ is kept, so a second scope in the same
        // command uses it again.
        if (state_.summary_)
            state_.statusLine_.showMessage(
                state_.summary_(std::chrono::duration<double>(Clock::now() - start_).count()));
        else
            state_.statusLine_.clearMessage();
        QApplication::restoreOverrideCursor();
    }

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    void Progress(std::int64_t done, std::int64_t total) override
    {
        const Clock::time_point now = Clock::now();
        // The rate counts from the first report, not from the scope's start, so bytes already
        // behind the loop then don't inflate it. First report 4,000,000, then 54,000,000 half a
        // second later: 50,000,000 / 0.5 gives 100.0 MB/s.
        if (!sampled_) {
            sampled_ = true;
            firstAt_ = now;
            firstDone_ = done;
        }
        // Between paints no events are processed either, which keeps frequent calls cheap.
        if (now - painted_ < state_.interval_)
            return;
        painted_ = now;
        const double seconds = std::chrono::duration<double>(now - firstAt_).count();
        // -1 makes ProgressText omit the rate: on a first report no time has passed, and done may
        // have fallen below its first value.
        const double rate =
            seconds > 0 && done >= firstDone_ ? double(done - firstDone_) / seconds : -1;
        state_.statusLine_.showMessage(ProgressText(done, total, rate));
        // Paints, answers the window system's pings, and lets the filter drop any input.
        QCoreApplication::processEvents();
    }

private:
    BusyState& state_;
    // Must stay declared before painted_, which is initialised from it.
    const Clock::time_point start_;
    Clock::time_point painted_;
    bool sampled_ = false;
    Clock::time_point firstAt_;
    std::int64_t firstDone_ = 0;
};

BusyState::BusyState(QWidget& window, QAction& quiet, QStatusBar& statusLine)
    : QObject(&window), window_(window), quiet_(quiet), statusLine_(statusLine)
{
    setObjectName("BusyState");
}

BusyState::~BusyState() = default;

std::unique_ptr<form::BusyScope> BusyState::Open()
{
    // A second Scope would clear scope_ and remove the filter at its end while the outer loop
    // still runs.
    if (scope_)
        return std::make_unique<form::BusyScope>();  // already busy: the outer scope rules
    return std::make_unique<Scope>(*this);
}

void BusyState::CommandStarting(Summary summary)
{
    // Replaces the previous command's summary even when the new one is empty; the scope then just
    // clears the line.
    statusLine_.clearMessage();
    summary_ = std::move(summary);
}

BusyState::HeldClose BusyState::TakeHeldClose()
{
    // Reading resets it, so one request is acted on once.
    return std::exchange(held_, HeldClose::None);
}

void BusyState::Hold(HeldClose close)
{
    // The first request wins until TakeHeldClose: a Quiet after a CloseBox changes nothing.
    if (held_ == HeldClose::None)
        held_ = close;
}

bool BusyState::AsksForQuiet(QObject* watched, QEvent* event) const
{
    // The key comes from the action's current text, so it follows a translated label: "&Quiet"
    // would give Alt+Q.
    const QKeySequence key = QKeySequence::mnemonic(quiet_.text());
    switch (event->type()) {
    case QEvent::Shortcut: return static_cast<QShortcutEvent*>(event)->key() == key;
    case QEvent::KeyPress:
        return QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) == key;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        QPoint at = mouse->position().toPoint();
        auto* bar = qobject_cast<QMenuBar*>(watched);
        // The application filter sees the click at the native window first, and swallowing it
        // there means the menu bar never gets it. So the bar is looked up from the position, and
        // the point moved into the bar's coordinates for actionAt.
        if (!bar && watched == window_.windowHandle()) {
            // Straight from the window system, before any widget has it.
            for (QWidget* w = window_.childAt(at); w && !bar; w = w->parentWidget())
                bar = qobject_cast<QMenuBar*>(w);
            if (bar)
                at = bar->mapFrom(&window_, at);
        }
        return bar && bar->actionAt(at) == &quiet_;
    }
    default: return false;
    }
}

bool BusyState::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        // Other objects' closes pass through, a dialog's for instance; only the window's own is
        // ignored and held.
        if (watched != &window_)
            return false;
        event->ignore();
        Hold(HeldClose::CloseBox);
        return true;
    }
    if (!IsUserInput(event->type()))
        return false;
    // The request is noted but the event is still swallowed, so the action does not fire inside
    // the running loop.
    if (AsksForQuiet(watched, event))
        Hold(HeldClose::Quiet);
    return true;
}

}  // namespace app
