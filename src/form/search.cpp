// SEARCH, SNext and the scan they share.
#include "form/tform1.h"
#include "search/condition.h"

namespace form {

search::Condition TForm1::SearchCondition() const
{
    return {PositionalSearch, SearchPos, SearchLen};
}

bool TForm1::MatchesSearch(std::string_view line, std::string_view text) const
{
    return search::Matches(SearchCondition(), line, text);
}

search::ScanOptions TForm1::ReportingTo(BusyScope& busy) const
{
    search::ScanOptions options = scanOptions_;
    options.progress = [&busy, also = scanOptions_.progress](std::int64_t done,
                                                             std::int64_t total) {
        if (also)
            also(done, total);
        busy.Progress(done, total);
    };
    return options;
}

search::FindResult TForm1::FindNextMatch(std::string_view text, BusyScope& busy)
{
    const Running running(*this, busy);
    return search::FindNextMatch(Reader, SearchCondition(), text, ReportingTo(busy));
}

bool TForm1::ReportedReadFault(const search::Fault& fault)
{
    if (!fault)
        return false;
    // Not "no line holds it": the lines past the failed read were never looked at.
    lastFault_ = fault;
    ui_.Prompt("読み込みエラーが発生しました", "エラー", Buttons::Ok);
    RestartInput();
    return true;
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
        ui_.Prompt("読み込み準備が出来ていません", "読み込みエラー", Buttons::Ok);
        return;
    }
    if (ui_.Text(Control::SeeEdit).empty()) {
        ui_.Prompt("検索文字を入力して下さい", "検索文字", Buttons::Ok);
        return;
    }
    const std::string positionText = ui_.Text(Control::Memo9);
    const std::string lengthText = ui_.Text(Control::Memo11);
    PositionalSearch = search::TakesPosition(positionText, lengthText);
    if (PositionalSearch) {
        SearchPos = ToInt(Control::Memo9);
        SearchLen = ToInt(Control::Memo11);
    } else if (ui_.Prompt("検索文字の位置長さは無視されます。", "検索文字", Buttons::YesNo) !=
               kIdYes) {
        return;
    }
    search::FindResult found;
    {
        const auto busy = ui_.Busy();
        found = FindNextMatch(ui_.Text(Control::SeeEdit), *busy);
    }
    if (found) {
        ShowCurrentLine();
        SearchHit = true;
        return;
    }
    if (ReportedReadFault(found.fault))
        return;
    ui_.Prompt("該当データはありません", "データ無し", Buttons::Ok);
    RestartInput();
}

void TForm1::Button5Click()
{
    if (!SearchHit) {
        ui_.Prompt("検索データがありません。", "検索ＮＧ", Buttons::Ok);
        return;
    }
    SearchHit = false;
    const std::string text = ui_.Text(Control::SeeEdit);
    search::FindResult found;
    {
        const auto busy = ui_.Busy();
        found = FindNextMatch(text, *busy);
    }
    if (found) {
        ShowCurrentLine();
        SearchHit = true;
        return;
    }
    if (ReportedReadFault(found.fault))
        return;
    ui_.Prompt("最後のデータに到達しました。", "データ最終", Buttons::Ok);
    RestartInput();
}

}  // namespace form
