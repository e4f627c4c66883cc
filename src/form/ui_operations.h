#pragma once
// Everything the commands ask of the person at the desk, and nothing more. The window is one
// implementation, the batch export another, the tests' script a third.
//
// Control texts and grid cells cross as CP932 bytes; a memo's lines are joined by CR LF.
// Prompts are named by PromptId; their texts and captions are the program's own fixed messages,
// in UTF-8. Paths are in the file system's own bytes.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace form {

// The edits and memos, by the names the window designer gave them.
enum class Control {
    OpenFil,
    SeeEdit,
    Edit1,
    Edit2,
    Edit3,
    Edit4,
    Edit5,
    Edit6,
    Edit7,
    Edit8,
    Edit9,
    Edit10,
    Edit11,
    Edit12,
    Edit13,
    SaveFil,
    Memo1,
    Memo2,
    Memo3,
    Memo4,
    Memo5,
    Memo6,
    Memo7,
    Memo8,
    Memo9,
    Memo10,
    Memo11,
};

// The join-rank edit of field No `field` (1 to 12): Edit2 for No1 ... Edit13 for No12.
constexpr Control JoinEdit(int field)
{
    return static_cast<Control>(static_cast<int>(Control::Edit2) + field - 1);
}

// The designer's name of a control ("Memo8"), for messages and tests.
const char* ControlName(Control control);

enum class Buttons { Ok, YesNo };
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Every prompt the commands show. The batch export gives each its own meaning by this name,
// so rewording a prompt cannot change what it means there.
enum class PromptId {
    OpenConfirm,       // File > Open: read the chosen file?
    ReadError,         // the input cannot be opened, or a read of it failed partway
    NotReadyToRead,    // SEARCH with no line read
    NoSearchText,      // SEARCH with 検索文字 empty
    PositionIgnored,   // SEARCH: the position and length are not digits; search anywhere?
    NoMatch,           // SEARCH found nothing
    NoSearchData,      // SNext without a hit before it
    LastLine,          // SNext reached the end
    NoFields,          // field No1 has no position and length
    NotReadyToWrite,   // File > Save with no record
    NoWriteCount,      // 抽出数 empty
    BadWriteCount,     // 抽出数 not "+" and digits
    ExportAll,         // 抽出数 "+": write every matching line?
    OutputIsInput,     // the chosen output is the file being read
    OverwriteConfirm,  // the chosen output exists
    SaveConfirm,       // write to the chosen file?
    CannotCreate,      // the output cannot be created
    WriteError,        // a write to the output failed
    Exported,          // File > Save is done
    // Rows only (CSV/TSV).
    Undecodable,  // a strict run met a value that does not decode, and ended there
    Replaced,     // values that did not decode were written with U+FFFD
};

struct PromptText {
    PromptId id;
    const char* text;
    const char* caption;
    Buttons buttons;
};

// What each prompt shows, in PromptId's order.
inline constexpr std::array<PromptText, 21> kPrompts{{
    {PromptId::OpenConfirm, "選択したfileを読込みます", "FILE選択", Buttons::YesNo},
    {PromptId::ReadError, "読み込みエラーが発生しました", "エラー", Buttons::Ok},
    {PromptId::NotReadyToRead, "読み込み準備が出来ていません", "読み込みエラー", Buttons::Ok},
    {PromptId::NoSearchText, "検索文字を入力して下さい", "検索文字", Buttons::Ok},
    {PromptId::PositionIgnored, "検索文字の位置長さは無視されます。", "検索文字", Buttons::YesNo},
    {PromptId::NoMatch, "該当データはありません", "データ無し", Buttons::Ok},
    {PromptId::NoSearchData, "検索データがありません。", "検索ＮＧ", Buttons::Ok},
    {PromptId::LastLine, "最後のデータに到達しました。", "データ最終", Buttons::Ok},
    {PromptId::NoFields, "抽出条件が有りません。", "抽出条件", Buttons::Ok},
    {PromptId::NotReadyToWrite, "書き込み準備が出来ていません。", "準備エラー", Buttons::Ok},
    {PromptId::NoWriteCount, "書き込み数がありません。", "書込み数", Buttons::Ok},
    {PromptId::BadWriteCount, "正しい書き込み数をいれてください。", "書込み数ＮＧ", Buttons::Ok},
    {PromptId::ExportAll, "すべてのデータを書き出します", "書き出し確認", Buttons::YesNo},
    {PromptId::OutputIsInput, "読み込み中のFileには書き出せません。", "エラー", Buttons::Ok},
    {PromptId::OverwriteConfirm, "同じFile名が有ります、上書きしますか？", "上書き確認",
     Buttons::YesNo},
    {PromptId::SaveConfirm, "選択したfileで書き出します", "FILE選択", Buttons::YesNo},
    {PromptId::CannotCreate, "書き込みFileが作成できません。", "エラー", Buttons::Ok},
    {PromptId::WriteError, "書き込みエラーが発生しました。", "エラー", Buttons::Ok},
    {PromptId::Exported, "File出力完了。", "書き出し", Buttons::Ok},
    {PromptId::Undecodable, "CP932として読めない値がありました。書き出しを中止しました。", "エラー",
     Buttons::Ok},
    {PromptId::Replaced, "CP932として読めないバイトをU+FFFDに置き換えました。", "書き出し",
     Buttons::Ok},
}};

constexpr const PromptText& PromptOf(PromptId id)
{
    return kPrompts[static_cast<std::size_t>(id)];
}

constexpr bool PromptsInOrder()
{
    for (std::size_t i = 0; i < kPrompts.size(); ++i)
        if (static_cast<std::size_t>(kPrompts[i].id) != i)
            return false;
    return PromptOf(PromptId::Exported).id == PromptId::Exported;
}
static_assert(PromptsInOrder(), "kPrompts lists every PromptId once, in order");

// The hourglass for the length of a loop over the file. The loop reports how far it has come;
// a window uses that to show progress and keep answering the window system.
class BusyScope {
public:
    virtual ~BusyScope() = default;
    // `done` of `total` bytes of the input (total 0 when unknown).
    virtual void Progress(std::int64_t done, std::int64_t total) { (void)done, (void)total; }
};

class UiOperations {
public:
    virtual ~UiOperations() = default;

    virtual std::string Text(Control control) = 0;
    virtual void SetText(Control control, std::string_view bytes) = 0;
    // Shows a path (OpenFil, SaveFil); what the user sees of bytes that are not valid in the
    // system's encoding is the window's business.
    virtual void SetPathText(Control control, const std::string& path) = 0;
    virtual void AppendLine(Control memo, std::string_view bytes) = 0;
    virtual std::string Cell(int col, int row) = 0;
    virtual void SetCell(int col, int row, std::string_view bytes) = 0;

    // Shows PromptOf(id). Returns kIdOk, or kIdYes / kIdNo for Buttons::YesNo.
    virtual int Prompt(PromptId id) = 0;
    // A path, or nothing when cancelled.
    virtual std::optional<std::string> ChooseOpenFile() = 0;
    virtual std::optional<std::string> ChooseSaveFile() = 0;

    virtual std::unique_ptr<BusyScope> Busy() = 0;
    virtual void Close() = 0;
};

}  // namespace form
