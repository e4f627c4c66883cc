// File > Save layout… and Open layout…: the texts a person types, kept in a file of their own
// and put back. Neither runs a command; the commands judge the texts when they run.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>

#include "app/drop.h"
#include "app/window.h"
#include "document/file_identity.h"
#include "text/file_url.h"
#include "text/layout.h"

namespace app {

namespace {

constexpr const char* kCaption = "レイアウト";
// File > Save's own prompt for the file being read.
constexpr const char* kBeingRead = "読み込み中のFileには書き出せません。";
constexpr const char* kBeingReadCaption = "エラー";

layout::Layout Typed(const MainWindow& window)
{
    layout::Layout typed;
    for (int f = 1; f <= layout::kFields; ++f) {
        const QTableWidgetItem* position = window.StringGrid->item(f, 1);
        const QTableWidgetItem* length = window.StringGrid->item(f, 2);
        layout::Field& field = typed.fields[std::size_t(f - 1)];
        field.position = position ? position->text() : QString();
        field.length = length ? length->text() : QString();
        typed.ranks[std::size_t(f - 1)] = window.JoinEdits[std::size_t(f - 1)]->text();
    }
    typed.searchText = window.SeeEdit->text();
    typed.searchPosition = window.Memo9->toPlainText();
    typed.searchLength = window.Memo11->toPlainText();
    typed.count = window.Memo8->toPlainText();
    typed.names = window.Names();
    return typed;
}

void Type(MainWindow& window, const layout::Layout& typed)
{
    // A cell being typed into follows: the view hands an item's new text to its open editor.
    QTableWidget* grid = window.StringGrid;
    for (int f = 1; f <= layout::kFields; ++f) {
        const layout::Field& field = typed.fields[std::size_t(f - 1)];
        for (const auto& [col, text] : {std::pair{1, &field.position}, {2, &field.length}}) {
            QTableWidgetItem* item = grid->item(f, col);
            if (!item) {
                item = new QTableWidgetItem();
                grid->setItem(f, col, item);
            }
            item->setText(*text);
        }
        window.JoinEdits[std::size_t(f - 1)]->setText(typed.ranks[std::size_t(f - 1)]);
    }
    window.SeeEdit->setText(typed.searchText);
    window.Memo9->setPlainText(typed.searchPosition);
    window.Memo11->setPlainText(typed.searchLength);
    window.Memo8->setPlainText(typed.count);
    window.SetNames(typed.names);
}

QString Shown(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

std::optional<std::string> ChooseLayoutFile(QWidget* owner, bool save, const QString& folder)
{
    //: レイアウトの保存
    const QString saveTitle = QCoreApplication::translate("kelvad", "Save layout");
    //: レイアウトを開く
    const QString openTitle = QCoreApplication::translate("kelvad", "Open layout");
    QFileDialog dialog(owner, save ? saveTitle : openTitle, folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    //: KELVAD のレイアウト (*.json)
    dialog.setNameFilters({QCoreApplication::translate("kelvad", "KELVAD layouts (*.json)"),
                           //: すべてのファイル (*)
                           QCoreApplication::translate("kelvad", "All files (*)")});
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("json"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    return LocalPath(dialog.selectedUrls().constFirst());
}

void MainWindow::BuildExtras()
{
    QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("FILE1"));
    file->addSeparator();
    //: レイアウトの保存(&L)…
    SaveLayout1 = file->addAction(tr("Save &layout…"));
    SaveLayout1->setObjectName("SaveLayout1");
    //: レイアウトを開く(&Y)…
    OpenLayout1 = file->addAction(tr("Open la&yout…"));
    OpenLayout1->setObjectName("OpenLayout1");
    connect(SaveLayout1, &QAction::triggered, this, [this] { SaveLayoutClick(); });
    connect(OpenLayout1, &QAction::triggered, this, [this] { OpenLayoutClick(); });
    AcceptFileDrops(this, [this](const std::string& path) { OpenDropped(path); });
}

void MainWindow::SaveLayoutClick()
{
    const layout::Layout typed = Typed(*this);
    if (const std::optional<layout::Problem> problem = layout::CheckTexts(typed)) {
        Prompt(
            (problem->japanese + QStringLiteral("\nレイアウトは保存していません。")).toStdString(),
            kCaption, Buttons::Ok);
        return;
    }
    const std::optional<std::string> path =
        dialogs_.chooseLayoutToSave ? dialogs_.chooseLayoutToSave() : std::nullopt;
    if (!path)
        return;
    // Writing a layout empties the file: never let that be the file being read, by any name.
    // Checked on the path, as File > Save does, and again on the file Store opened, before it
    // is emptied: the path may lead elsewhere by then. A false "same" only refuses the save.
    const document::InputStream& input = core_.Input().InputStream;
    if (input.IsOpen() && input.HoldsSameFileAs(*path)) {
        Prompt(kBeingRead, kBeingReadCaption, Buttons::Ok);
        return;
    }
    bool beingRead = false;
    const auto refuse = [&](const struct stat& opened) {
        if (!input.IsOpen())
            return false;
        const std::optional<struct stat> held = input.HeldFileStatus();
        beingRead = !held || document::SameFile(*held, opened);
        return beingRead;
    };
    if (const std::optional<layout::Problem> problem = layout::Store(*path, typed, refuse)) {
        if (beingRead)
            Prompt(kBeingRead, kBeingReadCaption, Buttons::Ok);
        else
            Prompt((problem->japanese + "\n" + Shown(*path)).toStdString(), kCaption, Buttons::Ok);
        return;
    }
    // A save that worked is otherwise silent: say where it went.
    //: レイアウトを保存しました: %1
    statusBar()->showMessage(tr("Layout saved: %1").arg(Shown(*path)));
}

void MainWindow::OpenLayoutClick()
{
    const std::optional<std::string> path =
        dialogs_.chooseLayoutToOpen ? dialogs_.chooseLayoutToOpen() : std::nullopt;
    if (!path)
        return;
    const std::variant<layout::Layout, layout::Problem> loaded = layout::Load(*path);
    if (const auto* problem = std::get_if<layout::Problem>(&loaded)) {
        Prompt((problem->japanese + QStringLiteral("\n何も変えていません。\n") + Shown(*path))
                   .toStdString(),
               kCaption, Buttons::Ok);
        return;
    }
    Type(*this, std::get<layout::Layout>(loaded));
}

}  // namespace app
