#pragma once
// The main window: the controls, their texts as CP932 bytes, the dialogs and the busy cursor,
// and the one dispatcher every command runs through. The commands themselves are the core's.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

#include "app/field_tools.h"
#include "form/tform1.h"
#include "form/ui_operations.h"

class QAction;
class QMenu;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QFileDialog;

namespace app {

class BusyState;
using form::Buttons;
using form::kIdNo;
using form::kIdOk;
using form::kIdYes;

// What the window asks of the person at the desk. The program uses Qt's message boxes and
// file dialogs; tests put a script in their place.
struct Dialogs {
    // UTF-8 text and caption; returns kIdOk, kIdYes or kIdNo.
    std::function<int(const std::string& text, const std::string& caption, Buttons buttons)> prompt;
    // A path in the file system's encoding, or nothing when cancelled.
    std::function<std::optional<std::string>()> chooseOpenFile;
    std::function<std::optional<std::string>()> chooseSaveFile;
    // Layout files (File > Save layout…, Open layout…); empty answers as cancelled.
    std::function<std::optional<std::string>()> chooseLayoutToSave;
    std::function<std::optional<std::string>()> chooseLayoutToOpen;
    // View > Go to line: the text typed (UTF-8), or nothing when cancelled.
    std::function<std::optional<std::string>()> askLine;
    // File > CSV/TSV で書き出し…: how the rows are written, starting from the last choice; or
    // nothing when cancelled.
    std::function<std::optional<exporting::RowFormat>(const exporting::RowFormat& last)> askRows;
    // View > Propose a layout…: the proposal shown as a list while its ticks are on Memo1;
    // whether the ranks are to be filled in too, or nothing when cancelled.
    std::function<std::optional<bool>(const indexing::Proposal& proposal, int freeRows)>
        askProposal;
    // The fields' names, starting from `names` with field `focus` (1 to 12) first; or nothing
    // when cancelled.
    std::function<std::optional<FieldNames>(const FieldNames& names, int focus)> askNames;
};

// Qt's file dialog for a layout file, starting in `folder` (layout_menu.cpp).
std::optional<std::string> ChooseLayoutFile(QWidget* owner, bool save, const QString& folder);

// The save dialog's settings: the default suffix and the two filters.
void ConfigureSaveDialog(QFileDialog& dialog);

// A dialog of the window's own takes the window's font: a window does not inherit it, and
// under ja_JP the system's fallback font differs.
void TakeOwnersFont(QWidget& dialog, const QWidget* owner);

class ByteView;
class RecordsTable;
struct LineNotes;

class MainWindow : public QMainWindow, public form::UiOperations {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Replaces the prompts and file dialogs (tests).
    void SetDialogs(Dialogs dialogs);
    const Dialogs& CurrentDialogs() const { return dialogs_; }
    // Qt's dialogs. The open dialog starts in the home folder, the save dialog in the folder
    // of `inputPath()` (the file being read, when there is one); after that each starts where
    // it was last left. The layout dialogs start where a layout was last opened or saved,
    // else beside the file being read.
    static Dialogs QtDialogs(QWidget* owner, std::function<std::string()> inputPath = {});

    form::TForm1& Core() { return core_; }
    // File > Open with `path` as the dialog's answer, for this one command: a dropped file, or
    // the one the program was started with.
    void OpenDropped(const std::string& path);

    // The controls, named as the window designer named them.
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
    // File > Save written as rows of CSV or TSV, right after Save1.
    QAction* SaveRows1;
    QAction* Quiet1;
    QAction* SaveLayout1;
    QAction* OpenLayout1;
    // View > Go to line, and the line index's progress or the file's line count.
    QAction* GoToLine1;
    QLabel* IndexStatus;
    // View > 値の頻度… (the grid row of the current cell; also the grid's context menu) and
    // 行の長さの頻度, each in a window of its own (frequency_window.cpp).
    QAction* Frequency1;
    QAction* LineLengths1;
    // View > Records: the records table, made when first asked for (records_table.cpp).
    QAction* RecordsTable1;
    RecordsTable* Records = nullptr;
    // A row of the records table chosen: Go to line of it, as a command.
    void GoToLineFromTable(std::int64_t line);
    // View > Propose a layout…, the selection in Memo1 to the next free grid row (also in
    // Memo1's context menu), and the fields' names (also in the grid's context menu).
    QAction* ProposeLayout1;
    QAction* FieldFromSelection1;
    QAction* FieldNames1;
    // The fields' names: the window's own, kept in layout files; no command reads them.
    const FieldNames& Names() const { return fieldNames_; }
    void SetNames(const FieldNames& names);
    // The names item of grid row `row`'s context menu.
    void AddFieldItems(QMenu& menu, int row);
    // The line holding byte `offset`, once the index has reached it.
    void GoToByteFromTable(std::int64_t offset);
    // In the status line: where Memo1's caret stands, in bytes.
    QLabel* CaretStatus;
    ByteView* Bytes;

    // The operations the commands use.
    std::string Text(form::Control control) override;
    void SetText(form::Control control, std::string_view bytes) override;
    void SetPathText(form::Control control, const std::string& path) override;
    void AppendLine(form::Control memo, std::string_view bytes) override;
    std::string Cell(int col, int row) override;
    void SetCell(int col, int row, std::string_view bytes) override;
    int Prompt(form::PromptId id) override;
    // The window's own messages beyond the commands' prompts go the same way.
    int Prompt(std::string_view text, std::string_view caption, Buttons buttons);
    std::optional<std::string> ChooseOpenFile() override;
    std::optional<std::string> ChooseSaveFile() override;
    std::unique_ptr<form::BusyScope> Busy() override;
    void Close() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BindCommands();
    // Beyond the commands: the layout menu items (layout_menu.cpp) and files dropped on the
    // window (drop.cpp). They touch only what a person could type or choose.
    void BuildExtras();
    void SaveLayoutClick();
    void OpenLayoutClick();
    // Go to line and the line index kept for the file held (go_to_line_dialog.cpp).
    void BuildLineIndexExtras();
    void GoToLineClick();
    void FollowLineIndex();
    // File > Save as rows and the dialog before it (rows_dialog.cpp).
    void BuildRowsExtras();
    void SaveRowsClick();
    void BuildFrequencyExtras();
    // Row 1 to 12 of the grid, or 0 for the line lengths.
    void FrequencyClick(int row);
    void BuildRecordsTableExtras();
    // The proposal, the selection to a field and the names (field_menu.cpp).
    void BuildFieldExtras();
    void ProposeLayoutClick();
    void FieldFromSelectionClick();
    void NameFieldsClick(int focus);

    void FollowRecordsTable();
    void GoToFromTable(const std::function<std::int64_t()>& line);
    // What the reader knows of the line about to be shown beyond its bytes.
    LineNotes ShownLineNotes(std::string_view bytes) const;
    // Runs one command; a conversion error (or any other exception) is shown in the error box
    // and the window goes on.
    void Run(void (form::TForm1::*command)());
    // The same for a command of the window's own built on the core's.
    void Run(const std::function<void()>& command);
    void Run(void (form::TForm1::*kind)(), const std::function<void()>& command);
    // Around every command: the status line it starts with, and a close held while it ran.
    void StartCommand(void (form::TForm1::*command)());
    void EndCommand();
    QLineEdit* Edit(form::Control control) const;
    QPlainTextEdit* Memo(form::Control control) const;

    Dialogs dialogs_;
    form::TForm1 core_;
    std::unique_ptr<BusyState> busy_;
    int commandDepth_ = 0;            // commands running, a prompt's loop and all
    exporting::RowFormat rowFormat_;  // the rows dialog's last answer, for this run only
    FieldNames fieldNames_;
};

}  // namespace app
