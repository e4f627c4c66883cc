// kelvad-export: File > Save without a window. It does what a person would do at the window,
// through the same commands: types the layout's texts into the controls, File > Open of the
// input, SEARCH when 検索文字 is not empty, File > Save to the output. Every question is
// answered Yes; a refusal or failure is told on stderr in the window's words and in English,
// and ends the run with an exit code of its own kind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

#include <QByteArrayView>
#include <QString>

#include "base/bytes.h"
#include "document/output_stream.h"
#include "export/rows.h"
#include "form/memory_ui.h"
#include "form/tform1.h"
#include "form/ui_operations.h"
#include "text/cp932.h"
#include "text/layout.h"

#include "input_failure.h"

namespace {

using form::Control;

// Drives the window's form from a command line and turns the way the run ended into an exit code.
// main has ParseOptions make Options of the arguments, then Export puts the option texts over the
// layout's, fills the controls of a BatchUi and calls the form's click handlers: open, search if
// there is a text, save. What the commands have to tell arrives at BatchUi::Prompt, which prints
// it and notes the first failure or the finish. Export looks at these notes between the steps, so
// a step that failed is not followed by the next.
enum Exit {
    kDone = 0,
    kUnexpected = 1,
    kUsage = 2,
    kInputUnreadable = 3,
    kOutputRefused = 4,
    kWriteError = 5,
    kConversionError = 6,
    kOutOfMemory = 7,
    kUndecodable = 8,
};

// A raw string, printed as it stands. It may hold quotes, but a closing parenthesis followed
// directly by a quote would end it. Its list of exit codes repeats the numbers of enum Exit, so
// the two have to change together.
constexpr const char* kUsageText = R"(usage: kelvad-export --layout LAYOUT [options] INPUT OUTPUT

Exports the joined fields of every matching line of INPUT into OUTPUT, as File > Save does in
the KELVAD window after the same steps: the layout's texts typed into the window, File > Open
of INPUT, SEARCH when the search text is not empty, File > Save to OUTPUT. Every question the
window would ask is answered Yes (an existing OUTPUT is overwritten).

  --layout LAYOUT   the layout file (File > Save layout… in the window, or written by hand)
  --search TEXT     検索文字, the search text, instead of the layout's
  --position TEXT   位置, the search position, instead of the layout's
  --length TEXT     長さ, the search length, instead of the layout's
  --count TEXT      抽出数, the write count ("+" for every matching line, "+10" for ten)
  --format csv|tsv  write each record as a row of CSV or TSV, its fields one value each
                    (without it, the records as File > Save writes them)
  --encoding utf-8|cp932
                    the rows' encoding (with --format; utf-8 when not given): UTF-8 as the
                    window shows the text, or the bytes as they are
  --header          a first row naming the fields in join order: the layout's names, else No1 …
  --crlf            end rows with CR LF instead of LF
  --bom             begin the file with a UTF-8 byte order mark (utf-8 only)
  --strict          a value holding bytes that are not CP932 ends the run (utf-8 only);
                    without it they are written as U+FFFD and counted on stderr
  --help            this text
  --version         the version

Option texts are UTF-8, as typed into the window; a line break in one stays a line break.
On success it prints the first matching line, the lines read and the lines handed over
(the window's three numbers) and exits 0. On failure it prints the window's message and an
English line on stderr and exits with:
  2  usage: the options or the layout are wrong, or File > Save refuses their settings
  3  the input cannot be read
  4  the output is refused (it is the input) or cannot be created
  5  a write to the output failed
  6  a text that must be a number is not one (in the layout or an option)
  7  out of memory
  8  --strict: a value holds bytes that are not CP932; OUTPUT holds the rows before it
A read of the input that fails partway, or an input that gets shorter while it is read, is
exit 3: OUTPUT then holds the records of the lines before it, and no success is printed.
OUTPUT is written as OUTPUT.partial-XXXXXX beside it and renamed over it at the end, so until
then it keeps what it held; a killed run leaves that file, named as partial.
A run that fails before its first record leaves no output file that it created.
Progress shows on stderr when stderr is a terminal.
)";

struct Options {
    std::string layout;
    std::string input;
    std::string output;
    // Holds only the options that were given. One given with an empty text is here too and blanks
    // the layout's text; one given twice keeps its last text.
    std::map<std::string, std::string> overrides;  // option name to its UTF-8 text
    // Empty without --format. Export chooses between SaveRowsClick and Save1Click by it.
    std::optional<exporting::RowFormat> rows;
};

void Say(const std::string& line)
{
    // The text goes through %s, so a percent sign in a file name is printed and not read as a
    // format.
    std::fprintf(stderr, "kelvad-export: %s\n", line.c_str());
}

int UsageError(const std::string& what)
{
    Say(what);
    std::fputs("Try 'kelvad-export --help'.\n", stderr);
    return kUsage;
}

// What the run makes of each prompt the commands can show.
struct Meaning {
    // Never null; when it is empty, Prompt prints no English line.
    const char* english;
    enum Kind { Question, Note, Finished, Failure } kind;
    // Read only for a Failure; the other kinds leave it at kDone.
    Exit exit = kDone;
};

Meaning MeaningOf(form::PromptId id)
{
    using form::PromptId;
    // There is no default, so a compiler that warns of unhandled enumerators can name a PromptId
    // left out here. Such a prompt falls through to the last return and fails the run as
    // kUnexpected.
    switch (id) {
    case PromptId::OpenConfirm:
    case PromptId::ExportAll:
    case PromptId::OverwriteConfirm:
    case PromptId::SaveConfirm: return {"", Meaning::Question};
    case PromptId::PositionIgnored:
        return {"the search position and length are not both digits (at most 4 and 2 of them): "
                "searching anywhere in the line",
                Meaning::Note};
    case PromptId::NoFields:
        return {"no fields: field No1 needs a position and a length", Meaning::Note};
    // A Note sets neither failure nor finished, so a search without a hit still goes on to File >
    // Save.
    case PromptId::NoMatch: return {"no line holds the search text", Meaning::Note};
    case PromptId::Exported: return {"", Meaning::Finished};
    case PromptId::ReadError:
        // Prompt puts the text from InputFailure in place of this one; the exit code is used as it
        // is.
        return {"cannot open the input file", Meaning::Failure, kInputUnreadable};
    case PromptId::NotReadyToRead:
        return {"the input cannot be searched: it is empty, or its first line is longer than 2549 "
                "bytes",
                Meaning::Failure, kInputUnreadable};
    case PromptId::NoSearchText: return {"the search text is empty", Meaning::Failure, kUsage};
    case PromptId::NotReadyToWrite:
        return {"nothing to export: the line shown gives an empty record (check the fields, the "
                "join ranks and the input's first line)",
                Meaning::Failure, kUsage};
    case PromptId::NoWriteCount:
        return {"the write count (抽出数) is empty", Meaning::Failure, kUsage};
    case PromptId::BadWriteCount:
        return {"the write count (抽出数) must be \"+\", or \"+\" and digits making at least 1",
                Meaning::Failure, kUsage};
    case PromptId::OutputIsInput:
        // Prompt adds the output's path to the texts whose code is kOutputRefused or kWriteError,
        // so they end without a full stop or a name.
        return {"the output is the input file", Meaning::Failure, kOutputRefused};
    case PromptId::CannotCreate:
        return {"cannot create the output file", Meaning::Failure, kOutputRefused};
    case PromptId::WriteError:
        return {"a write to the output file failed", Meaning::Failure, kWriteError};
    case PromptId::Undecodable:
        return {"a value holds bytes that are not CP932 (--strict); the output holds the rows "
                "before its record",
                Meaning::Failure, kUndecodable};
    case PromptId::Replaced: return {"", Meaning::Note};
    // SNext is never run here.
    case PromptId::NoSearchData:
    case PromptId::LastLine: break;
    }
    return {"", Meaning::Failure, kUnexpected};
}

// Shows how far a run has come on one line of the terminal, a few times a second.
class TerminalProgress : public form::BusyScope {
public:
    // `current` names this scope while it lasts.
    TerminalProgress(bool shown, TerminalProgress*& current) : shown_(shown), current_(current)
    {
        // The reference leads to a pointer owned elsewhere, which therefore has to outlive this
        // scope.
        current_ = this;
    }
    ~TerminalProgress() override
    {
        // The pointer names one scope at a time: the end of a scope clears it and does not bring
        // back an earlier one.
        current_ = nullptr;
        // Returns to the start of the line and erases it, so that the next message does not run
        // into the percentage. Since drawn_ is set only where progress is shown, a redirected
        // stderr gets no escape codes.
        if (drawn_)
            std::fputs("\r\033[K", stderr);
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Progress(std::int64_t done, std::int64_t total) override { Show(done, total); }

    void Show(std::int64_t done, std::int64_t total)
    {
        using Clock = std::chrono::steady_clock;
        // A total of 0 or less leaves here, before the division below.
        if (!shown_ || total <= 0 || Clock::now() < next_)
            return;
        // Frequent calls thus draw at most five times a second.
        next_ = Clock::now() + std::chrono::milliseconds(200);
        // The carriage return draws over the line before, and no line break is written. 1,500,000
        // of 6,000,000 bytes give 1500000 * 100 / 6000000 = 25, shown as " 25%  1.5 of 6.0 MB", a
        // MB being a million bytes.
        std::fprintf(stderr, "\rkelvad-export: %3d%%  %.1f of %.1f MB", int(done * 100 / total),
                     double(done) / 1e6, double(total) / 1e6);
        drawn_ = true;
    }

private:
    bool shown_;
    TerminalProgress*& current_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point next_{};
};

// The controls without a window, answering as a person who says Yes to everything would.
class BatchUi : public form::MemoryUi {
public:
    BatchUi(std::string input, std::string output)
        : input_(std::move(input)), output_(std::move(output))
    {
        // Both answers capture this object by its address, so a copy of the BatchUi would still
        // answer from the first one.
        openChoice = [this] { return input_; };
        saveChoice = [this] { return output_; };
    }

    std::optional<Exit> failure;           // the first failure prompt's kind
    bool finished = false;                 // File > Save said it was done
    TerminalProgress* progress = nullptr;  // the busy scope of the run under way
    // Null until Export sets it: the form takes the ui in its constructor, so it cannot exist
    // before the ui. The code that reads it checks for null.
    const form::TForm1* form = nullptr;    // whose files the failures name

    // Does not end the run itself. It prints, notes the outcome and lets MemoryUi::Prompt give the
    // answer; Export looks at failure once the click handler has returned.
    int Prompt(form::PromptId id) override
    {
        const form::PromptText& shown = form::PromptOf(id);
        const Meaning meaning = MeaningOf(id);
        if (meaning.kind == Meaning::Note) {
            Say(shown.text);
            if (*meaning.english)
                Say(meaning.english);
        } else if (meaning.kind == Meaning::Finished) {
            finished = true;
        } else if (meaning.kind == Meaning::Failure && !failure) {
            // Only the first failure gets here. A later one neither prints nor changes the exit
            // code, so the run reports the cause and not its consequences.
            failure = meaning.exit;
            Say(shown.text);
            std::string english = meaning.english;
            // CannotCreate for out.csv with EACCES reads "cannot create the output file: out.csv
            // (Permission denied)". An error of 0 adds no brackets, and OutputIsInput never has
            // any.
            if (id == form::PromptId::ReadError)
                english = InputFailure();
            else if (meaning.exit == kOutputRefused || meaning.exit == kWriteError)
                english += ": " + output_ +
                           (id == form::PromptId::OutputIsInput
                                ? ""
                                : Reason(form ? form->Output().Error() : 0));
            if (!english.empty())
                Say(english);
        }
        return MemoryUi::Prompt(id);
    }

    std::unique_ptr<form::BusyScope> Busy() override
    {
        // The scope enters itself in progress and clears it when it is destroyed, so this object
        // has to outlive the scope it hands out.
        return std::make_unique<TerminalProgress>(::isatty(STDERR_FILENO) == 1, progress);
    }

private:
    static std::string Reason(int error) { return tools::Reason(error); }

    // What went wrong with the input, found out here: the errno the window's commands saw was
    // set on another thread, or cleared since.
    std::string InputFailure() const
    {
        // A fault noted during reading is asked for first: the file did open then, and opening it
        // again could succeed and tell nothing of what went wrong.
        const search::Fault fault = form ? form->LastFault() : search::Fault{};
        if (fault.kind == search::Fault::ReadError)
            return "a read of the input file failed partway; the output holds the records "
                   "before it: " +
                   input_ + Reason(fault.error);
        if (fault.kind == search::Fault::InputChanged)
            return "the input file got shorter while it was read (changed by another "
                   "program); the output holds the records before that: " +
                   input_;
        // Tries the path again to learn the cause. If it now opens as a regular file, the message
        // names the file and gives no reason.
        return tools::OpenFailure(input_);
    }

    std::string input_, output_;
};

// The caller has already matched `arg` with `name` or `name=`, which the last line relies on. In
// the first form `i` moves on to the value, so the caller's loop does not take it for a file. The
// next argument is taken whatever it looks like: "--search --bom" searches for "--bom". Nothing
// after the name gives nullopt.
std::optional<std::string> TakeValue(int argc, char** argv, int& i, const std::string& arg,
                                     const std::string& name)
{
    if (arg == name) {
        if (i + 1 >= argc)
            return std::nullopt;
        return std::string(argv[++i]);
    }
    // For "--count=+10" the name has 7 characters, so substr(8) gives "+10". "--count=" gives an
    // empty text, which is a value and not a missing one.
    return arg.substr(name.size() + 1);  // --name=value
}

// Returns the options to run with, or the exit code to leave with at once: kDone after --help or
// --version, kUsage after a message. Those two act where they are met, so a mistake before them is
// reported first and one after them is not seen. Checks that involve several options wait until
// the loop is over, so the options may come in any order.
std::variant<Options, int> ParseOptions(int argc, char** argv)
{
    Options options;
    std::vector<std::string> files;
    bool onlyFiles = false;
    std::optional<std::string> format, encoding;
    std::vector<std::string> rowFlags;  // given, in order
    for (int i = 1; i < argc; ++i) {
        // A copy, so the name loops below go on comparing the same argument after TakeValue has
        // moved `i`.
        const std::string arg = argv[i];
        // A lone "-" is a file name here, not a stream. A file whose name begins with a dash has
        // to follow "--" or be written as "./-name".
        if (onlyFiles || arg == "-" || arg.rfind("-", 0) != 0) {
            files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsageText, stdout);
            return kDone;
        }
        if (arg == "--version") {
            std::puts("kelvad-export " KELVAD_VERSION);
            return kDone;
        }
        if (arg == "--header" || arg == "--crlf" || arg == "--bom" || arg == "--strict") {
            // Only collected here, since the --format and --encoding they depend on may still
            // follow.
            rowFlags.push_back(arg);
            continue;
        }
        bool known = false;
        for (const char* name : {"--format", "--encoding"}) {
            const std::string option = name;
            // The "=" is part of the comparison, so "--formats" does not pass for --format and
            // ends as an unknown option.
            if (arg != option && arg.rfind(option + "=", 0) != 0)
                continue;
            known = true;
            const std::optional<std::string> value = TakeValue(argc, argv, i, arg, option);
            if (!value)
                return UsageError(option + " needs a value");
            (option == "--format" ? format : encoding) = *value;
        }
        if (known)
            continue;
        for (const char* name : {"--layout", "--search", "--position", "--length", "--count"}) {
            const std::string option = name;
            if (arg != option && arg.rfind(option + "=", 0) != 0)
                continue;
            known = true;
            const std::optional<std::string> value = TakeValue(argc, argv, i, arg, option);
            if (!value)
                return UsageError(option + " needs a value");
            if (option == "--layout") {
                options.layout = *value;
            } else {
                // QString::fromUtf8 would quietly turn broken bytes into replacement characters,
                // and the search would be for another text. The layout's path is never decoded, so
                // it is not held to UTF-8.
                if (!QByteArrayView(*value).isValidUtf8())
                    return UsageError(option + " is not UTF-8 text");
                options.overrides[option] = *value;
            }
        }
        if (!known)
            return UsageError("unknown option " + arg);
    }
    // An empty value, as in "--layout=", is refused here too.
    if (options.layout.empty())
        return UsageError("--layout LAYOUT is needed");
    if (!format) {
        if (encoding)
            return UsageError("--encoding needs --format");
        // Names the first flag given: "--crlf --bom" without --format complains of --crlf.
        if (!rowFlags.empty())
            return UsageError(rowFlags.front() + " needs --format");
    } else {
        exporting::RowFormat rows;
        if (*format == "csv")
            rows.separator = exporting::RowFormat::Separator::Comma;
        else if (*format == "tsv")
            rows.separator = exporting::RowFormat::Separator::Tab;
        else
            return UsageError("--format must be csv or tsv, not \"" + *format + "\"");
        if (encoding && *encoding != "utf-8" && *encoding != "cp932")
            return UsageError("--encoding must be utf-8 or cp932, not \"" + *encoding + "\"");
        // Settled before the flags are looked at, because --bom and --strict are refused by it.
        rows.utf8 = !encoding || *encoding == "utf-8";
        for (const std::string& flag : rowFlags) {
            if ((flag == "--bom" || flag == "--strict") && !rows.utf8)
                return UsageError(flag + " needs --encoding utf-8: cp932 rows are not decoded");
            // Each turn sets at most its own flag. With a plain assignment, "--header --crlf"
            // would lose the header again on the second turn.
            rows.header |= flag == "--header";
            rows.crlf |= flag == "--crlf";
            rows.bom |= flag == "--bom";
            rows.strict |= flag == "--strict";
        }
        options.rows = rows;
    }
    if (files.size() != 2)
        return UsageError("give INPUT and OUTPUT, and nothing more");
    options.input = files[0];
    options.output = files[1];
    return options;
}

// The steps stop at the first failure. The returns after open and search need no clean-up, as File
// > Save has not run yet; the later ones call removeEmptyOutput first.
int Export(const Options& options)
{
    std::variant<layout::Layout, layout::Problem> loaded = layout::Load(options.layout);
    if (const auto* problem = std::get_if<layout::Problem>(&loaded)) {
        Say(problem->japanese.toStdString());
        Say(options.layout + ": " + problem->english.toStdString());
        return kUsage;
    }
    layout::Layout typed = std::get<layout::Layout>(loaded);
    for (const auto& [option, value] : options.overrides) {
        const QString text = QString::fromUtf8(value);
        // --count is the branch without a test. Another name added to the list in ParseOptions
        // needs a branch of its own here, or its text would land in the count.
        if (option == "--search")
            typed.searchText = text;
        else if (option == "--position")
            typed.searchPosition = text;
        else if (option == "--length")
            typed.searchLength = text;
        else
            typed.count = text;
    }
    // Comes after the overrides, so the option texts are checked as well as the layout's.
    if (const std::optional<layout::Problem> problem = layout::CheckLengths(typed)) {
        Say(problem->japanese.toStdString());
        Say(problem->english.toStdString());
        return kUsage;
    }

    // Declared before the form that uses it, and so destroyed after it.
    BatchUi ui(options.input, options.output);
    form::TForm1 form(ui);
    ui.form = &form;
    form.Initialise();
    // Follows Initialise, so that nothing set there can replace the layout's texts.
    layout::Fill(ui, typed);

    struct stat before {};
    // Looked at before a step could create the file. With lstat, a symbolic link whose target is
    // missing counts as existing too, and so is not removed.
    const bool existed = ::lstat(options.output.c_str(), &before) == 0;
    // A run that ends before its first record leaves no file behind that it made itself.
    auto removeEmptyOutput = [&] {
        // The file is left alone if it was there before, if this run never opened it, or if it has
        // records.
        if (existed || !form.Output().Opened() || form.Output().RecordsWritten() > 0)
            return;
        form.CloseFiles();
        struct stat now {};
        // Looks at the path again after closing: only an empty regular file goes, not a link or a
        // device that now has the name.
        if (::lstat(options.output.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size == 0)
            ::unlink(options.output.c_str());
    };

    try {
        form.Open1Click();
        // A failed command returns like one that worked; the note made by Prompt is what tells
        // them apart.
        if (ui.failure)
            return *ui.failure;
        // Asks the control and not `typed`, so the decision rests on the text the search will find
        // there.
        if (!ui.Text(Control::SeeEdit).empty()) {
            form.Button4Click();
            if (ui.failure)
                return *ui.failure;
        }
        // Drops what the open and the search may have left, so that a stale errno is not taken for
        // one of the save.
        errno = 0;
        if (options.rows) {
            // A copy to complete, as the options are const: the field names come from the layout
            // and the code tables from cp932, which ParseOptions does not touch.
            exporting::RowFormat rows = *options.rows;
            for (const QString& name : typed.names)
                rows.fieldNames.push_back(layout::EditBytes(name));
            rows.singleCodes = cp932::SingleCodes();
            rows.pairCodes = cp932::PairCodes();
            form.SaveRowsClick(rows);
        } else {
            form.Save1Click();
        }
    } catch (const base::ConversionError& error) {
        // As the window's error box words it.
        std::string where;
        if (!error.Where().empty())
            where = "（" + error.Where() + "）";
        // The text is kept in CP932 and decoded for the terminal. For "1a" the line begins
        // 「1a」は正しい整数ではありません。 and the brackets after it appear only if the error names a place.
        Say("「" + cp932::Decode(error.Text()).toStdString() + "」は正しい整数ではありません。" +
            where);
        Say("a text that must be a number is not one: \"" +
            cp932::Decode(error.Text()).toStdString() + "\"");
        // The error may come from any of the three steps; if the output was not opened yet, this
        // does nothing.
        removeEmptyOutput();
        return kConversionError;
    } catch (const std::bad_alloc&) {
        // The records already written are kept as after a failed write.
        form.CloseFiles();
        Say("メモリが足りません。");
        Say("out of memory");
        removeEmptyOutput();
        return kOutOfMemory;
    }
    if (ui.failure) {
        removeEmptyOutput();
        return *ui.failure;
    }
    // Neither a failure nor PromptId::Exported was shown, so nothing confirms that the output is
    // complete and the run must not exit with 0.
    if (!ui.finished) {
        Say("File > Save ended without finishing");
        removeEmptyOutput();
        return kUnexpected;
    }
    // A warning only: the exit code stays kDone.
    if (form.Undecodable() > 0)
        Say(std::to_string(form.Undecodable()) +
            " values held bytes that are not CP932; they were written with U+FFFD");
    // Empty when there was no hit to show, which is printed as "none".
    const std::string first = ui.Text(Control::Memo3);
    std::printf("first matching line: %s\nlines read: %s\nlines handed over: %s\n",
                first.empty() ? "none" : first.c_str(), ui.Text(Control::Memo4).c_str(),
                ui.Text(Control::Memo5).c_str());
    // Output to a file or a pipe is buffered, so a full disk may show only at this flush. Without
    // the check the run would report success though its numbers were lost.
    return std::fflush(stdout) == 0 ? kDone : kWriteError;
}

}  // namespace

int main(int argc, char** argv)
{
    // As in the window: a write past the file size limit or into a closed pipe is a failed
    // write to report, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // With both signals ignored, the write call itself fails, with EFBIG or EPIPE, and the error
    // takes the usual path.
    std::signal(SIGPIPE, SIG_IGN);
    // Called before Export, and so before an output can be opened.
    document::RemovePartialOutputOnSignals();
    std::variant<Options, int> parsed = ParseOptions(argc, argv);
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    // Asked after the parsing, so --help, --version and usage errors work without the converter,
    // and before Export, which decodes through it.
    if (!cp932::Available()) {
        Say("this Qt has no CP932 converter (Qt must be built with ICU)");
        return kUnexpected;
    }
    try {
        // Running out of memory in the open, search or save is handled inside Export, where the
        // form can still be closed. The handlers here take what is thrown outside that block, as
        // while the layout is loaded. bad_alloc comes first because it is a std::exception too.
        return Export(std::get<Options>(parsed));
    } catch (const std::bad_alloc&) {
        Say("out of memory");
        return kOutOfMemory;
    } catch (const std::exception& error) {
        Say(error.what());
        return kUnexpected;
    }
}
