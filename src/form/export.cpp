// File > Save: the output record of every matching line into a new file.
#include <unistd.h>

#include "base/bytes.h"
#include "export/export.h"
#include "export/write_count.h"
#include "form/tform1.h"

namespace form {

void TForm1::AbandonExport()
{
    OutputStream.Clear();
    InputStream.Clear();
    NextPos = 0;
    LineNo = 0;
}

void TForm1::Save1Click()
{
    using exporting::WriteCountKind;
    OutputPath.clear();
    if (!RecordReady) {
        ui_.Prompt("書き込み準備が出来ていません。", "準備エラー", Buttons::Ok);
        AbandonExport();
        return;
    }
    const std::string countText = ui_.Text(Control::Memo8);
    const exporting::WriteCount count = exporting::ParseWriteCount(countText);
    if (count.kind == WriteCountKind::Empty) {
        ui_.Prompt("書き込み数がありません。", "書込み数", Buttons::Ok);
        return;
    }
    if (count.kind == WriteCountKind::Invalid) {
        ui_.Prompt("正しい書き込み数をいれてください。", "書込み数ＮＧ", Buttons::Ok);
        return;
    }
    std::optional<std::int64_t> limit;
    if (count.kind == WriteCountKind::All) {
        if (ui_.Prompt("すべてのデータを書き出します", "書き出し確認", Buttons::YesNo) != kIdYes)
            return;
    } else {
        try {
            limit = base::ToInt(count.digits);
        } catch (base::ConversionError& error) {
            error.SetWhere("抽出数");
            throw;
        }
        if (*limit < 1) {
            ui_.Prompt("正しい書き込み数をいれてください。", "書込み数ＮＧ", Buttons::Ok);
            return;
        }
    }

    const std::optional<std::string> path = ui_.ChooseSaveFile();
    if (!path)
        return;
    ui_.SetPathText(Control::SaveFil, *path);
    OutputPath = *path;
    // Opening the output empties it: never let that be the file being read.
    if (InputStream.IsOpen() && InputStream.HoldsSameFileAs(OutputPath)) {
        ui_.Prompt("読み込み中のFileには書き出せません。", "エラー", Buttons::Ok);
        return;
    }
    if (::access(OutputPath.c_str(), F_OK) == 0 &&
        ui_.Prompt("同じFile名が有ります、上書きしますか？", "上書き確認", Buttons::YesNo) !=
            kIdYes)
        return;
    if (ui_.Prompt("選択したfileで書き出します", "FILE選択", Buttons::YesNo) != kIdYes) {
        AbandonExport();
        ui_.SetText(Control::SaveFil, "");
        return;
    }
    // Closed whatever its state, so a failed earlier file cannot block the new one. The open
    // checks the file it opened against the input before it empties it: the path may have
    // become a link to the input while the prompts were showing.
    OutputStream.Close();
    const auto opened = OutputStream.Open(OutputPath, &InputStream);
    if (opened == document::OutputStream::OpenResult::SameAsInput) {
        AbandonExport();
        ui_.Prompt("読み込み中のFileには書き出せません。", "エラー", Buttons::Ok);
        return;
    }
    if (opened != document::OutputStream::OpenResult::Opened) {
        AbandonExport();
        ui_.Prompt("書き込みFileが作成できません。", "エラー", Buttons::Ok);
        return;
    }

    NextPos = 0;
    LineNo = 0;
    SeekTo(0);
    const std::string text = ui_.Text(Control::SeeEdit);
    exporting::ExportRun run;
    {
        const auto busy = ui_.Busy();
        ui_.SetText(Control::Memo2, "");
        LastRecord.clear();
        recordSlices_.reset();
        try {
            run = exporting::ExportMatchingLines(
                Reader, SearchCondition(), text, limit, Writer,
                [this]() -> const fields::Slices& { return RecordSlices(); }, OutputStream,
                ReportingTo(*busy));
        } catch (...) {
            OutputStream.Flush();  // the records written so far stay in the file
            throw;
        }
    }
    ui_.SetText(Control::Memo3, run.firstLineNo ? base::IntToStr(*run.firstLineNo) : "");
    ui_.SetText(Control::Memo4, base::IntToStr(LineNo));
    ui_.SetText(Control::Memo5, base::IntToStr(run.handled));
    OutputStream.Clear();
    InputStream.Clear();
    if (run.writeFailed)
        ui_.Prompt("書き込みエラーが発生しました。", "エラー", Buttons::Ok);
    else
        ui_.Prompt("File出力完了。", "書き出し", Buttons::Ok);
    NextPos = 0;
    LineNo = 0;
}

}  // namespace form
