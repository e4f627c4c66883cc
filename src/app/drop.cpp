#include "app/drop.h"

#include <optional>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include "app/window.h"
#include "text/file_url.h"

namespace app {

namespace {

// A command waits in a prompt or works under the hourglass: a drop now would start another
// one inside it.
bool WindowBusy()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
           QApplication::overrideCursor();
}

// Sees the drag events of every widget before the widget does: the edits and memos would take
// a dropped file for text.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* window, std::function<void(const std::string&)> open)
        : QObject(window), window_(window), open_(std::move(open))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != window_)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const std::optional<std::string> path =
            drop->mimeData() ? DroppedFile(*drop->mimeData()) : std::nullopt;
        if (!path)
            return false;
        // Never a move: the program the file came from would then delete it.
        const Qt::DropActions possible = drop->possibleActions();
        const Qt::DropAction action = (possible & Qt::CopyAction)   ? Qt::CopyAction
                                      : (possible & Qt::LinkAction) ? Qt::LinkAction
                                                                    : Qt::IgnoreAction;
        if (WindowBusy() || action == Qt::IgnoreAction) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(action);
        drop->accept();
        if (type == QEvent::Drop)
            // The program the file came from waits for the drop's answer; the prompt must not
            // keep it waiting.
            QTimer::singleShot(0, window_, [this, p = *path] {
                if (!WindowBusy())
                    open_(p);
            });
        return true;
    }

private:
    QWidget* window_;
    std::function<void(const std::string&)> open_;
};

}  // namespace

void AcceptFileDrops(QWidget* window, std::function<void(const std::string& path)> open)
{
    window->setAcceptDrops(true);
    qApp->installEventFilter(new FileDropFilter(window, std::move(open)));
}

void MainWindow::OpenDropped(const std::string& path)
{
    // File > Open with the dropped file as the dialog's answer, for this one command.
    Dialogs dropped = dialogs_;
    dropped.chooseOpenFile = [path] { return std::optional<std::string>(path); };
    std::swap(dialogs_, dropped);
    Run(&form::TForm1::Open1Click);
    std::swap(dialogs_, dropped);
}

}  // namespace app
