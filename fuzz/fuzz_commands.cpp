// Random command sequences on small random files, run twice on fresh forms: once with the fast
// scans and once with every line read one by one. After every step both must show the same
// controls, cells and prompts and hold the same document state; at the end every output file
// must hold the same bytes.
//
// Input: [file length, 2 bytes, low first][file description][steps...]
// File description: literal bytes, except 0xFF v hi lo, which stands for byte v repeated
// (hi * 256 + lo) % 8192 times, so lines past the 2549-byte limit cost four bytes.
// A step is an operation byte and what that operation takes: a text, a choice, the Yes/No
// answers of its prompts (bit i set: No to the i-th question). The disk can be made to fill up
// after a few bytes of output, so that exports fail part way.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "cold_streams.h"
#include "form/tform1.h"
#include "fuzz_support.h"
#include "scripted_ui.h"
#include "temp_files.h"

namespace {

using fuzzing::Input;

using form::Control;

constexpr std::size_t kMaxFileSize = 12 * 1024;
constexpr std::size_t kMaxSteps = 48;

// What a person types into a cell, an edit or a memo: numbers of every size and sign, the
// write count's plus, blanks and line breaks, letters and CP932 bytes, whole or broken.
std::string Text(Input& in, const std::string& file)
{
    static const char* const kPieces[] = {
        "0",          "1",           "2",          "3",
        "5",          "9",           "12",         "+",
        "-",          " ",           "\r\n",       "A",
        "B",          "AB",          "\x82",       "\x82\x50" /* full-width 1 */,
        "2549",       "2550",        "-1",         "2147483647",
        "2147483648", "-2147483648", "99999999999"};
    constexpr std::size_t kCount = std::size(kPieces);
    std::string text;
    for (int pieces = in.Next() % 8; pieces > 0; --pieces) {
        const std::size_t pick = in.Next() % (kCount + 2);
        if (pick < kCount) {
            text += kPieces[pick];
        } else if (pick == kCount) {
            text.push_back(static_cast<char>(in.Next()));  // any byte, NUL included
        } else if (!file.empty()) {
            // A piece of the file, so that searches find something.
            const std::size_t from = (std::size_t{in.Next()} << 5) % file.size();
            text += file.substr(from, in.Next() % 8 + 1);
        }
    }
    return text;
}

enum class Op {
    SetCell,
    SetRank,
    SetText,
    Open,
    OpenRefused,
    OpenCancelled,
    Next,
    Back,
    Top,
    Search,
    SNext,
    Save,
    SaveElsewhere,
    Quiet,
    DiskRoom,
    GoToLine,
};

struct Step {
    Op op;
    int a = 0, b = 0;  // cell column and row, rank field, control, choice of path
    std::string text;
    std::uint8_t answers = 0;
};

std::vector<Step> Steps(Input& in, const std::string& file)
{
    static constexpr Control kTexts[] = {Control::SeeEdit, Control::Memo9, Control::Memo11,
                                         Control::Memo8};
    std::vector<Step> steps;
    int saves = 0;
    while (!in.Empty() && steps.size() < kMaxSteps) {
        Step step{};
        switch (in.Next() % 22) {
        case 0:
        case 1: {
            step.op = Op::SetCell;
            const std::uint8_t b = in.Next();
            step.a = 1 + (b & 1);
            step.b = 1 + (b >> 1) % 12;
            step.text = Text(in, file);
            break;
        }
        case 2:
            step.op = Op::SetRank;
            step.a = 1 + in.Next() % 12;
            step.text = Text(in, file);
            break;
        case 3:
        case 4:
            step.op = Op::SetText;
            step.a = static_cast<int>(kTexts[in.Next() % std::size(kTexts)]);
            step.text = Text(in, file);
            break;
        case 5:
        case 6: step.op = Op::Open; break;
        case 7:
            step.op = Op::OpenRefused;
            step.a = in.Next() % 3;
            break;
        case 8: step.op = Op::OpenCancelled; break;
        case 9:
        case 10: step.op = Op::Next; break;
        case 11: step.op = Op::Back; break;
        case 12: step.op = Op::Top; break;
        case 13:
        case 14: step.op = Op::Search; break;
        case 15: step.op = Op::SNext; break;
        case 16:
        case 17:
            step.op = Op::Save;
            step.a = saves++;
            break;
        case 18:
            step.op = Op::SaveElsewhere;
            step.a = in.Next() % 5;
            step.b = std::max(saves - 1, 0);  // the last fresh output, which may exist by now
            break;
        case 19: step.op = Op::Quiet; break;
        case 21:
            step.op = Op::GoToLine;
            step.a = in.Next() % 40;
            break;
        default:
            step.op = Op::DiskRoom;
            step.a = in.Next();
            break;
        }
        step.answers = in.Next();
        steps.push_back(std::move(step));
    }
    return steps;
}

// Control texts are CP932 and shown as hex past ASCII; prompts are UTF-8 and shown as they are.
std::string Show(std::string_view bytes, bool utf8 = false)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 160; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x20 && c < 0x7F && c != '\\') || (utf8 && c >= 0x80)) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > 160)
        out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string Describe(const Step& step)
{
    switch (step.op) {
    case Op::SetCell:
        return "cell(" + std::to_string(step.a) + "," + std::to_string(step.b) + ") = '" +
               Show(step.text) + "'";
    case Op::SetRank:
        return form::ControlName(form::JoinEdit(step.a)) + std::string(" = '") + Show(step.text) +
               "'";
    case Op::SetText:
        return form::ControlName(static_cast<Control>(step.a)) + std::string(" = '") +
               Show(step.text) + "'";
    case Op::Open: return "File > Open of the file";
    case Op::OpenRefused:
        return std::string("File > Open of ") + (step.a == 0   ? "a folder"
                                                 : step.a == 1 ? "/dev/null"
                                                               : "a missing path");
    case Op::OpenCancelled: return "File > Open cancelled";
    case Op::Next: return "NEXT";
    case Op::Back: return "BACK";
    case Op::Top: return "TOP";
    case Op::Search: return "SEARCH";
    case Op::SNext: return "SNext";
    case Op::Save: return "File > Save to out" + std::to_string(step.a);
    case Op::SaveElsewhere: {
        static const char* const kWhere[] = {"cancelled", "to the last out", "to /dev/full",
                                             "to the file being read", "into a missing folder"};
        return std::string("File > Save ") + kWhere[step.a];
    }
    case Op::Quiet: return "Quiet";
    case Op::GoToLine: return "Go to line " + std::to_string(step.a);
    case Op::DiskRoom:
        return step.a < 128 ? "the disk fills up after " + std::to_string(step.a % 64) + " bytes"
                            : "the disk has room";
    }
    return "?";
}

// A scratch folder of our own for the outputs and for a folder to refuse.
const std::string& Scratch()
{
    // Never destroyed, so the removal at exit can still name it.
    static const std::string& dir = *[] {
        auto* name = new std::string(
            (std::filesystem::temp_directory_path() / "kelvad-fuzz-commands-XXXXXX").string());
        if (!::mkdtemp(name->data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Scratch(), ignored);
        });
        return name;
    }();
    return dir;
}

std::string OutPath(int n)
{
    return Scratch() + "/out" + std::to_string(n);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file every sequence reads.
const fuzzing::MemFile& InputFile()
{
    static const fuzzing::MemFile file = fuzzing::NewMemFile("kelvad_fuzz_commands");
    return file;
}

void StoreInput(const std::string& bytes)
{
    fuzzing::Store(InputFile(), bytes);
}

constexpr int kControls = static_cast<int>(Control::Memo11) + 1;
constexpr int kCells = 13 * 3;
constexpr const char* kNumberNames[] = {"SearchHit",
                                        "RecordReady",
                                        "PositionalSearch",
                                        "NextPos",
                                        "LineNo",
                                        "LineLen",
                                        "LineStart",
                                        "LineBytes",
                                        "SearchPos",
                                        "SearchLen",
                                        "InputStream open",
                                        "InputStream at end",
                                        "InputStream failed",
                                        "InputStream tell",
                                        "OutputStream open",
                                        "OutputStream failed",
                                        "busy scopes",
                                        "busy now",
                                        "closed"};
constexpr const char* kStringNames[] = {"LastRecord", "LineBuffer", "InputPath", "OutputPath",
                                        "output file"};

// Everything a person or a later command could tell apart.
struct Snapshot {
    std::array<std::string, kControls> texts;
    std::array<std::string, kCells> cells;
    std::vector<std::string> prompts;  // those of this step
    std::array<std::int64_t, std::size(kNumberNames)> numbers{};
    fields::JoinOrder joinOrder{};
    std::array<std::string, std::size(kStringNames)> strings;
    bool operator==(const Snapshot&) const = default;

    // Name and value of every entry, for the report of a mismatch.
    std::vector<std::pair<std::string, std::string>> Rows() const
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int c = 0; c < kControls; ++c)
            rows.emplace_back(form::ControlName(static_cast<Control>(c)), texts[std::size_t(c)]);
        for (int i = 0; i < kCells; ++i)
            rows.emplace_back("cell(" + std::to_string(i % 3) + "," + std::to_string(i / 3) + ")",
                              cells[std::size_t(i)]);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            rows.emplace_back(kNumberNames[i], std::to_string(numbers[i]));
        for (std::size_t i = 0; i < joinOrder.size(); ++i)
            rows.emplace_back("JoinOrder " + std::to_string(i + 1), std::to_string(joinOrder[i]));
        for (std::size_t i = 0; i < strings.size(); ++i)
            rows.emplace_back(kStringNames[i], strings[i]);
        // Last, so that a prompt more or less does not shift the rows above.
        for (const std::string& p : prompts)
            rows.emplace_back("prompt", p);
        return rows;
    }
};

Snapshot Take(form::TForm1& f, ScriptedUi& ui, std::size_t promptsBefore, const Step& step)
{
    Snapshot s;
    for (int c = 0; c < kControls; ++c)
        s.texts[std::size_t(c)] = ui.Text(static_cast<Control>(c));
    for (int i = 0; i < kCells; ++i)
        s.cells[std::size_t(i)] = ui.Cell(i % 3, i / 3);
    for (std::size_t i = promptsBefore; i < ui.prompts.size(); ++i) {
        const ScriptedUi::Prompted& p = ui.prompts[i];
        s.prompts.push_back(p.text + " | " + p.caption +
                            (p.buttons == form::Buttons::YesNo ? " | Yes/No" : " | OK"));
    }
    s.numbers = {f.SearchHit,
                 f.RecordReady,
                 f.PositionalSearch,
                 f.NextPos,
                 f.LineNo,
                 f.LineLen,
                 f.LineStart,
                 f.LineBytes,
                 f.SearchPos,
                 f.SearchLen,
                 f.InputStream.IsOpen(),
                 f.InputStream.AtEnd(),
                 f.InputStream.Failed(),
                 f.InputStream.Tell(),
                 f.OutputStream.IsOpen(),
                 f.OutputStream.Failed(),
                 ui.busyScopes,
                 ui.busyDepth,
                 ui.closed};
    s.joinOrder = f.JoinOrder;
    s.strings = {f.LastRecord, std::string(f.Reader.Line()), f.InputPath, f.OutputPath, ""};
    // What reached the output file by the time the command returned.
    if ((step.op == Op::Save || step.op == Op::SaveElsewhere) &&
        f.OutputPath.rfind(Scratch() + "/", 0) == 0)
        s.strings[4] = ReadFile(f.OutputPath);
    return s;
}

struct Run {
    std::vector<Snapshot> snapshots;  // after each step
    std::vector<std::string> outputs;
};

// Go to line as TOP and n-1 NEXT reach it: only the last of them shows what ExtractFields
// says of its line, as Go to line shows it once. The line count is the index's.
void TopThenNext(form::TForm1& f, ScriptedUi& ui, std::int64_t n)
{
    const form::TForm1::GoToResult count = f.GoToLine(0);
    if (count.outcome != form::TForm1::GoTo::NoSuchLine || n < 1 || n > count.lines)
        return;
    const std::size_t before = ui.prompts.size();
    for (std::int64_t line = 1; line < n; ++line) {
        try {
            line == 1 ? f.Button2Click() : f.Button1Click();
        } catch (const base::ConversionError&) {
        }
    }
    ui.prompts.erase(ui.prompts.begin() + std::ptrdiff_t(before), ui.prompts.end());
    n == 1 ? f.Button2Click() : f.Button1Click();
}

Run Replay(const std::vector<Step>& steps, const std::string& file, int outputs, bool fast)
{
    StoreInput(file);  // a save onto the input path may have emptied it
    Run run;
    {
        ScriptedUi ui;
        auto f = std::make_unique<form::TForm1>(ui);
        search::ScanOptions options;
        options.fast = fast;
        // Workers over chunks small enough to end anywhere in these files.
        options.chunkBytes = std::int64_t(3 + file.size() % 29);
        options.workers = int(1 + file.size() % 3);
        // A third of the files taken as cold: one stream, then several.
        if (file.size() / 3 % 3 == 0)
            options = TakenAsCold(options, ColdChoice::OneThenSeveral);
        f->SetScanOptions(options);
        f->Initialise();
        for (const Step& step : steps) {
            const std::size_t promptsBefore = ui.prompts.size();
            const int busyBefore = ui.busyScopes;
            int question = 0;
            ui.answer = [&](const ScriptedUi::Prompted& p) {
                if (p.buttons != form::Buttons::YesNo)
                    return form::kIdOk;
                return (step.answers >> (question++ % 8)) & 1 ? form::kIdNo : form::kIdYes;
            };
            ui.openChoice = [] { return std::optional<std::string>(); };
            ui.saveChoice = [] { return std::optional<std::string>(); };
            try {
                switch (step.op) {
                case Op::SetCell: ui.SetCell(step.a, step.b, step.text); break;
                case Op::SetRank: ui.SetText(form::JoinEdit(step.a), step.text); break;
                case Op::SetText: ui.SetText(static_cast<Control>(step.a), step.text); break;
                case Op::Open:
                    ui.openChoice = [] { return std::optional<std::string>(InputFile().path); };
                    f->Open1Click();
                    break;
                case Op::OpenRefused: {
                    const std::string paths[] = {Scratch(), "/dev/null", Scratch() + "/missing"};
                    ui.openChoice = [&] { return std::optional<std::string>(paths[step.a]); };
                    f->Open1Click();
                    break;
                }
                case Op::OpenCancelled: f->Open1Click(); break;
                case Op::Next: f->Button1Click(); break;
                case Op::Back: f->Button3Click(); break;
                case Op::Top: f->Button2Click(); break;
                case Op::Search: f->Button4Click(); break;
                case Op::SNext: f->Button5Click(); break;
                case Op::Save:
                    ui.saveChoice = [&] { return std::optional<std::string>(OutPath(step.a)); };
                    f->Save1Click();
                    break;
                case Op::SaveElsewhere: {
                    const std::string paths[] = {"", OutPath(step.b), "/dev/full", InputFile().path,
                                                 Scratch() + "/missing/out"};
                    if (step.a > 0)
                        ui.saveChoice = [&] { return std::optional<std::string>(paths[step.a]); };
                    f->Save1Click();
                    break;
                }
                case Op::Quiet: f->Quiet1Click(); break;
                case Op::GoToLine:
                    // The fast run goes through the index; the other the way a person would.
                    if (fast)
                        f->GoToLine(step.a);
                    else
                        TopThenNext(*f, ui, step.a);
                    break;
                case Op::DiskRoom:
                    if (step.a >= 128) {
                        f->OutputStream.SetWriteCall({});
                        break;
                    }
                    f->OutputStream.SetWriteCall(DiskWithRoom(std::size_t(step.a % 64)));
                    break;
                }
            } catch (const base::ConversionError& error) {
                // What the window's dispatcher would show.
                ui.prompts.push_back(
                    {"ConversionError '" + error.Text() + "'", error.Where(), form::Buttons::Ok});
            }
            // Waiting for the index is a busy scope or none, as the walk's thread has got on.
            if (step.op == Op::GoToLine)
                ui.busyScopes = busyBefore;
            run.snapshots.push_back(Take(*f, ui, promptsBefore, step));
        }
    }  // the form closes its files
    for (int n = 0; n < outputs; ++n) {
        const std::string path = OutPath(n);
        run.outputs.push_back(std::filesystem::exists(path) ? "exists: " + ReadFile(path)
                                                            : "missing");
        std::remove(path.c_str());
    }
    return run;
}

[[noreturn]] void Mismatch(const std::vector<Step>& steps, std::size_t upTo, const Snapshot& fast,
                           const Snapshot& plain)
{
    std::fprintf(stderr, "fuzz_commands mismatch after step %zu; the steps:\n", upTo + 1);
    for (std::size_t i = 0; i <= upTo && i < steps.size(); ++i)
        std::fprintf(stderr, "  %2zu %s\n", i + 1, Describe(steps[i]).c_str());
    std::fprintf(stderr, "%-22s %-40s %s\n", "", "fast scans", "every line read");
    const auto fastRows = fast.Rows(), plainRows = plain.Rows();
    const std::size_t n = std::max(fastRows.size(), plainRows.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = i < fastRows.size() ? fastRows[i].first : plainRows[i].first;
        const bool utf8 = name == "prompt";
        const std::string a = i < fastRows.size() ? Show(fastRows[i].second, utf8) : "(none)";
        const std::string b = i < plainRows.size() ? Show(plainRows[i].second, utf8) : "(none)";
        const bool differ =
            i >= fastRows.size() || i >= plainRows.size() || fastRows[i] != plainRows[i];
        std::fprintf(stderr, "%s %-20s %-40s %s\n", differ ? "!!" : "  ", name.c_str(), a.c_str(),
                     b.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(Scratch(), ignored);  // abort() skips the removal at exit
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::string file = fuzzing::FileContents(in, kMaxFileSize);
    const std::vector<Step> steps = Steps(in, file);
    int outputs = 0;  // out0 ... are the files a run may create in the scratch folder
    for (const Step& step : steps)
        if (step.op == Op::Save || step.op == Op::SaveElsewhere)
            outputs = std::max(outputs, (step.op == Op::Save ? step.a : step.b) + 1);

    const Run fast = Replay(steps, file, outputs, true);
    const Run plain = Replay(steps, file, outputs, false);
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (fast.snapshots[i] != plain.snapshots[i])
            Mismatch(steps, i, fast.snapshots[i], plain.snapshots[i]);
    for (int n = 0; n < outputs; ++n)
        if (fast.outputs[std::size_t(n)] != plain.outputs[std::size_t(n)]) {
            std::fprintf(stderr, "fuzz_commands mismatch: out%d after the last step\n", n);
            Snapshot a, b;
            a.strings[4] = fast.outputs[std::size_t(n)];
            b.strings[4] = plain.outputs[std::size_t(n)];
            Mismatch(steps, steps.size() - 1, a, b);
        }
    return 0;
}
