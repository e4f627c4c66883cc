// The fields of the current line on screen, and the record of a line in the output file.
#include "app/form.h"
#include "base/bytes.h"
#include "fields/fields.h"

std::string_view TForm1::CutField(std::string_view line, int field) const
{
    const std::int32_t position = base::ToInt(Cell(1, field));
    const std::int32_t length = base::ToInt(Cell(2, field));
    return base::Substring(line, position, length);
}

void TForm1::ExtractFields()
{
    if (Cell(2, 1).empty() || Cell(1, 1).empty()) {
        Prompt("抽出条件が有りません。", "抽出条件", Buttons::Ok);
        return;
    }
    JoinOrder.fill(0);
    RecordSlices.reset();
    SetText(Edit1, Text(SeeEdit));
    const std::string_view line = CurrentLine();
    for (int f = 1; f <= fields::kFieldCount; ++f) {
        if (Cell(1, f).empty() || Cell(2, f).empty())
            break;
        AppendLine(Memo2, std::string(CutField(line, f)));
    }
    std::array<std::string, fields::kFieldCount> ranks;
    for (int k = 0; k < fields::kFieldCount; ++k) {
        QLineEdit* edit = JoinEdits[std::size_t(k)];
        if (Text(edit).empty())
            SetText(edit, "0");
        ranks[std::size_t(k)] = Text(edit);
    }
    fields::BuildJoinOrder(ranks, JoinOrder);
    const std::string record =
        fields::DisplayRecord(JoinOrder, [&](int field) { return CutField(line, field); });
    RecordReady = !record.empty();
    SetText(Memo10, record);
}

void TForm1::WriteRecord()
{
    // The cells are converted once and kept until the grid or the join order changes; the
    // first record meets any conversion error, as reading them for every record would.
    if (!RecordSlices) {
        std::vector<Slice> slices;
        fields::ForEachJoined(JoinOrder, [&](int field) {
            const std::int32_t position = base::ToInt(Cell(1, field));
            slices.push_back({position, base::ToInt(Cell(2, field))});
        });
        RecordSlices = std::move(slices);
    }
    const std::string_view line = CurrentLine();
    Record.clear();
    for (const Slice& slice : *RecordSlices)
        Record.append(base::Substring(line, slice.position, slice.length));
    if (Record.empty() || Record == LastRecord)
        return;
    LastRecord = Record;
    OutputStream.Write(Record);
    OutputStream.Write("\n");
}
