// File > Open, NEXT, TOP, BACK and the refresh after a line was read.
#include "base/bytes.h"
#include "document/back.h"
#include "form/tform1.h"

namespace form {

void TForm1::ShowCurrentLine()
{
    const std::string_view line = CurrentLine();
    ui_.SetText(Control::Memo1, line);
    ui_.SetText(Control::Memo6, base::IntToStr(LineNo));
    LineLen = static_cast<std::int64_t>(line.size());
    ui_.SetText(Control::Memo7, base::IntToStr(LineLen));
    ui_.SetText(Control::Memo2, "");
    ExtractFields();
}

void TForm1::Open1Click()
{
    NextPos = 0;
    InputPath.clear();
    const std::optional<std::string> path = ui_.ChooseOpenFile();
    if (!path)
        return;
    ui_.SetPathText(Control::OpenFil, *path);
    InputPath = *path;
    if (ui_.Prompt(PromptId::OpenConfirm) != kIdYes) {
        ui_.SetText(Control::OpenFil, "");
        return;
    }
    // Closed whatever its state: a stream left failed by reading past the end must not make
    // the next file unreadable.
    InputStream.Close();
    InputStream.Open(InputPath);
    if (InputStream.Failed()) {
        InputStream.Clear();
        ui_.Prompt(PromptId::ReadError);
        return;
    }
    SeekTo(NextPos);
    ReadNextLine();
    LineNo = 1;
    ShowCurrentLine();
}

void TForm1::Button1Click()
{
    ReadNextLine();
    ++LineNo;
    ShowCurrentLine();
}

void TForm1::Button2Click()
{
    NextPos = 0;
    SeekTo(0);
    ReadNextLine();
    LineNo = 1;
    ShowCurrentLine();
}

void TForm1::Button3Click()
{
    const std::int64_t target = document::BackTarget(LineStart, LineBytes);
    if (target < 1) {
        NextPos = 0;
        LineNo = 1;
        SeekTo(0);
    } else {
        NextPos = target;
        SeekTo(target);
        // Consumes the rest of the line the target falls in.
        Reader.ReadLine();
        NextPos = InputStream.Tell();
        --LineNo;
    }
    ReadNextLine();
    ShowCurrentLine();
}

}  // namespace form
