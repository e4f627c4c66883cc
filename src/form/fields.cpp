// The fields of the current line on screen, and the record of a line in the output file.
#include "fields/fields.h"
#include "base/bytes.h"
#include "form/tform1.h"

namespace form {

std::string_view TForm1::CutField(std::string_view line, int field)
{
    const std::int32_t position = CellToInt(1, field);
    const std::int32_t length = CellToInt(2, field);
    return base::Substring(line, position, length);
}

void TForm1::ExtractFields()
{
    if (ui_.Cell(2, 1).empty() || ui_.Cell(1, 1).empty()) {
        ui_.Prompt(PromptId::NoFields);
        return;
    }
    JoinOrder.fill(0);
    recordSlices_.reset();
    ui_.SetText(Control::Edit1, ui_.Text(Control::SeeEdit));
    const std::string_view line = CurrentLine();
    for (int f = 1; f <= fields::kFieldCount; ++f) {
        if (ui_.Cell(1, f).empty() || ui_.Cell(2, f).empty())
            break;
        ui_.AppendLine(Control::Memo2, CutField(line, f));
    }
    std::array<std::string, fields::kFieldCount> ranks;
    for (int field = 1; field <= fields::kFieldCount; ++field) {
        if (ui_.Text(JoinEdit(field)).empty())
            ui_.SetText(JoinEdit(field), "0");
        ranks[std::size_t(field - 1)] = ui_.Text(JoinEdit(field));
    }
    try {
        fields::BuildJoinOrder(ranks, JoinOrder);
    } catch (base::ConversionError& error) {
        // The first text that does not convert is the one that failed.
        for (int field = 1; field <= fields::kFieldCount; ++field)
            if (!base::IsInt(ranks[std::size_t(field - 1)])) {
                error.SetWhere(JoinEditWhere(field));
                break;
            }
        throw;
    }
    const std::string record =
        fields::DisplayRecord(JoinOrder, [&](int field) { return CutField(line, field); });
    RecordReady = !record.empty();
    ui_.SetText(Control::Memo10, record);
}

const fields::Slices& TForm1::RecordSlices()
{
    // The cells cannot change while an export runs, so they are converted once per run, at
    // its first record, which meets any conversion error as reading them per record would.
    if (!recordSlices_)
        recordSlices_ = fields::JoinedSlices(
            JoinOrder, [this](int col, int row) { return CellToInt(col, row); });
    return *recordSlices_;
}

void TForm1::WriteRecord()
{
    // On its own the step reads the cells afresh; the export's loop converts them once.
    recordSlices_.reset();
    Writer.Write(CurrentLine(), RecordSlices(), &OutputStream);
}

}  // namespace form
