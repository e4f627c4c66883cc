// The operations the commands use: control texts as CP932 bytes, prompts, file choice and the
// busy cursor. Nothing else in the commands touches Qt.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "app/busy_cursor.h"
#include "app/cp932.h"
#include "app/form.h"

namespace {

// A memo's lines are joined by CR LF, as a person typing a line break into it means.
std::string WithCrLf(std::string bytes)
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

QString WithoutCrLf(const std::string& bytes)
{
    QString text = cp932::Decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Number of lines appended since the memo's text was last set; tells an empty memo from one
// holding a single empty line.
constexpr const char* kLineCount = "kelvadLineCount";

} // namespace

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

std::string TForm1::Text(const QLineEdit* edit) const
{
    return cp932::Encode(edit->text());
}

std::string TForm1::Text(const QPlainTextEdit* memo) const
{
    return WithCrLf(cp932::Encode(memo->toPlainText()));
}

void TForm1::SetText(QLineEdit* edit, const std::string& bytes)
{
    edit->setText(cp932::Decode(bytes));
}

void TForm1::SetText(QPlainTextEdit* memo, const std::string& bytes)
{
    memo->setPlainText(WithoutCrLf(bytes));
    memo->setProperty(kLineCount, bytes.empty() ? 0 : 1);
}

void TForm1::SetPathText(QLineEdit* edit, const std::string& path)
{
    edit->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void TForm1::AppendLine(QPlainTextEdit* memo, const std::string& bytes)
{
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

std::string TForm1::Cell(int col, int row) const
{
    const QTableWidgetItem* item = StringGrid->item(row, col);
    return item ? cp932::Encode(item->text()) : std::string();
}

void TForm1::SetCell(int col, int row, const std::string& bytes)
{
    QTableWidgetItem* item = StringGrid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem();
        StringGrid->setItem(row, col, item);
    }
    item->setText(cp932::Decode(bytes));
}

int TForm1::Prompt(const std::string& text, const std::string& caption, Buttons buttons)
{
    return dialogs_.prompt(text, caption, buttons);
}

std::optional<std::string> TForm1::ChooseOpenFile()
{
    return dialogs_.chooseOpenFile();
}

std::optional<std::string> TForm1::ChooseSaveFile()
{
    return dialogs_.chooseSaveFile();
}

void TForm1::SetDialogs(Dialogs dialogs)
{
    dialogs_ = std::move(dialogs);
}

Dialogs TForm1::QtDialogs(QWidget* owner)
{
    Dialogs dialogs;
    dialogs.prompt = [owner](const std::string& text, const std::string& caption,
                             Buttons buttons) {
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
    auto choose = [owner](bool save) -> std::optional<std::string> {
        // The folders stand in for the system drive's root and its temp folder.
        QFileDialog dialog(owner, QString(), save ? QStringLiteral("/tmp") : QStringLiteral("/"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix("txt");
            dialog.setNameFilters({"Text files (*.txt)", "All files(*)"});
            // The export asks about an existing file itself, once.
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    };
    dialogs.chooseOpenFile = [choose] { return choose(false); };
    dialogs.chooseSaveFile = [choose] { return choose(true); };
    return dialogs;
}
