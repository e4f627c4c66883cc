/*
 * Turns a typed line number or percentage into a move within the open file, and keeps a running
 * line count in the status bar. GoToLineClick gets the text, ParseGoTo classifies it, and a
 * percentage passes through ByteAtPercent and the core's line index, so both forms end in the same
 * core_.GoToLine call. Separately, a timer set up in BuildLineIndexExtras drives FollowLineIndex,
 * which starts the index and shows its state. Both paths work on core_, so the timer's path stands
 * aside while a command runs.
 */
#include "app/go_to_line_dialog.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "app/busy.h"
#include "app/window.h"

namespace app {

QMenu* ViewMenu(QMenuBar& bar)
{
    if (auto* view = bar.findChild<QMenu*>(QStringLiteral("View1")))
        return view;
    //: 表示(&V)
    QMenu* view = bar.addMenu(QCoreApplication::translate("kelvad", "&View"));
    // The lookup above finds the menu by this name; without it each call would add another View
    // menu.
    view->setObjectName("View1");
    return view;
}

GoToAnswer ParseGoTo(const QString& typed)
{
    // NFKC comes first so that the tests below need only ASCII: "１，２３４" becomes "1,234", then
    // "1234".
    QString text = typed.normalized(QString::NormalizationForm_KC).trimmed();
    text.remove(QChar(','));
    GoToAnswer answer;
    if (text.endsWith(QChar('%'))) {
        text.chop(1);
        // Trimmed again so that "50 %" reads as 50.
        text = text.trimmed();
        bool ok = false;
        const double percent = text.toDouble(&ok);
        // toDouble takes "inf", "1e2" and signs; a share is plain digits with one point.
        bool plain = !text.isEmpty() && text.count(QChar('.')) <= 1;
        for (const QChar c : text)
            plain = plain && (c.isDigit() || c == QChar('.'));
        // Both checks are needed: "1e2" converts but is not plain, while a lone "." is plain but
        // does not convert. "150%" fails the range and stays NotANumber.
        if (ok && plain && percent >= 0 && percent <= 100) {
            answer.kind = GoToAnswer::Kind::Percent;
            answer.percent = percent;
        }
        return answer;
    }
    if (text.isEmpty())
        return answer;
    std::int64_t line = 0;
    for (const QChar c : text) {
        if (c < QChar('0') || c > QChar('9'))
            return answer;
        const int digit = c.unicode() - '0';
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // 7 still fits and gives exactly kMax, while an 8 gives kMax by saturation; further digits
        // leave it there.
        line = line > (kMax - digit) / 10 ? kMax : line * 10 + digit;
    }
    answer.kind = GoToAnswer::Kind::Line;
    answer.line = line;
    return answer;
}

std::int64_t ByteAtPercent(double percent, std::int64_t size)
{
    if (size <= 0)
        return -1;
    const auto at = static_cast<std::int64_t>(std::floor(percent / 100.0 * double(size)));
    // 100% of 5 bytes gives 5, one past the end, and is pulled back to 4, the last byte; 50% gives
    // 2.
    return std::clamp<std::int64_t>(at, 0, size - 1);
}

QString NoFilePrompt()
{
    return QStringLiteral("ファイルが開かれていません。");
}

QString NoSuchLinePrompt(std::int64_t lines)
{
    if (lines <= 0)
        return QStringLiteral("このファイルには行がありません。");
    return QStringLiteral("1 から %1 までの行番号を入れてください。").arg(Grouped(lines));
}

QString LineCount(std::int64_t lines)
{
    //: %1 行
    return QCoreApplication::translate("kelvad", "Lines: %1").arg(Grouped(lines));
}

QString LinesCounting(std::int64_t percent, std::int64_t lines)
{
    //: 行を数えています %1%（%2 行）
    return QCoreApplication::translate("kelvad", "Counting lines: %1% (%2 so far)")
        .arg(LocaleNumber(percent), Grouped(lines));
}

QString LineCountFault()
{
    //: 行数: 読み込みエラー
    return QCoreApplication::translate("kelvad", "Lines: read error");
}

// Accepting an empty field returns an empty string, not nullopt, so the caller can tell it from
// cancelling.
std::optional<std::string> AskLineNumber(QWidget* owner)
{
    //: 行へ移動
    const QString title = QCoreApplication::translate("kelvad", "Go to line");
    //: 行番号、またはファイルの中の位置（50% など）:
    const QString label =
        QCoreApplication::translate("kelvad", "Line number, or a place in the file (such as 50%):");
    QInputDialog dialog(owner);
    dialog.setObjectName("GoToLineDialog");
    TakeOwnersFont(dialog, owner);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

void MainWindow::BuildLineIndexExtras()
{
    //: 行へ移動…
    GoToLine1 = ViewMenu(*menuBar())->addAction(tr("Go to line…"));
    GoToLine1->setObjectName("GoToLine1");
    GoToLine1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(GoToLine1, &QAction::triggered, this, [this] { Run([this] { GoToLineClick(); }); });

    IndexStatus = new QLabel(statusBar());
    IndexStatus->setObjectName("IndexStatus");
    // CaretStatus must already exist here, as its font is copied.
    IndexStatus->setFont(CaretStatus->font());
    statusBar()->addPermanentWidget(IndexStatus);
    auto* poll = new QTimer(this);
    poll->setObjectName("IndexPoll");
    connect(poll, &QTimer::timeout, this, [this] { FollowLineIndex(); });
    poll->start(250);
}

void MainWindow::FollowLineIndex()
{
    // Inside a command (a prompt's own loop, a busy scope's paint) the core's state is its own.
    if (commandDepth_ > 0 || busy_->Running())
        return;
    // StartLineIndex is reached only with a file held, and on each tick that gets this far.
    const bool held = !core_.InputName().empty() && core_.Input().InputStream.IsOpen();
    // Started for a file just opened, and again for one that has changed since.
    if (!held || !core_.StartLineIndex()) {
        IndexStatus->clear();
        return;
    }
    const std::optional<indexing::LineIndex::State> state = core_.LineIndexState();
    if (!state) {
        IndexStatus->clear();
    } else if (state->fault) {
        IndexStatus->setText(LineCountFault());
    } else if (state->done) {
        IndexStatus->setText(LineCount(state->lines));
    } else {
        // Guards against dividing by zero; the division rounds down, so 999 of 1000 bytes shows
        // 99%.
        const std::int64_t percent = state->size > 0 ? 100 * state->read / state->size : 0;
        IndexStatus->setText(LinesCounting(percent, state->lines));
    }
}

void MainWindow::GoToLineClick()
{
    using GoTo = form::TForm1::GoTo;
    auto refuse = [this](const QString& text) {
        Prompt(text.toStdString(), kGoToCaption, Buttons::Ok);
    };
    if (core_.InputName().empty() || !core_.Input().InputStream.IsOpen()) {
        refuse(NoFilePrompt());
        return;
    }
    // With no askLine set, the command ends as if cancelled.
    const std::optional<std::string> typed = dialogs_.askLine ? dialogs_.askLine() : std::nullopt;
    if (!typed)
        return;
    const GoToAnswer answer = ParseGoTo(QString::fromStdString(*typed));
    std::int64_t line = 0;  // 0: none, and the count is what the prompt needs
    if (answer.kind == GoToAnswer::Kind::Line) {
        line = answer.line;
    } else if (answer.kind == GoToAnswer::Kind::Percent) {
        if (!core_.StartLineIndex()) {
            Prompt(form::PromptId::ReadError);
            return;
        }
        // The state is dereferenced unchecked, relying on StartLineIndex having just succeeded.
        const std::int64_t at = ByteAtPercent(answer.percent, core_.LineIndexState()->size);
        // An empty file gives -1 and leaves line at 0, so GoToLine decides the answer.
        if (at >= 0) {
            line = core_.LineHoldingByte(at);
            if (line < 0) {
                Prompt(form::PromptId::ReadError);
                return;
            }
        }
    }
    const form::TForm1::GoToResult result = core_.GoToLine(line);
    if (result.outcome == GoTo::NoSuchLine)
        refuse(NoSuchLinePrompt(result.lines));
    else if (result.outcome == GoTo::NoFile)
        refuse(NoFilePrompt());
}

}  // namespace app
