#pragma once
// File > Save as CSV/TSV… (CSV/TSV で書き出し…): the dialog that asks how the rows are written, before the steps of
// File > Save. What it was last left with is its start the next time, for this run only.
#include <cstdint>
#include <optional>

#include <QDialog>
#include <QString>

#include "export/rows.h"

class QCheckBox;
class QRadioButton;

namespace app {

class RowsDialog : public QDialog {
    Q_OBJECT

public:
    // Starts with the choices of `start`.
    RowsDialog(QWidget* owner, const exporting::RowFormat& start);

    // The choices as they stand; a byte order mark and strict only with UTF-8, which is all
    // they mean. The names and the CP932 codes are left to the command.
    exporting::RowFormat Chosen() const;

    QRadioButton* Csv;
    QRadioButton* Tsv;
    QRadioButton* Utf8;
    QRadioButton* Cp932;
    QRadioButton* Lf;
    QRadioButton* CrLf;
    QCheckBox* Header;
    QCheckBox* Bom;
    QCheckBox* Strict;

private:
    void FollowEncoding();
};

// Qt's dialog; nothing when cancelled.
std::optional<exporting::RowFormat> AskRowFormat(QWidget* owner, const exporting::RowFormat& last);

// What the status line adds to the export's summary for `values` values written with U+FFFD in
// place of bytes that did not decode: nothing when there were none.
QString UndecodableNote(std::int64_t values);

}  // namespace app
