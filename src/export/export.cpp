// File > Save: the output record of every matching line into a new file.
#include <optional>
#include <unistd.h>

#include "app/busy_cursor.h"
#include "app/form.h"
#include "base/bytes.h"
#include "export/write_count.h"
#include "search/scan.h"

namespace {
using exporting::WriteCountKind;
}

void TForm1::AbandonExport()
{
    OutputStream.Clear();
    InputStream.Clear();
    NextPos = 0;
    LineNo = 0;
}

void TForm1::Save1Click()
{
    OutputPath.clear();
    if (!RecordReady) {
        Prompt("書き込み準備が出来ていません。", "準備エラー", Buttons::Ok);
        AbandonExport();
        return;
    }
    const std::string countText = Text(Memo8);
    const exporting::WriteCount count = exporting::ParseWriteCount(countText);
    if (count.kind == WriteCountKind::Empty) {
        Prompt("書き込み数がありません。", "書込み数", Buttons::Ok);
        return;
    }
    if (count.kind == WriteCountKind::Invalid) {
        Prompt("正しい書き込み数をいれてください。", "書込み数ＮＧ", Buttons::Ok);
        return;
    }
    std::optional<std::int64_t> limit;
    if (count.kind == WriteCountKind::All) {
        if (Prompt("すべてのデータを書き出します", "書き出し確認", Buttons::YesNo) != kIdYes)
            return;
    } else {
        limit = base::ToInt(count.digits);
        if (*limit < 1) {
            Prompt("正しい書き込み数をいれてください。", "書込み数ＮＧ", Buttons::Ok);
            return;
        }
    }

    const std::optional<std::string> path = ChooseSaveFile();
    if (!path)
        return;
    SetPathText(SaveFil, *path);
    OutputPath = *path;
    // Opening the output empties it: never let that be the file being read.
    if (InputStream.IsOpen() && InputStream.HoldsSameFileAs(OutputPath)) {
        Prompt("読み込み中のFileには書き出せません。", "エラー", Buttons::Ok);
        return;
    }
    if (::access(OutputPath.c_str(), F_OK) == 0 &&
        Prompt("同じFile名が有ります、上書きしますか？", "上書き確認", Buttons::YesNo) != kIdYes)
        return;
    if (Prompt("選択したfileで書き出します", "FILE選択", Buttons::YesNo) != kIdYes) {
        AbandonExport();
        SetText(SaveFil, "");
        return;
    }
    // Closed whatever its state, so a failed earlier file cannot block the new one.
    OutputStream.Close();
    OutputStream.Open(OutputPath);
    if (OutputStream.Failed()) {
        AbandonExport();
        Prompt("書き込みFileが作成できません。", "エラー", Buttons::Ok);
        return;
    }

    NextPos = 0;
    LineNo = 0;
    SeekTo(0);
    const std::string text = Text(SeeEdit);
    ExportRun run;
    {
        BusyCursor busy;
        SetText(Memo2, "");
        LastRecord.clear();
        try {
            run = ExportMatchingLines(text, limit);
        } catch (...) {
            OutputStream.Flush();  // the records written so far stay in the file
            throw;
        }
    }
    const bool written = OutputStream.Flush();
    SetText(Memo3, run.firstLineNo ? base::IntToStr(*run.firstLineNo) : "");
    SetText(Memo4, base::IntToStr(LineNo));
    SetText(Memo5, base::IntToStr(run.handled));
    OutputStream.Clear();
    InputStream.Clear();
    if (written)
        Prompt("File出力完了。", "書き出し", Buttons::Ok);
    else
        Prompt("書き込みエラーが発生しました。", "エラー", Buttons::Ok);
    NextPos = 0;
    LineNo = 0;
}

TForm1::ExportRun TForm1::ExportMatchingLines(const std::string& text,
                                              std::optional<std::int64_t> limit)
{
    ExportRun run;
    // Without a position an empty text matches every line, the final empty read included.
    const bool matchAll = !PositionalSearch && text.empty();
    while (!InputStream.AtEnd() && !InputStream.Failed()) {
        if (!matchAll)
            LineNo += search::SkipNonMatching(InputStream, SearchCondition(),
                                              text);
        ++LineNo;
        InputStream.ReadLine(LineBuffer.data());
        if (!matchAll && !MatchesSearch(CurrentLine(), text))
            continue;
        if (limit && run.handled >= *limit)
            break;
        if (!run.firstLineNo)
            run.firstLineNo = LineNo;
        WriteRecord();
        ++run.handled;
        if (OutputStream.Failed())
            break;
    }
    return run;
}
