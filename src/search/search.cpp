// SEARCH, SNext and the scan they share.
#include "app/busy_cursor.h"
#include "app/form.h"
#include "base/bytes.h"
#include "search/condition.h"
#include "search/scan.h"

search::Condition TForm1::SearchCondition() const
{
    return {PositionalSearch, SearchPos, SearchLen};
}

bool TForm1::MatchesSearch(std::string_view line, std::string_view text) const
{
    return search::Matches(SearchCondition(), line, text);
}

bool TForm1::FindNextMatch(const std::string& text)
{
    for (;;) {
        if (InputStream.AtEnd() || InputStream.Failed())
            return false;
        // Lines that cannot match are passed over in the reader's buffer; the rest are read
        // one by one, so the line stopped on and every member end as a plain loop leaves them.
        if (const std::int64_t skipped = search::SkipNonMatching(
                InputStream, SearchCondition(), text)) {
            LineNo += skipped;
            NextPos = InputStream.Tell();
        }
        ReadNextLine();
        ++LineNo;
        if (InputStream.AtEnd() && InputStream.Failed())
            return false;
        if (MatchesSearch(CurrentLine(), text))
            return true;
    }
}

void TForm1::RestartInput()
{
    // Rewinds the file being read. Reopening by path could switch to a file the user declined
    // at File > Open, or to nothing after a cancelled one.
    InputStream.Clear();
    NextPos = 0;
    LineNo = 0;
    SeekTo(0);
}

void TForm1::Button4Click()
{
    SearchHit = false;
    PositionalSearch = true;
    NextPos = 0;
    LineNo = 0;
    SeekTo(0);
    if (InputStream.Failed()) {
        Prompt("読み込み準備が出来ていません", "読み込みエラー", Buttons::Ok);
        return;
    }
    if (Text(SeeEdit).empty()) {
        Prompt("検索文字を入力して下さい", "検索文字", Buttons::Ok);
        return;
    }
    const std::string positionText = Text(Memo9);
    const std::string lengthText = Text(Memo11);
    PositionalSearch = search::TakesPosition(positionText, lengthText);
    if (PositionalSearch) {
        SearchPos = base::ToInt(positionText);
        SearchLen = base::ToInt(lengthText);
    } else if (Prompt("検索文字の位置長さは無視されます。", "検索文字", Buttons::YesNo) !=
               kIdYes) {
        return;
    }
    bool found;
    {
        BusyCursor busy;
        found = FindNextMatch(Text(SeeEdit));
    }
    if (found) {
        ShowCurrentLine();
        SearchHit = true;
        return;
    }
    Prompt("該当データはありません", "データ無し", Buttons::Ok);
    RestartInput();
}

void TForm1::Button5Click()
{
    if (!SearchHit) {
        Prompt("検索データがありません。", "検索ＮＧ", Buttons::Ok);
        return;
    }
    SearchHit = false;
    const std::string text = Text(SeeEdit);
    bool found;
    {
        BusyCursor busy;
        found = FindNextMatch(text);
    }
    if (found) {
        ShowCurrentLine();
        SearchHit = true;
        return;
    }
    Prompt("最後のデータに到達しました。", "データ最終", Buttons::Ok);
    RestartInput();
}
