// The operations the commands use: control texts as CP932 bytes, prompts, file choice and the
// busy cursor. Nothing else in the commands touches Qt.

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "app/busy.h"
#include "app/byte_view.h"
#include "app/go_to_line_dialog.h"
#include "app/rows_dialog.h"
#include "app/window.h"
#include "text/cp932.h"
#include "text/file_url.h"

namespace {

// A memo's lines are joined by CR LF, as a person typing a line break into it means.
std::string WithCrLf(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

QString WithoutCrLf(std::string_view bytes)
{
    QString text = cp932::Decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Number of lines appended since the memo's text was last set; tells an empty memo from one
// holding a single empty line.
constexpr const char* kLineCount = "kelvadLineCount";

}  // namespace

namespace app {

using form::Control;

QLineEdit* MainWindow::Edit(Control control) const
{
    switch (control) {
    case Control::OpenFil: return OpenFil;
    case Control::SeeEdit: return SeeEdit;
    case Control::Edit1: return Edit1;
    case Control::SaveFil: return SaveFil;
    default: break;
    }
    const int k = static_cast<int>(control) - static_cast<int>(Control::Edit2);
    if (k >= 0 && k < int(JoinEdits.size()))
        return JoinEdits[std::size_t(k)];
    return nullptr;
}

QPlainTextEdit* MainWindow::Memo(Control control) const
{
    const std::array<QPlainTextEdit*, 11> memos = {Memo1, Memo2, Memo3, Memo4,  Memo5, Memo6,
                                                   Memo7, Memo8, Memo9, Memo10, Memo11};
    const int k = static_cast<int>(control) - static_cast<int>(Control::Memo1);
    return k >= 0 && k < int(memos.size()) ? memos[std::size_t(k)] : nullptr;
}

std::string MainWindow::Text(Control control)
{
    if (QLineEdit* edit = Edit(control))
        return cp932::Encode(edit->text());
    return WithCrLf(cp932::Encode(Memo(control)->toPlainText()));
}

void MainWindow::SetText(Control control, std::string_view bytes)
{
    if (QLineEdit* edit = Edit(control)) {
        edit->setText(cp932::Decode(bytes));
        return;
    }
    QPlainTextEdit* memo = Memo(control);
    if (control == Control::Memo1)
        Bytes->Show(bytes, ShownLineNotes(bytes));
    else
        memo->setPlainText(WithoutCrLf(bytes));
    memo->setProperty(kLineCount, bytes.empty() ? 0 : 1);
}

LineNotes MainWindow::ShownLineNotes(std::string_view bytes) const
{
    const document::LineReader& reader = core_.Input();
    if (!reader.InputStream.IsOpen() || bytes != reader.Line())
        return {};
    // Where the stream really read the line: LineStart and LineBytes may count from a NextPos
    // reset since. The line end is read through the held file, which may have been renamed
    // or replaced at its path since it was opened.
    const std::int64_t lineBytes = std::max<std::int64_t>(reader.ReadTo - reader.ReadFrom, 0);
    char end[2] = {};
    std::size_t endSize = 0;
    if (lineBytes > std::int64_t(bytes.size())) {
        const std::int64_t n = std::min<std::int64_t>(lineBytes, 2);
        const std::int64_t got = reader.InputStream.ReadAt(reader.ReadTo - n, end, std::size_t(n));
        endSize = got > 0 ? std::size_t(got) : 0;
    }
    return NotesFor(bytes, lineBytes, std::string_view(end, endSize));
}

void MainWindow::SetPathText(Control control, const std::string& path)
{
    Edit(control)->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void MainWindow::AppendLine(Control control, std::string_view bytes)
{
    QPlainTextEdit* memo = Memo(control);
    const int lines = memo->property(kLineCount).toInt();
    if (lines == 0)
        memo->setPlainText(WithoutCrLf(bytes));
    else if (memo->document()->isEmpty())
        // One empty line so far; appending to an empty memo would not start a new line.
        memo->setPlainText(QStringLiteral("\n") + WithoutCrLf(bytes));
    else
        memo->appendPlainText(WithoutCrLf(bytes));
    memo->setProperty(kLineCount, lines + 1);
}

std::string MainWindow::Cell(int col, int row)
{
    const QTableWidgetItem* item = StringGrid->item(row, col);
    return item ? cp932::Encode(item->text()) : std::string();
}

void MainWindow::SetCell(int col, int row, std::string_view bytes)
{
    QTableWidgetItem* item = StringGrid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        StringGrid->setItem(row, col, item);
    }
    item->setText(cp932::Decode(bytes));
}

int MainWindow::Prompt(form::PromptId id)
{
    const form::PromptText& prompt = form::PromptOf(id);
    return Prompt(prompt.text, prompt.caption, prompt.buttons);
}

int MainWindow::Prompt(std::string_view text, std::string_view caption, Buttons buttons)
{
    return dialogs_.prompt(std::string(text), std::string(caption), buttons);
}

std::optional<std::string> MainWindow::ChooseOpenFile()
{
    return dialogs_.chooseOpenFile();
}

std::optional<std::string> MainWindow::ChooseSaveFile()
{
    return dialogs_.chooseSaveFile();
}

std::unique_ptr<form::BusyScope> MainWindow::Busy()
{
    return busy_->Open();
}

void MainWindow::StartCommand(void (form::TForm1::*command)())
{
    BusyState::Summary summary;
    if (command == &form::TForm1::Save1Click)
        summary = [this](double seconds) {
            // Nothing to tell when no output could be opened.
            const document::OutputStream& output = core_.Output();
            if (!output.Opened())
                return QString();
            return ExportSummary(output.RecordsWritten(), output.BytesWritten(), SaveFil->text(),
                                 seconds);
        };
    busy_->CommandStarting(std::move(summary));
}

void MainWindow::EndCommand()
{
    switch (busy_->TakeHeldClose()) {
    case BusyState::HeldClose::None: break;
    case BusyState::HeldClose::CloseBox: close(); break;
    case BusyState::HeldClose::Quiet: Run(&form::TForm1::Quiet1Click); break;
    }
}

void MainWindow::SetDialogs(Dialogs dialogs)
{
    dialogs_ = std::move(dialogs);
}

void TakeOwnersFont(QWidget& dialog, const QWidget* owner)
{
    if (owner)
        dialog.setFont(owner->window()->font());
}

void ConfigureSaveDialog(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("txt");
    // The text after the last parenthesis is the pattern, which the details option hides: the
    // second entry reads "All files(*.*)" and matches names without a dot too.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({"Text files (*.txt) (*.txt)", "All files(*.*) (*)"});
    // The export asks about an existing file itself, once.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
}

Dialogs MainWindow::QtDialogs(QWidget* owner, std::function<std::string()> inputPath)
{
    Dialogs dialogs;
    dialogs.prompt = [owner](const std::string& text, const std::string& caption, Buttons buttons) {
        QMessageBox box(owner);
        box.setWindowTitle(QString::fromStdString(caption));
        box.setText(QString::fromStdString(text));
        if (buttons == Buttons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return kIdOk;
    };
    // Where each dialog was left, for this run only.
    struct Folders {
        QString open, save;
        QString layout;  // where the last layout was opened or saved
    };
    auto folders = std::make_shared<Folders>();
    auto choose = [owner, folders, inputPath](bool save) -> std::optional<std::string> {
        QString& last = save ? folders->save : folders->open;
        QString start = last;
        if (start.isEmpty() && save && inputPath) {
            const std::string input = inputPath();
            if (!input.empty())
                start = QFileInfo(QFile::decodeName(QByteArray::fromStdString(input))).path();
        }
        if (start.isEmpty() || !QDir(start).exists())
            start = QDir::homePath();
        QFileDialog dialog(owner, QString(), start);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (save) {
            ConfigureSaveDialog(dialog);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        const bool accepted = dialog.exec() == QDialog::Accepted;
        last = dialog.directory().absolutePath();
        if (!accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        const QUrl chosen = dialog.selectedUrls().constFirst();
        last = QFileInfo(chosen.toLocalFile()).absolutePath();
        // By the URL's bytes, which keep a name that is not UTF-8 wherever the dialog can.
        return LocalPath(chosen);
    };
    dialogs.chooseOpenFile = [choose] { return choose(false); };
    dialogs.chooseSaveFile = [choose] { return choose(true); };
    auto chooseLayout = [owner, folders, inputPath](bool save) -> std::optional<std::string> {
        QString start = folders->layout;
        if (start.isEmpty() && inputPath) {
            const std::string input = inputPath();
            if (!input.empty())
                start = QFileInfo(QFile::decodeName(QByteArray::fromStdString(input))).path();
        }
        if (start.isEmpty() || !QDir(start).exists())
            start = QDir::homePath();
        std::optional<std::string> chosen = ChooseLayoutFile(owner, save, start);
        if (chosen)
            folders->layout =
                QFileInfo(QFile::decodeName(QByteArray::fromStdString(*chosen))).absolutePath();
        return chosen;
    };
    dialogs.chooseLayoutToSave = [chooseLayout] { return chooseLayout(true); };
    dialogs.chooseLayoutToOpen = [chooseLayout] { return chooseLayout(false); };
    dialogs.askLine = [owner] { return AskLineNumber(owner); };
    dialogs.askRows = [owner](const exporting::RowFormat& last) {
        return AskRowFormat(owner, last);
    };
    dialogs.askProposal = [owner](const indexing::Proposal& proposal, int freeRows) {
        return AskProposal(owner, proposal, freeRows);
    };
    dialogs.askNames = [owner](const FieldNames& names, int focus) {
        return AskNames(owner, names, focus);
    };
    return dialogs;
}

}  // namespace app
