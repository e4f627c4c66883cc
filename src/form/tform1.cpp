// The form's start and end, and the conversions that name the control a text came from.
#include "form/tform1.h"

#include <algorithm>

#include "base/bytes.h"

namespace form {

namespace {
constexpr int kGridRows = 13;
}

std::string JoinEditWhere(int field)
{
    return "No" + base::IntToStr(field) + " の結合順位";
}

const char* ControlName(Control control)
{
    // Indexed by the enum's value, so the order must follow Control exactly: Edit2 has the value 3
    // and is the fourth name here.
    static constexpr const char* kNames[] = {
        "OpenFil", "SeeEdit", "Edit1",  "Edit2",  "Edit3",  "Edit4",  "Edit5",   "Edit6",  "Edit7",
        "Edit8",   "Edit9",   "Edit10", "Edit11", "Edit12", "Edit13", "SaveFil", "Memo1",  "Memo2",
        "Memo3",   "Memo4",   "Memo5",  "Memo6",  "Memo7",  "Memo8",  "Memo9",   "Memo10", "Memo11",
    };
    return kNames[static_cast<int>(control)];
}

TForm1::TForm1(UiOperations& ui) : ui_(ui)
{
    // The callback holds this form's address, which stays right because the form can be neither
    // copied nor assigned.
    InputStream.onLongLine = [this](std::int64_t offset) { LongLine(offset); };
}

void TForm1::LongLine(std::int64_t offset)
{
    BusyScope* busy = running_;
    // Inside a scan the command's own scope is used. Otherwise one is opened at the first call and
    // kept for later calls about the same line, until ReadNextLine releases it.
    if (!busy) {
        if (!lineBusy_)
            lineBusy_ = ui_.Busy();
        busy = lineBusy_.get();
    }
    // A negative size becomes 0, which Progress takes as an unknown total.
    busy->Progress(offset, std::max<std::int64_t>(InputStream.Size(), 0));
}

void TForm1::Initialise()
{
    ui_.SetCell(0, 0,
                "\x95\xb6\x8e\x9a"
                "No");                      // 文字No
    ui_.SetCell(1, 0, "\x88\xca\x92\x75");  // 位置
    ui_.SetCell(2, 0, "\x92\xb7\x82\xb3");  // 長さ
    // Row 0 holds the headings, so a field's number is also its row, and CellToInt can be given
    // the field number unchanged.
    for (int row = 1; row < kGridRows; ++row)
        ui_.SetCell(0, row, "No" + base::IntToStr(row));
    ui_.SetText(Control::Edit1, "");
    for (int field = 1; field <= fields::kFieldCount; ++field)
        ui_.SetText(JoinEdit(field), "0");
    ui_.SetText(Control::SeeEdit, "");
    for (Control memo : {Control::Memo1, Control::Memo3, Control::Memo4, Control::Memo5,
                         Control::Memo6, Control::Memo7})
        ui_.SetText(memo, "");
    ui_.SetText(Control::Memo8, "+");
    for (Control memo : {Control::Memo9, Control::Memo10, Control::Memo11})
        ui_.SetText(memo, "");
}

void TForm1::Quiet1Click()
{
    InputStream.Close();
    OutputStream.Close();
    ui_.Close();
}

void TForm1::CloseFiles()
{
    OutputStream.Close();
    InputStream.Close();
}

std::int32_t TForm1::ToInt(Control control)
{
    const std::string text = ui_.Text(control);
    try {
        return base::ToInt(text);
    } catch (base::ConversionError& error) {
        // Undoes JoinEdit to get the field number back from the control. Edit5 has the value 6 and
        // Edit2 the value 3, so the field is 6 - 3 + 1 = 4, named as No4.
        const int c = static_cast<int>(control);
        const int first = static_cast<int>(Control::Edit2);
        if (c >= first && c < first + fields::kFieldCount)
            error.SetWhere(JoinEditWhere(c - first + 1));
        else if (control == Control::Memo9)
            error.SetWhere("検索文字の位置");
        else if (control == Control::Memo11)
            error.SetWhere("検索文字の長さ");
        else
            error.SetWhere(ControlName(control));
        // The error was caught by reference, so this passes on the same object with the place now
        // filled in.
        throw;
    }
}

std::int32_t TForm1::CellToInt(int col, int row)
{
    const std::string text = ui_.Cell(col, row);
    try {
        return base::ToInt(text);
    } catch (base::ConversionError& error) {
        // Column 1 is the position and column 2 the length; another column would be reported as a
        // length, so callers must keep to these two.
        error.SetWhere("No" + base::IntToStr(row) + (col == 1 ? " の位置" : " の長さ"));
        throw;
    }
}

}  // namespace form
