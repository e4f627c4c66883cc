#pragma once
// The program's one form without its window: the document state and every command. It talks
// to the person at the desk only through UiOperations.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "document/line_reader.h"
#include "document/output_stream.h"
#include "export/rows.h"
#include "fields/fields.h"
#include "fields/record_writer.h"
#include "form/ui_operations.h"
#include "index/line_index.h"
#include "search/condition.h"
#include "search/find.h"

namespace form {

// How a conversion error names the join-rank edit of field No `field`.
std::string JoinEditWhere(int field);

class TForm1 {
public:
    explicit TForm1(UiOperations& ui);
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The constructor's texts and headings, written through the port.
    void Initialise();

    // The commands.
    void Open1Click();  // File > Open
    void Save1Click();  // File > Save
    // File > Save writing rows of CSV or TSV; the header, when asked for, names the fields.
    void SaveRowsClick(exporting::RowFormat format);
    // The values the last row export wrote with U+FFFD.
    std::int64_t Undecodable() const { return lastUndecodable_; }
    void Quiet1Click();   // Quiet
    void Button1Click();  // NEXT
    void Button2Click();  // TOP
    void Button3Click();  // BACK
    void Button4Click();  // SEARCH
    void Button5Click();  // SNext

    // Go to line: line `n` becomes the current one, as TOP and n-1 NEXT leave it, found through
    // the line index (started for the file held, and again when it has changed). Only reads.
    enum class GoTo { Done, NoFile, NoSuchLine, Fault };
    struct GoToResult {
        GoTo outcome = GoTo::NoFile;
        std::int64_t lines = -1;  // the file's line count, with NoSuchLine
    };
    GoToResult GoToLine(std::int64_t n);
    // The number of the line holding byte `offset` of the file held; 0 with none, -1 on a fault.
    std::int64_t LineHoldingByte(std::int64_t offset);
    // Starts the index of the file held, unless one of it as it is now is there; false when
    // no file is held or it cannot be indexed.
    bool StartLineIndex();
    // The index's progress, for the window; nothing before it is started.
    std::optional<indexing::LineIndex::State> LineIndexState() const;
    // The index itself, for readers of their own (the records table); null before it starts.
    indexing::LineIndex* HeldLineIndex() { return lineIndex_.get(); }

    // The window is going away by its close box: the files are closed as Quiet closes them.
    void CloseFiles();

    // The shared steps.
    void SeekTo(std::int64_t offset) { Reader.SeekTo(offset); }
    void ReadNextLine()
    {
        Reader.ReadNextLine();
        lineBusy_.reset();
    }
    void ShowCurrentLine();
    void ExtractFields();
    void WriteRecord();
    bool MatchesSearch(std::string_view line, std::string_view text) const;
    // Reports how far it has come to `busy`.
    search::FindResult FindNextMatch(std::string_view text, BusyScope& busy);
    void RestartInput();
    // A scan that ended on a read fault: the read error prompt, then RestartInput. False, and
    // nothing done, without a fault.
    bool ReportedReadFault(const search::Fault& fault);
    // The fault the last command that reported one ended on, for the batch tool's message.
    const search::Fault& LastFault() const { return lastFault_; }

    // What the window and the batch tool show of the document state.
    const document::LineReader& Input() const { return Reader; }
    const std::string& InputName() const { return InputPath; }
    const document::OutputStream& Output() const { return OutputStream; }

    // Tests and benchmarks only: the plain line loop, worker counts.
    void SetScanOptions(search::ScanOptions options) { scanOptions_ = std::move(options); }
    // The scans the window runs beside the commands take the same ones.
    const search::ScanOptions& CurrentScanOptions() const { return scanOptions_; }

    // The document state. Public so that tests can read what no control shows.
    bool SearchHit = false;
    bool RecordReady = false;
    bool PositionalSearch = false;
    document::LineReader Reader;
    document::InputStream& InputStream = Reader.InputStream;
    document::OutputStream OutputStream;
    std::string InputPath;
    std::string OutputPath;
    std::array<char, document::kLineBufferSize>& LineBuffer = Reader.LineBuffer;
    std::int64_t& NextPos = Reader.NextPos;
    std::int64_t& LineNo = Reader.LineNo;
    std::int64_t LineLen = 0;
    std::int64_t& LineStart = Reader.LineStart;
    std::int64_t& LineBytes = Reader.LineBytes;
    std::int32_t SearchPos = 0;
    std::int32_t SearchLen = 0;
    fields::JoinOrder JoinOrder{};
    fields::RecordWriter Writer;
    std::string& LastRecord = Writer.LastRecord;

private:
    search::Condition SearchCondition() const;
    // The scan options with progress going to `busy` as well.
    search::ScanOptions ReportingTo(BusyScope& busy) const;
    std::string_view CurrentLine() const { return Reader.Line(); }
    // A control's text or a cell as a number; a text that is not one throws ConversionError
    // naming the control.
    std::int32_t ToInt(Control control);
    std::int32_t CellToInt(int col, int row);
    std::string_view CutField(std::string_view line, int field);
    const fields::Slices& RecordSlices();
    void Save(const exporting::RowFormat* rows);
    void AbandonExport();  // the refusals that clear both streams and reset the counters
    // A line that runs on for MiB after MiB: the command reading it is long work, shown as
    // such under the command's busy scope, or one of its own until the line has been read.
    void LongLine(std::int64_t offset);

    // Points running_ at a command's busy scope for its life.
    class Running {
    public:
        Running(TForm1& form, BusyScope& busy) : form_(form), outer_(form.running_)
        {
            form.running_ = &busy;
        }
        ~Running() { form_.running_ = outer_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        TForm1& form_;
        BusyScope* const outer_;
    };

    UiOperations& ui_;
    BusyScope* running_ = nullptr;
    std::unique_ptr<BusyScope> lineBusy_;
    search::ScanOptions scanOptions_;
    std::int64_t lastUndecodable_ = 0;
    search::Fault lastFault_;
    // The joined fields' cells, converted once for an export's records.
    std::optional<fields::Slices> recordSlices_;
    // Go to line's index; its thread stops before the rest goes.
    std::int64_t lineIndexStep_ = indexing::kIndexStep;
    std::unique_ptr<indexing::LineIndex> lineIndex_;

public:
    // Tests only: indexed lines far apart cost small files nothing to try.
    void SetLineIndexStep(std::int64_t step) { lineIndexStep_ = step; }
};

}  // namespace form
