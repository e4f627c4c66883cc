// kelvad-inspect: questions about a whole input file that the window does not ask, answered in
// one pass without changing anything. `frequency` counts the lines holding each value of a
// field; `layout` proposes where the fields start, as a layout file. The layout's texts are judged as the window's commands judge them, and failures end
// the run with kelvad-export's exit codes and words.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

#include <QString>

#include "base/bytes.h"
#include "document/line_reader.h"
#include "form/memory_ui.h"
#include "form/ui_operations.h"
#include "index/frequency.h"
#include "index/layout_proposal.h"
#include "search/condition.h"
#include "text/cp932.h"
#include "text/layout.h"

#include "input_failure.h"

namespace {

using form::Control;

// The process's exit codes, which scripts can test. The numbers 2 to 9 are also spelled out in
// kUsageText, so a change here needs the same change there. kUnexpected covers a missing CP932
// converter and exceptions that have no code of their own.
enum Exit {
    kDone = 0,
    kUnexpected = 1,
    kUsage = 2,
    kInputUnreadable = 3,
    kWriteError = 5,
    kConversionError = 6,
    kOutOfMemory = 7,
    kNothingToPropose = 9,
};

// Printed verbatim by --help. Figures such as the 12 grid rows and the exit codes are plain text
// here, not taken from layout::kFields or Exit, so they must be kept in step by hand.
constexpr const char* kUsageText =
    R"(usage: kelvad-inspect frequency [--layout LAYOUT] (--field N | --slice POS:LEN | --line-lengths)
                        [--matching] [--top K] INPUT
       kelvad-inspect layout INPUT

Counts, over every line of INPUT, the lines holding each value of a field: the bytes the
window's field list shows for it (the line without the CR before its LF, cut at 2549 bytes
and at its first NUL; a field past the line's end is cut or empty).

  --layout LAYOUT   the layout file (File > Save layout… in the window, or written by hand)
  --field N         the field in row N (1 to 12) of the layout's grid: its position and length
  --slice POS:LEN   the bytes at position POS (from 1), LEN of them; needs no layout
  --line-lengths    the lines' lengths in bytes, as the window shows them beside the line
  --matching        only the lines SEARCH would find with the layout's search text, position
                    and length
  --top K           only the first K values
  --help            this text
  --version         the program's version

Each value goes on a line of its own to stdout, as COUNT, a TAB, then the value's bytes as
they are in the file (a length in digits), highest count first, equal counts by the value's
bytes in ascending order. Lines the field does not reach (too short for it) are counted
separately, not as a value. One line on stderr tells the lines counted, the distinct values and
the lines the field does not reach. On failure it prints the window's message and an English
line on stderr and exits with:
  2  usage: the options or the layout are wrong, or the search text is empty
  3  the input cannot be read, or a read fails partway, or it gets shorter while read
  5  a write to stdout failed
  6  a text that must be a number is not one (in the layout)
  7  out of memory
Progress shows on stderr when stderr is a terminal.

layout proposes where the fields of INPUT start, from up to 20000 lines sampled across it, by
the kinds of characters in each byte position (digits, letters, kanji, kana, blanks…), padding,
and positions that never change. It prints a layout file to stdout for kelvad-export --layout
and File > Open layout…: the fields in byte order from No1 (at most 12), each named by its
kind, ranks 1, 2, … in the same order, the search empty, 抽出数 "+". stderr tells each field's kind and why it starts
there, one line each. With nothing to propose (too few lines, or no column differs from its
neighbours) it says why on stderr, prints nothing, and exits with 9; 3 when INPUT cannot be read.
)";

// Filled by ParseOptions and only read after that. The optionals tell "not given" from a given
// zero: --top 0 prints no values, while no --top prints them all. An empty layout string counts as
// no layout.
struct Options {
    bool proposeLayout = false;  // `layout` rather than `frequency`
    std::string layout;
    std::string input;
    std::optional<int> field;
    std::optional<std::pair<std::int32_t, std::int32_t>> slice;
    bool lineLengths = false;
    bool matching = false;
    std::optional<std::int64_t> top;
};

// Messages go to stderr so that stdout carries nothing but the counts or the layout file, which
// may be piped onward. The text is passed as an argument, not as the format, so a % in a path is
// printed as it stands.
void Say(const std::string& line)
{
    std::fprintf(stderr, "kelvad-inspect: %s\n", line.c_str());
}

// Returns the exit code so that a caller can report and leave in one statement, `return
// UsageError(...)`, including where the result is a variant holding an int.
int UsageError(const std::string& what)
{
    Say(what);
    std::fputs("Try 'kelvad-inspect --help'.\n", stderr);
    return kUsage;
}

using tools::OpenFailure;
using tools::Reason;

// A count of digits only, without sign or blanks.
std::optional<std::int64_t> Digits(const std::string& text)
{
    // Eighteen digits give at most 999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow. Longer texts are refused even when their extra digits are leading zeros.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t n = 0;
    for (const char c : text) {
        if (!base::IsDigit(c))
            return std::nullopt;
        // For "120" n goes 1, 12, 120.
        n = n * 10 + (c - '0');
    }
    return n;
}

// Gives the checked options, or an int when the run is to end at once: kDone after --help or
// --version, kUsage after a mistake. Arguments are read left to right, so --help answers before
// any later mistake is seen, and a repeated value option keeps its last value.
std::variant<Options, int> ParseOptions(int argc, char** argv)
{
    Options options;
    std::vector<std::string> files;
    bool onlyFiles = false;
    bool command = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Operands are everything after "--", a lone "-", and words that do not begin with a dash.
        // rfind with start 0 matches at the front only, so it serves as a "starts with" test.
        if (onlyFiles || arg == "-" || arg.rfind("-", 0) != 0) {
            // Only the first such word is the command. In `frequency layout` the second word is
            // therefore the input file, and a file named "frequency" can be given after the
            // command.
            if (!command && (arg == "frequency" || arg == "layout")) {
                command = true;
                options.proposeLayout = arg == "layout";
            } else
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
            std::puts("kelvad-inspect " KELVAD_VERSION);
            return kDone;
        }
        if (arg == "--line-lengths") {
            options.lineLengths = true;
            continue;
        }
        if (arg == "--matching") {
            options.matching = true;
            continue;
        }
        std::string name = arg, value;
        // Both `--top=5` and `--top 5` are taken. The split is at the first '=', so a layout path
        // may itself contain one. The flags without a value were matched whole above, so
        // `--matching=1` ends as an unknown option.
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (name == "--layout" || name == "--field" || name == "--slice" ||
                   name == "--top") {
            if (i + 1 >= argc)
                return UsageError(name + " needs a value");
            // Takes the next argument whatever it looks like and moves i past it, so the loop does
            // not read it again as an option or a file.
            value = argv[++i];
        }
        if (name == "--layout") {
            options.layout = value;
        } else if (name == "--field") {
            const std::optional<std::int64_t> n = Digits(value);
            // The check follows layout::kFields, but the message and the usage text say 12
            // literally; change them together.
            if (!n || *n < 1 || *n > layout::kFields)
                return UsageError("--field takes a grid row from 1 to 12");
            options.field = int(*n);
        } else if (name == "--slice") {
            const std::size_t colon = value.find(':');
            // "12:5" gives pos "12" and len "5". Without a colon, substr takes the whole text as
            // pos and len is left empty for the check that follows.
            const std::string pos = value.substr(0, colon);
            const std::string len = colon == std::string::npos ? "" : value.substr(colon + 1);
            if (!base::IsInt(pos) || !base::IsInt(len))
                return UsageError("--slice takes POS:LEN, two integers");
            options.slice = {base::ToInt(pos), base::ToInt(len)};
        } else if (name == "--top") {
            const std::optional<std::int64_t> k = Digits(value);
            if (!k)
                return UsageError("--top takes a count of values");
            options.top = *k;
        } else {
            return UsageError("unknown option " + arg);
        }
    }
    if (!command)
        return UsageError("give the question to answer: frequency or layout");
    // `layout` is finished here, before the checks below, which ask for a field, a slice or line
    // lengths and would refuse it. Options that belong to `frequency` are refused rather than
    // ignored.
    if (options.proposeLayout) {
        if (!options.layout.empty() || options.field || options.slice || options.lineLengths ||
            options.matching || options.top)
            return UsageError("layout takes INPUT only");
        if (files.size() != 1)
            return UsageError("give INPUT, and nothing more");
        options.input = files[0];
        return options;
    }
    // The three ways to say what is counted exclude each other, so the sum must be exactly 1:
    // `--field 3 --line-lengths` makes 2 and is refused, as is none at all. QueryOf relies on this
    // when it reads options.field without testing it.
    if (int(options.field.has_value()) + int(options.slice.has_value()) +
            int(options.lineLengths) !=
        1)
        return UsageError("give one of --field N, --slice POS:LEN and --line-lengths");
    // The grid row and the search text both come from the layout file. That is why even `--slice
    // 1:8 --matching` needs one, though the slice alone does not.
    if ((options.field || options.matching) && options.layout.empty())
        return UsageError(std::string(options.field ? "--field" : "--matching") +
                          " needs --layout LAYOUT");
    if (files.size() != 1)
        return UsageError("give INPUT, and nothing more");
    options.input = files[0];
    return options;
}

// Shows how far the count has come on one line of the terminal, a few times a second.
class TerminalProgress {
public:
    explicit TerminalProgress(bool shown) : shown_(shown) {}
    // Erases the line if one was ever drawn, so the messages that follow start on a clean line.
    // The object must therefore end before anything else is printed to stderr.
    ~TerminalProgress()
    {
        if (drawn_)
            std::fputs("\r\033[K", stderr);
    }
    // A copy would have its own drawn_ flag and erase the line a second time, possibly over a
    // later message.
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Called by the scan as it advances. It returns early when stderr is not a terminal, when the
    // total is zero (which would divide by zero below), or when less than 200 ms have passed since
    // the last drawing.
    void Show(std::int64_t done, std::int64_t total)
    {
        using Clock = std::chrono::steady_clock;
        if (!shown_ || total <= 0 || Clock::now() < next_)
            return;
        next_ = Clock::now() + std::chrono::milliseconds(200);
        // The \r goes back to the line's start and no newline follows, so each drawing overwrites
        // the last. With 50 MB done of 200 MB it reads " 25%  50.0 of 200.0 MB".
        std::fprintf(stderr, "\rkelvad-inspect: %3d%%  %.1f of %.1f MB", int(done * 100 / total),
                     double(done) / 1e6, double(total) / 1e6);
        drawn_ = true;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point next_{};
};

// The layout's texts in the controls, as typing them into the window would leave them; or the
// exit code of what is wrong with the layout.
std::optional<int> TypeLayout(const std::string& path, form::MemoryUi& ui)
{
    std::variant<layout::Layout, layout::Problem> loaded = layout::Load(path);
    if (const auto* problem = std::get_if<layout::Problem>(&loaded)) {
        Say(problem->japanese.toStdString());
        Say(path + ": " + problem->english.toStdString());
        return kUsage;
    }
    const layout::Layout& typed = std::get<layout::Layout>(loaded);
    // Runs before Fill, so a layout that fails either check leaves ui untouched and the caller
    // gets kUsage.
    if (const std::optional<layout::Problem> problem = layout::CheckLengths(typed)) {
        Say(problem->japanese.toStdString());
        Say(problem->english.toStdString());
        return kUsage;
    }
    layout::Fill(ui, typed);
    return std::nullopt;
}

// Converts a layout text and, when that fails, notes which text it was. The error is caught by
// reference and rethrown with a bare throw, so Frequency receives the same object with the place
// filled in.
std::int32_t Convert(const std::string& text, const std::string& where)
{
    try {
        return base::ToInt(text);
    } catch (base::ConversionError& error) {
        error.SetWhere(where);
        throw;
    }
}

// The query the options and the layout ask, or the exit code of what is wrong with them.
std::variant<indexing::Query, int> QueryOf(const Options& options)
{
    indexing::Query query;
    form::MemoryUi ui;
    // The layout is loaded and checked whenever it is given, even if --slice or --line-lengths
    // would not use it, so a faulty layout ends the run either way.
    if (!options.layout.empty())
        if (const std::optional<int> code = TypeLayout(options.layout, ui))
            return *code;
    if (options.lineLengths) {
        query.kind = indexing::Query::LineLength;
    } else if (options.slice) {
        query.position = options.slice->first;
        query.length = options.slice->second;
    } else {
        // Holds a value here: ParseOptions let exactly one of the three choices through, and the
        // other two were handled above.
        const int row = *options.field;
        const std::string position = ui.Cell(1, row), length = ui.Cell(2, row);
        if (position.empty() || length.empty())
            return UsageError("field No" + std::to_string(row) +
                              " of the layout has no position or no length");
        // As the field list converts them: position first.
        const std::string where = "No" + std::to_string(row);
        query.position = Convert(position, where + " の位置");
        query.length = Convert(length, where + " の長さ");
    }
    if (options.matching) {
        query.text = ui.Text(Control::SeeEdit);
        // An empty search text is refused here instead of being passed to the scan as a condition.
        if (query.text.empty()) {
            Say(form::PromptOf(form::PromptId::NoSearchText).text);
            Say("the search text is empty");
            return kUsage;
        }
        search::Condition condition;
        const std::string positionText = ui.Text(Control::Memo9);
        const std::string lengthText = ui.Text(Control::Memo11);
        // Decides whether the two texts restrict the search to a place in the line. If not, they
        // are never converted, so they cannot raise a conversion error; the run goes on with a
        // notice and a search anywhere in the line.
        condition.positional = search::TakesPosition(positionText, lengthText);
        if (condition.positional) {
            condition.position = Convert(positionText, "検索文字の位置");
            condition.length = Convert(lengthText, "検索文字の長さ");
        } else {
            Say(form::PromptOf(form::PromptId::PositionIgnored).text);
            Say("the search position and length are not both digits (at most 4 and 2 of them): "
                "searching anywhere in the line");
        }
        query.condition = condition;
    }
    return query;
}

int Frequency(const Options& options)
{
    // Declared outside the try so that the result outlives it, while the catch covers nothing but
    // building the query. The input file is opened only afterwards, so mistakes in the options or
    // the layout are reported before the input is touched.
    std::variant<indexing::Query, int> asked;
    try {
        asked = QueryOf(options);
    } catch (const base::ConversionError& error) {
        // As the window's error box words it.
        std::string where;
        if (!error.Where().empty())
            where = "（" + error.Where() + "）";
        // The offending text is held as CP932 bytes and is decoded before it joins the UTF-8
        // message. For "1x" as the position in row 3 the line reads 「1x」は正しい整数ではありません。（No3 の位置）.
        Say("「" + cp932::Decode(error.Text()).toStdString() + "」は正しい整数ではありません。" +
            where);
        Say("a text that must be a number is not one: \"" +
            cp932::Decode(error.Text()).toStdString() + "\"");
        return kConversionError;
    }
    if (const int* code = std::get_if<int>(&asked))
        return *code;
    const indexing::Query& query = std::get<indexing::Query>(asked);

    document::LineReader reader;
    if (!reader.InputStream.Open(options.input)) {
        Say(form::PromptOf(form::PromptId::ReadError).text);
        Say(OpenFailure(options.input));
        return kInputUnreadable;
    }
    indexing::Frequency counted;
    {
        // The enclosing block ends this object, and so erases the progress line, before any of the
        // messages below are printed.
        TerminalProgress progress(::isatty(STDERR_FILENO) == 1);
        search::ScanOptions scan;
        scan.progress = [&progress](std::int64_t done, std::int64_t total) {
            progress.Show(done, total);
        };
        counted = indexing::CountValues(reader, query, scan);
    }
    // A fault discards everything counted so far: nothing has been written to stdout yet, so a
    // partial count can't be mistaken for a full one.
    if (counted.fault) {
        Say(form::PromptOf(form::PromptId::ReadError).text);
        if (counted.fault.kind == search::Fault::ReadError)
            Say("a read of the input file failed partway: " + options.input +
                Reason(counted.fault.error));
        else
            Say("the input file got shorter while it was read (changed by another program): " +
                options.input);
        return kInputUnreadable;
    }
    const std::vector<indexing::Entry> entries = indexing::ByCount(counted.counts);
    std::size_t shown = entries.size();
    // Digits admits no sign, so the cast to unsigned keeps the value. A K above the number of
    // entries leaves them all shown; K of 0 prints none, but the summary still follows.
    if (options.top && std::uint64_t(*options.top) < shown)
        shown = std::size_t(*options.top);
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) {
        out += base::IntToStr(entries[i].second);
        out += '\t';
        // Appended as raw bytes, without decoding. A value may hold a TAB itself, so a reader
        // should split at the first TAB, which always follows the count.
        out.append(entries[i].first);
        out += '\n';
        // Output is handed over in pieces of about 64 KiB (65536 bytes), so a file with very many
        // distinct values does not need its whole output in one string.
        if (out.size() >= (std::size_t{1} << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The results of fwrite are not looked at one by one: the stream's error flag stays set after
    // a failed write, so ferror still reports an early one here, and fflush brings out failures in
    // what was still buffered.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say("a write to stdout failed" + Reason(errno));
        return kWriteError;
    }
    // Counts all the distinct values found, also when --top printed fewer.
    Say(std::to_string(counted.lines) + " lines counted, " + std::to_string(counted.counts.size()) +
        " distinct values, " + std::to_string(counted.unreached) +
        " lines the field does not reach");
    return kDone;
}

// The proposal as a layout file on stdout, each field's reason on stderr.
int ProposeLayout(const Options& options)
{
    document::InputStream input;
    if (!input.Open(options.input)) {
        Say(form::PromptOf(form::PromptId::ReadError).text);
        Say(OpenFailure(options.input));
        return kInputUnreadable;
    }
    // The second argument caps the number of fields at the slots a layout has; the loop below
    // indexes the layout's arrays by field number and depends on that cap.
    const indexing::Proposal proposal = indexing::ProposeLayout(input, layout::kFields);
    // Tested before the empty case, so that a failed read exits with 3 and is not reported as a
    // file with nothing to propose.
    if (proposal.readFailed) {
        Say(form::PromptOf(form::PromptId::ReadError).text);
        Say("a read of the input file failed: " + options.input);
        return kInputUnreadable;
    }
    if (proposal.fields.empty()) {
        Say(proposal.why);
        Say(proposal.whyEnglish);
        return kNothingToPropose;
    }
    layout::Layout proposed;
    for (std::size_t n = 0; n < proposal.fields.size(); ++n) {
        const indexing::ProposedField& field = proposal.fields[n];
        proposed.fields[n].position = QString::number(field.position);
        proposed.fields[n].length = QString::number(field.length);
        // Ranks count from 1 while the arrays count from 0, so slot 0 gets rank 1 and is reported
        // as No1. A field at position 1 with length 8 is reported as "No1 1+8", then its kind and
        // reason.
        proposed.ranks[n] = QString::number(n + 1);
        proposed.names[n] = QString::fromStdString(field.kind);
        Say("No" + std::to_string(n + 1) + " " + std::to_string(field.position) + "+" +
            std::to_string(field.length) + " " + field.kind + "「" + field.reason + "」");
    }
    const QByteArray json = layout::ToJson(proposed);
    std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say("a write to stdout failed" + Reason(errno));
        return kWriteError;
    }
    Say(std::to_string(proposal.fields.size()) + " fields proposed from " +
        std::to_string(proposal.linesSampled) + " lines sampled");
    return kDone;
}

}  // namespace

int main(int argc, char** argv)
{
    // With SIGPIPE ignored, writing to a pipe whose reader has gone makes the write fail instead
    // of killing the process, so the checks after the output can report it and exit with
    // kWriteError.
    std::signal(SIGPIPE, SIG_IGN);
    std::variant<Options, int> parsed = ParseOptions(argc, argv);
    if (const int* code = std::get_if<int>(&parsed))
        return *code;
    // Comes after the options are parsed, so --help, --version and usage errors work even with a
    // Qt that lacks the converter.
    if (!cp932::Available()) {
        Say("this Qt has no CP932 converter (Qt must be built with ICU)");
        return kUnexpected;
    }
    try {
        const Options& options = std::get<Options>(parsed);
        return options.proposeLayout ? ProposeLayout(options) : Frequency(options);
    } catch (const std::bad_alloc&) {
        Say("メモリが足りません。");
        Say("out of memory");
        return kOutOfMemory;
    } catch (const std::exception& error) {
        Say(error.what());
        return kUnexpected;
    }
}
