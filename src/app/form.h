#pragma once
// The main window. Each group of members below is defined in the folder its comment names.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>

#include "document/input_stream.h"
#include "document/output_stream.h"
#include "search/condition.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

enum class Buttons { Ok, YesNo };
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// What the window asks of the person at the desk. The program uses Qt's message boxes and
// file dialogs; tests put a script in their place.
struct Dialogs {
    // UTF-8 text and caption; returns kIdOk, kIdYes or kIdNo.
    std::function<int(const std::string& text, const std::string& caption, Buttons buttons)>
        prompt;
    // A path in the file system's encoding, or nothing when cancelled.
    std::function<std::optional<std::string>()> chooseOpenFile;
    std::function<std::optional<std::string>()> chooseSaveFile;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
    friend class TForm1Probe;

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Replaces the prompts and file dialogs (tests).
    void SetDialogs(Dialogs dialogs);
    static Dialogs QtDialogs(QWidget* owner);

    // src/app: the controls, named as the window designer named them
    QLineEdit* OpenFil;
    QLineEdit* SeeEdit;
    QLineEdit* Edit1;
    std::array<QLineEdit*, 12> JoinEdits;  // Edit2 ... Edit13
    QLineEdit* SaveFil;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    QPlainTextEdit* Memo3;
    QPlainTextEdit* Memo4;
    QPlainTextEdit* Memo5;
    QPlainTextEdit* Memo6;
    QPlainTextEdit* Memo7;
    QPlainTextEdit* Memo8;
    QPlainTextEdit* Memo9;
    QPlainTextEdit* Memo10;
    QPlainTextEdit* Memo11;
    QTableWidget* StringGrid;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QAction* Open1;
    QAction* Save1;
    QAction* Quiet1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // src/app: layout, binding, Quiet
    void BuildControls();
    void BindCommands();
    void Quiet1Click();
    // Runs one command; a conversion error (or any other exception) is shown in the error box
    // and the window goes on.
    void Run(void (TForm1::*command)());

    // src/app: the operations the commands use. Texts are CP932 bytes; a memo's lines are
    // joined by CR LF.
    std::string Text(const QLineEdit* edit) const;
    std::string Text(const QPlainTextEdit* memo) const;
    void SetText(QLineEdit* edit, const std::string& bytes);
    void SetText(QPlainTextEdit* memo, const std::string& bytes);
    void SetPathText(QLineEdit* edit, const std::string& path);
    void AppendLine(QPlainTextEdit* memo, const std::string& bytes);
    std::string Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& bytes);
    int Prompt(const std::string& text, const std::string& caption, Buttons buttons);
    std::optional<std::string> ChooseOpenFile();
    std::optional<std::string> ChooseSaveFile();

    // src/document: File > Open, NEXT, TOP, BACK and the shared steps
    void Open1Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void SeekTo(std::int64_t offset);
    void ReadNextLine();
    void ShowCurrentLine();

    // src/fields: the field table, join order and records
    void ExtractFields();
    void WriteRecord();
    std::string_view CutField(std::string_view line, int field) const;

    // src/search: SEARCH, SNext and the scan they share
    void Button4Click();
    void Button5Click();
    bool MatchesSearch(std::string_view line, std::string_view text) const;
    search::Condition SearchCondition() const;
    bool FindNextMatch(const std::string& text);
    void RestartInput();

    // src/export: File > Save
    struct ExportRun {
        std::optional<std::int64_t> firstLineNo;
        std::int64_t handled = 0;
    };
    void Save1Click();
    ExportRun ExportMatchingLines(const std::string& text, std::optional<std::int64_t> limit);
    void AbandonExport();  // the refusals that clear both streams and reset the counters

    std::string_view CurrentLine() const;

    Dialogs dialogs_;

    // Document state
    bool SearchHit = false;
    bool RecordReady = false;
    bool PositionalSearch = false;
    document::InputStream InputStream;
    document::OutputStream OutputStream;  // after InputStream, so destroyed before it
    std::string InputPath;
    std::string OutputPath;
    std::array<char, document::kLineBufferSize> LineBuffer{};
    std::int64_t NextPos = 0;
    std::int64_t LineNo = 0;
    std::int64_t LineLen = 0;
    std::int64_t LineStart = 0;
    std::int64_t LineBytes = 0;
    std::int32_t SearchPos = 0;
    std::int32_t SearchLen = 0;
    std::array<std::int32_t, 12> JoinOrder{};
    std::string LastRecord;

    // The joined fields' positions and lengths, converted once for an export's records and
    // dropped whenever the grid or the join order changes.
    struct Slice {
        std::int32_t position;
        std::int32_t length;
    };
    std::optional<std::vector<Slice>> RecordSlices;
    std::string Record;  // reused for every record, so the line loop allocates nothing
};
