// Go to line, through the line index. The reader reads the lines from the nearest indexed one
// on, as NEXT reads them; nothing but the browse state changes.
#include "form/tform1.h"

namespace form {

bool TForm1::StartLineIndex()
{
    if (InputPath.empty() || !InputStream.IsOpen())
        return false;
    const std::optional<indexing::FileStamp> stamp = indexing::StampOf(InputStream);
    if (!stamp)
        return false;
    if (lineIndex_ && lineIndex_->Describes(*stamp))
        return true;
    lineIndex_ = std::make_unique<indexing::LineIndex>();
    search::ScanOptions options = scanOptions_;
    options.progress = nullptr;
    if (lineIndex_->Start(InputPath, *stamp, std::move(options), lineIndexStep_))
        return true;
    lineIndex_.reset();
    return false;
}

std::optional<indexing::LineIndex::State> TForm1::LineIndexState() const
{
    if (!lineIndex_)
        return std::nullopt;
    return lineIndex_->Now();
}

namespace {

// Shows a wait for the index under a busy scope, opened only once it is needed.
class IndexWait {
public:
    explicit IndexWait(UiOperations& ui) : ui_(ui) {}
    void operator()(const indexing::LineIndex::State& state)
    {
        if (!busy_)
            busy_ = ui_.Busy();
        busy_->Progress(state.read, state.size);
    }
    std::function<void(indexing::LineIndex::State)> Tick()
    {
        return [this](const indexing::LineIndex::State& state) { (*this)(state); };
    }

private:
    UiOperations& ui_;
    std::unique_ptr<BusyScope> busy_;
};

}  // namespace

std::int64_t TForm1::LineHoldingByte(std::int64_t offset)
{
    if (!StartLineIndex())
        return -1;
    std::optional<std::int64_t> line;
    {
        IndexWait wait(ui_);
        line = lineIndex_->LineHolding(offset, wait.Tick());
    }
    if (line)
        return *line;
    return lineIndex_->Now().fault ? -1 : 0;
}

TForm1::GoToResult TForm1::GoToLine(std::int64_t n)
{
    if (InputPath.empty() || !InputStream.IsOpen())
        return {GoTo::NoFile, -1};
    if (!StartLineIndex()) {
        ui_.Prompt(PromptId::ReadError);
        return {GoTo::Fault, -1};
    }
    std::optional<indexing::LinePoint> from;
    // Lines of one length throughout: the line's start is known before the walk reaches it,
    // and taken only where an LF ends the line before it and the one after.
    const indexing::LineIndex::State now = lineIndex_->Now();
    if (n >= 1 && now.lines < n && now.uniform > 0 && n <= now.size / now.uniform) {
        const std::int64_t at = (n - 1) * now.uniform;
        char before = '\n';
        char end = 0;
        if ((at == 0 || InputStream.ReadAt(at - 1, &before, 1) == 1) && before == '\n' &&
            InputStream.ReadAt(at + now.uniform - 1, &end, 1) == 1 && end == '\n')
            from = indexing::LinePoint{n, at};
    }
    if (!from) {
        IndexWait wait(ui_);
        // No line 0: the count is what the answer needs.
        if (n < 1)
            lineIndex_->WaitForEnd(wait.Tick());
        else
            from = lineIndex_->WaitForLine(n, wait.Tick());
    }
    if (!from) {
        const indexing::LineIndex::State end = lineIndex_->Now();
        if (end.fault) {
            ui_.Prompt(PromptId::ReadError);
            return {GoTo::Fault, -1};
        }
        return {GoTo::NoSuchLine, end.lines};
    }
    NextPos = from->offset;
    SeekTo(from->offset);
    for (std::int64_t line = from->lineNo; line < n; ++line)
        ReadNextLine();
    ReadNextLine();
    LineNo = n;
    ShowCurrentLine();
    return {GoTo::Done, -1};
}

}  // namespace form
