// File > Open, NEXT, TOP, BACK and the shared steps that move the reader.
#include <cstring>

#include "app/form.h"
#include "base/bytes.h"
#include "document/back.h"

void TForm1::SeekTo(std::int64_t offset)
{
    InputStream.Seek(offset);
}

void TForm1::ReadNextLine()
{
    LineStart = NextPos;
    InputStream.ReadLine(LineBuffer.data());
    NextPos = InputStream.Tell();
    LineBytes = NextPos - LineStart;
}

std::string_view TForm1::CurrentLine() const
{
    return {LineBuffer.data(), std::strlen(LineBuffer.data())};
}

void TForm1::ShowCurrentLine()
{
    const std::string_view line = CurrentLine();
    SetText(Memo1, std::string(line));
    SetText(Memo6, base::IntToStr(LineNo));
    LineLen = static_cast<std::int64_t>(line.size());
    SetText(Memo7, base::IntToStr(LineLen));
    SetText(Memo2, "");
    ExtractFields();
}

void TForm1::Open1Click()
{
    NextPos = 0;
    InputPath.clear();
    const std::optional<std::string> path = ChooseOpenFile();
    if (!path)
        return;
    SetPathText(OpenFil, *path);
    InputPath = *path;
    if (Prompt("選択したfileを読込みます", "FILE選択", Buttons::YesNo) != kIdYes) {
        SetText(OpenFil, "");
        return;
    }
    // Closed whatever its state: a stream left failed by reading past the end must not make
    // the next file unreadable.
    InputStream.Close();
    InputStream.Open(InputPath);
    if (InputStream.Failed()) {
        InputStream.Clear();
        Prompt("読み込みエラーが発生しました", "エラー", Buttons::Ok);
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
        InputStream.ReadLine(LineBuffer.data());
        NextPos = InputStream.Tell();
        --LineNo;
    }
    ReadNextLine();
    ShowCurrentLine();
}
