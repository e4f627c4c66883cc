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
    // The scope is held by reference, so these options must not outlive it. The callback set
    // earlier is copied and called first, so both receive the same figures.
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
    // While this lives, a very long line met by the scan reports to the same scope instead of
    // opening a second one. Its destructor puts the former scope back, also when the scan throws.
    const Running running(*this, busy);
    return search::FindNextMatch(Reader, SearchCondition(), text, ReportingTo(busy));
}

bool TForm1::ReportedReadFault(const search::Fault& fault)
{
    // The fault is stored before the prompt, so it can already be read while the prompt is being
    // answered.
    if (!fault)
        return false;
    // Not "no line holds it": the lines past the failed read were never looked at.
    lastFault_ = fault;
    ui_.Prompt(PromptId::ReadError);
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
    // The hit is dropped first, so every early return or conversion error below leaves SNext
    // refusing to run.
    SearchHit = false;
    PositionalSearch = true;
    NextPos = 0;
    LineNo = 0;
    SeekTo(0);
    if (InputStream.Failed()) {
        ui_.Prompt(PromptId::NotReadyToRead);
        return;
    }
    if (ui_.Text(Control::SeeEdit).empty()) {
        ui_.Prompt(PromptId::NoSearchText);
        return;
    }
    const std::string positionText = ui_.Text(Control::Memo9);
    const std::string lengthText = ui_.Text(Control::Memo11);
    // This choice decides whether the two texts are converted at all. When they are not, the last
    // search's SearchPos and SearchLen stay as they were, and PositionalSearch being false marks
    // the search as one that ignores position.
    PositionalSearch = search::TakesPosition(positionText, lengthText);
    if (PositionalSearch) {
        SearchPos = ToInt(Control::Memo9);
        SearchLen = ToInt(Control::Memo11);
    } else if (ui_.Prompt(PromptId::PositionIgnored) != kIdYes) {
        return;
    }
    search::FindResult found;
    {
        // The inner block ends the busy scope before a line is shown or a prompt opens.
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
    ui_.Prompt(PromptId::NoMatch);
    RestartInput();
}

// Goes on from where the reader stands. Position and length are those SEARCH stored, but the text
// is read from SeeEdit again, so editing SeeEdit between the two changes what is looked for, while
// editing Memo9 or Memo11 does not.
void TForm1::Button5Click()
{
    if (!SearchHit) {
        ui_.Prompt(PromptId::NoSearchData);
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
    ui_.Prompt(PromptId::LastLine);
    RestartInput();
}

}  // namespace form
