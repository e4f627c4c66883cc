/*
 * Asks how the rows are to be written and starts the export with the answer. The dialog is filled
 * from one RowFormat and read back into a fresh one, which SaveRowsClick keeps as the next start.
 * Inside Run, a copy of it gets the field names and the CP932 codes and goes to the core, while
 * the busy display gets a callback that builds the closing summary.
 */
#include "app/rows_dialog.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/busy.h"
#include "app/translation.h"
#include "app/window.h"
#include "text/cp932.h"

namespace app {

namespace {

// Two choices side by side, one of them on; each pair is its own group.
QWidget* Pair(QWidget* owner, QRadioButton*& first, const char* firstName, const QString& firstText,
              QRadioButton*& second, const char* secondName, const QString& secondText,
              bool firstOn)
{
    // Layout, buttons and group are all children of the row and go away with it, so the pointers
    // handed back through `first` and `second` last just as long.
    auto* row = new QWidget(owner);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    first = new QRadioButton(firstText, row);
    first->setObjectName(firstName);
    second = new QRadioButton(secondText, row);
    second->setObjectName(secondName);
    // A button group is exclusive by default: checking one button unchecks the other, so callers
    // need to test only one of the two.
    auto* group = new QButtonGroup(row);
    group->addButton(first);
    group->addButton(second);
    (firstOn ? first : second)->setChecked(true);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch();
    return row;
}

// `name` is the fixed object name for lookups; `text` is the translated label and changes with the
// language.
QCheckBox* Box(QWidget* owner, const char* name, const QString& text, bool on)
{
    auto* box = new QCheckBox(text, owner);
    box->setObjectName(name);
    box->setChecked(on);
    return box;
}

}  // namespace

RowsDialog::RowsDialog(QWidget* owner, const exporting::RowFormat& start) : QDialog(owner)
{
    using Separator = exporting::RowFormat::Separator;
    setObjectName("RowsDialog");
    TakeOwnersFont(*this, owner);
    //: CSV/TSV で書き出し
    setWindowTitle(tr("Save as CSV/TSV"));
    auto* form = new QFormLayout;
    //: CSV（カンマ区切り）
    const QString csv = tr("CSV (comma-separated)");
    //: TSV（タブ区切り）
    const QString tsv = tr("TSV (tab-separated)");
    //: 形式:
    form->addRow(tr("Format:"),
                 Pair(this, Csv, "Csv", csv, Tsv, "Tsv", tsv, start.separator == Separator::Comma));
    //: CP932（そのままのバイト）
    const QString asTheyAre = tr("CP932 (the bytes as they are)");
    //: 文字コード:
    form->addRow(tr("Encoding:"), Pair(this, Utf8, "Utf8", QStringLiteral("UTF-8"), Cp932, "Cp932",
                                       asTheyAre, start.utf8));
    //: 改行:
    form->addRow(tr("Line ends:"), Pair(this, Lf, "Lf", QStringLiteral("LF"), CrLf, "CrLf",
                                        QStringLiteral("CR LF"), !start.crlf));
    //: 先頭に見出しの行（No1 … 結合順）
    Header = Box(this, "Header", tr("A heading row first (No1 … in join order)"), start.header);
    //: UTF-8 の BOM を付ける
    Bom = Box(this, "Bom", tr("Begin with a UTF-8 byte order mark"), start.bom);
    //: CP932 として読めない値があれば書き出しを中止する
    Strict = Box(this, "Strict", tr("Stop the export at a value that is not CP932"), start.strict);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    for (QWidget* widget : {static_cast<QWidget*>(Header), static_cast<QWidget*>(Bom),
                            static_cast<QWidget*>(Strict), static_cast<QWidget*>(buttons)})
        layout->addWidget(widget);
    // Watching one button is enough: choosing Cp932 unchecks Utf8, which emits toggled as well.
    connect(Utf8, &QRadioButton::toggled, this, [this] { FollowEncoding(); });
    // The choices were set before the signal was connected, so the first state has to be applied
    // by hand.
    FollowEncoding();
}

void RowsDialog::FollowEncoding()
{
    // The bytes as they are can neither be checked nor marked as UTF-8.
    Bom->setEnabled(Utf8->isChecked());
    // Disabling a box leaves its tick in place, so going to CP932 and back brings the earlier
    // choice back. Chosen therefore can't go by the tick alone.
    Strict->setEnabled(Utf8->isChecked());
}

exporting::RowFormat RowsDialog::Chosen() const
{
    exporting::RowFormat format;
    format.separator = Tsv->isChecked() ? exporting::RowFormat::Separator::Tab
                                        : exporting::RowFormat::Separator::Comma;
    format.utf8 = Utf8->isChecked();
    format.crlf = CrLf->isChecked();
    format.header = Header->isChecked();
    // With Bom ticked and then Cp932 chosen, the box is grey but still checked; the `&&` makes bom
    // false here. A dialog started from this result shows the box unticked.
    format.bom = format.utf8 && Bom->isChecked();
    format.strict = format.utf8 && Strict->isChecked();
    return format;
}

// Blocks in the dialog's own event loop until it closes. The dialog lives on the stack, so the
// choices are copied out before it is destroyed.
std::optional<exporting::RowFormat> AskRowFormat(QWidget* owner, const exporting::RowFormat& last)
{
    RowsDialog dialog(owner, last);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Chosen();
}

// The text opens with a semicolon because it is appended directly to the export's summary. A free
// function has no tr(), so the translation context is given by name.
QString UndecodableNote(std::int64_t values)
{
    if (values <= 0)
        return QString();
    //: 、CP932 でないバイトを含む値 %1 個を U+FFFD にして書き出しました
    return QCoreApplication::translate(
               "kelvad", "; %1 value(s) held bytes that are not CP932, written as U+FFFD")
        .arg(LocaleNumber(values));
}

// Needs the menu bar to hold the menu named FILE1, and Save1 to be set, before it is called.
void MainWindow::BuildRowsExtras()
{
    QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("FILE1"));
    //: CSV/TSV で書き出し…
    SaveRows1 = new QAction(tr("Save as CSV/TSV…"), file);
    SaveRows1->setObjectName("SaveRows1");
    const QList<QAction*> items = file->actions();
    const qsizetype save = items.indexOf(Save1);
    // insertAction puts the entry before the action given, and at the end for a null one. With
    // five items and Save1 at index 2 it goes before items[3]; with Save1 at index 4 there is no
    // next item, so it is appended.
    file->insertAction(save + 1 < items.size() ? items[save + 1] : nullptr, SaveRows1);
    connect(SaveRows1, &QAction::triggered, this, [this] { SaveRowsClick(); });
}

void MainWindow::SaveRowsClick()
{
    // Asked before any step of File > Save, outside the command: a cancel leaves everything,
    // the status line included, as it was.
    const std::optional<exporting::RowFormat> chosen =
        dialogs_.askRows ? dialogs_.askRows(rowFormat_) : std::nullopt;
    // An unset askRows ends up here too, just like a cancel.
    if (!chosen)
        return;
    // Kept before the command runs, so the choice is remembered however the export ends.
    rowFormat_ = *chosen;
    Run([this] {
        // The counts are read from the core's output when the callback is called, not now. An
        // output that was not opened gives an empty summary.
        busy_->CommandStarting([this](double seconds) {
            const document::OutputStream& output = core_.Output();
            if (!output.Opened())
                return QString();
            return ExportSummary(output.RecordsWritten(), output.BytesWritten(), SaveFil->text(),
                                 seconds) +
                   UndecodableNote(core_.Undecodable());
        });
        // Worked on as a copy because it is moved away below; rowFormat_ stays free of names and
        // code tables, which are gathered anew for each export.
        exporting::RowFormat format = rowFormat_;
        // The names go over as CP932 bytes, not as QString text.
        for (const QString& name : fieldNames_)
            format.fieldNames.push_back(cp932::Encode(name));
        format.singleCodes = cp932::SingleCodes();
        format.pairCodes = cp932::PairCodes();
        core_.SaveRowsClick(std::move(format));
    });
}

}  // namespace app
