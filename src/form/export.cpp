// File > Save: the output record of every matching line into a new file.
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <system_error>
#include <unistd.h>

#include "base/bytes.h"
#include "export/export.h"
#include "export/write_count.h"
#include "form/tform1.h"

namespace form {

namespace {

// Runs work() on a thread of its own while telling `busy` every 50 ms that `done` of the input
// is done, so that the window is repainted and answers the window system while the call blocks.
// Closing an output written just before, or syncing a long one, can take a while.
template <class Work>
auto Aside(BusyScope& busy, std::int64_t done, std::int64_t total, Work&& work)
{
    std::future<decltype(work())> result;
    try {
        result = std::async(std::launch::async, std::ref(work));
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the call blocks the window a while instead.
        return work();
    }
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        busy.Progress(done, total);
    return result.get();
}

}  // namespace

void TForm1::AbandonExport()
{
    OutputStream.Clear();
    InputStream.Clear();
    NextPos = 0;
    LineNo = 0;
}

void TForm1::Save1Click()
{
    Save(nullptr);
}

void TForm1::Save(const exporting::RowFormat* rows)
{
    using exporting::WriteCountKind;
    OutputPath.clear();
    lastUndecodable_ = 0;
    if (!RecordReady) {
        ui_.Prompt(PromptId::NotReadyToWrite);
        AbandonExport();
        return;
    }
    const std::string countText = ui_.Text(Control::Memo8);
    const exporting::WriteCount count = exporting::ParseWriteCount(countText);
    if (count.kind == WriteCountKind::Empty) {
        ui_.Prompt(PromptId::NoWriteCount);
        return;
    }
    if (count.kind == WriteCountKind::Invalid) {
        ui_.Prompt(PromptId::BadWriteCount);
        return;
    }
    std::optional<std::int64_t> limit;
    if (count.kind == WriteCountKind::All) {
        if (ui_.Prompt(PromptId::ExportAll) != kIdYes)
            return;
    } else {
        try {
            limit = base::ToInt(count.digits);
        } catch (base::ConversionError& error) {
            error.SetWhere("抽出数");
            throw;
        }
        if (*limit < 1) {
            ui_.Prompt(PromptId::BadWriteCount);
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
        ui_.Prompt(PromptId::OutputIsInput);
        return;
    }
    if (::access(OutputPath.c_str(), F_OK) == 0 && ui_.Prompt(PromptId::OverwriteConfirm) != kIdYes)
        return;
    if (ui_.Prompt(PromptId::SaveConfirm) != kIdYes) {
        AbandonExport();
        ui_.SetText(Control::SaveFil, "");
        return;
    }
    using Opened = document::OutputStream::OpenResult;
    Opened opened;
    exporting::ExportRun run;
    bool closeFailed = false;
    {
        // The prompts come after the busy scope, which would drop the answers to them.
        const auto busy = ui_.Busy();
        const Running running(*this, *busy);
        const std::int64_t total = std::max<std::int64_t>(InputStream.Size(), 0);
        // Closed whatever its state, so a failed earlier file cannot block the new one. The
        // open checks the file it finds at the path against the input: the path may have
        // become a link to the input while the prompts were showing.
        opened = Aside(*busy, 0, total, [this] {
            OutputStream.Close();
            return OutputStream.Open(OutputPath, &InputStream);
        });
        if (opened == Opened::Opened) {
            NextPos = 0;
            LineNo = 0;
            SeekTo(0);
            const std::string text = ui_.Text(Control::SeeEdit);
            ui_.SetText(Control::Memo2, "");
            LastRecord.clear();
            recordSlices_.reset();
            try {
                const auto slices = [this]() -> const fields::Slices& { return RecordSlices(); };
                run = rows ? exporting::ExportMatchingRows(Reader, SearchCondition(), text, limit,
                                                           Writer, slices, OutputStream, *rows,
                                                           ReportingTo(*busy))
                           : exporting::ExportMatchingLines(Reader, SearchCondition(), text, limit,
                                                            Writer, slices, OutputStream,
                                                            ReportingTo(*busy));
                lastUndecodable_ = run.undecodable;
            } catch (...) {
                // The records written so far stay in the file, put in place.
                OutputStream.Close();
                throw;
            }
            // Only a closed file is known to hold its records: a network file system may tell
            // of a lost write no earlier. Syncing can take a while.
            const bool failedBefore = OutputStream.Failed();
            OutputStream.Clear();
            // The progress shown stays where the run ended.
            Aside(*busy, std::max<std::int64_t>(InputStream.Position(), 0), total, [this] {
                OutputStream.Close();
                return 0;
            });
            closeFailed = OutputStream.Failed();
            if (failedBefore)
                OutputStream.Clear();
        }
    }
    if (opened == Opened::SameAsInput) {
        AbandonExport();
        ui_.Prompt(PromptId::OutputIsInput);
        return;
    }
    if (opened != Opened::Opened) {
        AbandonExport();
        ui_.Prompt(PromptId::CannotCreate);
        return;
    }
    ui_.SetText(Control::Memo3, run.firstLineNo ? base::IntToStr(*run.firstLineNo) : "");
    ui_.SetText(Control::Memo4, base::IntToStr(LineNo));
    ui_.SetText(Control::Memo5, base::IntToStr(run.handled));
    OutputStream.Clear();
    InputStream.Clear();
    if (run.writeFailed || closeFailed) {
        ui_.Prompt(PromptId::WriteError);
    } else if (run.undecodableStop) {
        ui_.Prompt(PromptId::Undecodable);
    } else if (run.fault) {
        // The records before the failed read are in the file; the lines after it were never
        // read, so this is no finished export.
        lastFault_ = run.fault;
        ui_.Prompt(PromptId::ReadError);
    } else {
        ui_.Prompt(PromptId::Exported);
        if (run.undecodable > 0)
            ui_.Prompt(PromptId::Replaced);
    }
    NextPos = 0;
    LineNo = 0;
}

}  // namespace form
