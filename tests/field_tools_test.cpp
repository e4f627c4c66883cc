// Filling the grid without counting bytes, through the real window offscreen: View > Propose a
// layout…, the selection in Memo1 to a field, and the fields' names, kept in layout files and
// shown as headings.
#include <QApplication>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include "app/byte_view.h"
#include "app/field_tools.h"
#include "app/frequency_window.h"
#include "app/records_table.h"
#include "document/input_stream.h"
#include "index/layout_proposal.h"
#include "text/layout.h"
#include "window_fixture.h"

namespace {

// The path starts at the source directory given by the build, so the sample is found whatever
// directory the tests run from.
const std::string kSample = std::string(KELVAD_SOURCE_DIR) + "/examples/sample.txt";

// Stands in for the two dialogs of these commands. Each replacement records what the window handed
// it and returns an answer the test set beforehand, so a test sets proposalAnswer or namesAnswer,
// triggers the command, then looks at the records.
class FieldToolsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Starts from the dialogs already installed and replaces two of them, so the fixture's
        // other answers stay in force.
        Dialogs dialogs = form->CurrentDialogs();
        dialogs.askProposal = [this](const indexing::Proposal& proposal, int freeRows) {
            asked.push_back(proposal);
            freeRowsTold = freeRows;
            // The ticks have to be looked up here, while the command is still waiting for the
            // answer: they are gone once it returns. For the same reason their units are copied,
            // and the tests compare the pointer with null but do not follow it.
            ticks = form->Memo1->findChild<app::StartTicks*>();
            tickUnits = ticks ? ticks->Units() : std::vector<qsizetype>{};
            return proposalAnswer;
        };
        dialogs.askNames = [this](const app::FieldNames& names, int focus) {
            namesStart = names;
            namesFocus = focus;
            return namesAnswer;
        };
        form->SetDialogs(std::move(dialogs));
    }

    // Every control's text and every cell, as the commands read them.
    std::vector<std::string> Controls() const
    {
        // The order matters to callers that index into the result: first the controls by their
        // enum value from 0 to Memo11, then the grid row by row, three cells to a row. The cell at
        // (col, row) is therefore at Memo11 + 1 + row * 3 + col.
        std::vector<std::string> bytes;
        for (int c = 0; c <= static_cast<int>(form::Control::Memo11); ++c)
            bytes.push_back(form->Text(static_cast<form::Control>(c)));
        // Thirteen rows, because the fields are in rows 1 to 12 and row 0 is compared too.
        for (int row = 0; row < 13; ++row)
            for (int col = 0; col < 3; ++col)
                bytes.push_back(form->Cell(col, row));
        return bytes;
    }

    // Positions count the text's UTF-16 units, not the file's bytes, so a kanji counts as one here
    // and as two in the file. A `from` above `to` gives a selection made backwards.
    void Select(qsizetype from, qsizetype to)
    {
        QTextCursor cursor(form->Memo1->document());
        cursor.setPosition(int(from));
        // KeepAnchor leaves the anchor at `from`; without it the cursor would move and select
        // nothing.
        cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(cursor);
    }

    std::string Status() const { return form->statusBar()->currentMessage().toStdString(); }

    // One entry for each time the proposal dialog was reached, so an empty list shows that the
    // command stopped before it.
    std::vector<indexing::Proposal> asked;
    int freeRowsTold = -1;
    app::StartTicks* ticks = nullptr;
    std::vector<qsizetype> tickUnits;
    // Unset is a cancelled dialog. True accepts with ranks filled in, false accepts and leaves the
    // ranks alone.
    std::optional<bool> proposalAnswer;
    app::FieldNames namesStart;
    int namesFocus = 0;
    // Unset is a cancelled dialog, which must keep the names as they were.
    std::optional<app::FieldNames> namesAnswer;
};

// Works the proposal out directly from the file, with the grid's 12 rows as the limit, to compare
// with what the window hands its dialog.
indexing::Proposal ProposalOf(const std::string& path)
{
    document::InputStream input;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(input.Open(path));
    return indexing::ProposeLayout(input, 12);
}

TEST_F(FieldToolsTest, AProposalIsShownAndCancellingChangesNothing)
{
    // With no file open the command must answer with this prompt and never get as far as the
    // dialog.
    ExpectPrompt("ファイルが開かれていません。", "Layout proposal");
    Trigger(form->ProposeLayout1);
    EXPECT_TRUE(asked.empty());

    OpenBare(kSample);
    const std::vector<std::string> before = Controls();
    // proposalAnswer is still unset here, so the dialog answers as cancelled.
    Trigger(form->ProposeLayout1);
    ASSERT_EQ(asked.size(), 1u);
    const indexing::Proposal expected = ProposalOf(kSample);
    ASSERT_EQ(asked[0].fields.size(), expected.fields.size());
    EXPECT_EQ(freeRowsTold, 12);
    // A tick before each proposed start on the line shown (ASCII and kanji alike), while the
    // dialog is open and not after.
    ASSERT_NE(ticks, nullptr);
    ASSERT_EQ(tickUnits.size(), expected.fields.size());
    const app::ShownLine& line = form->Bytes->Line();
    // ByteOf counts bytes from 0 and a field's position counts from 1: a field at position 1 must
    // have its tick at byte 0.
    for (std::size_t n = 0; n < tickUnits.size(); ++n)
        EXPECT_EQ(line.ByteOf(tickUnits[n]), std::size_t(expected.fields[n].position - 1));
    EXPECT_EQ(form->Memo1->findChild<app::StartTicks*>(), nullptr);
    EXPECT_EQ(Controls(), before);
    for (const QString& name : form->Names())
        EXPECT_TRUE(name.isEmpty());
}

// Accepts twice: first with ranks and one row already taken, then without ranks and with a single
// row free.
TEST_F(FieldToolsTest, AcceptingFillsTheFreeRowsInByteOrderAsTyped)
{
    OpenBare(kSample);
    // Row 2 is the person's own, with its rank and name.
    SetField(2, "200", "3");
    // Field 2 gets rank 4, the highest in use, so the proposed fields must be ranked from 5 on.
    SetRanks({"0", "4"});
    app::FieldNames names;
    // Names are indexed from 0, so this one belongs to row 2.
    names[1] = QStringLiteral("自分の");
    form->SetNames(names);
    std::vector<std::string> before = Controls();
    proposalAnswer = true;
    Trigger(form->ProposeLayout1);
    ASSERT_EQ(asked.size(), 1u);
    const indexing::Proposal proposal = asked[0];
    EXPECT_EQ(freeRowsTold, 11);
    // Two fields are the least that show the kept row being stepped over: they go to rows 1 and 3.
    // The second half also needs one field left without a row.
    ASSERT_GE(proposal.fields.size(), 2u);

    // The free rows in the order they are filled: 1, then 3 to 12. Cut to the number of proposed
    // fields, four fields would give 1, 3, 4 and 5.
    std::vector<int> rows = {1};
    for (int row = 3; row <= 12; ++row)
        rows.push_back(row);
    rows.resize(std::min(rows.size(), proposal.fields.size()));
    for (std::size_t n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE(rows[n]);
        const int row = rows[n];
        EXPECT_EQ(form->Cell(1, row), std::to_string(proposal.fields[n].position));
        EXPECT_EQ(form->Cell(2, row), std::to_string(proposal.fields[n].length));
        // Ranks after the highest kept one, in byte order; names by kind.
        EXPECT_EQ(Shown(form->JoinEdits[std::size_t(row - 1)]), std::to_string(5 + n));
        EXPECT_EQ(form->Names()[std::size_t(row - 1)].toStdString(), proposal.fields[n].kind);
    }
    EXPECT_EQ(form->Names()[1], QStringLiteral("自分の"));
    // As typing does: the overlay tints the new fields.
    EXPECT_EQ(form->Bytes->Spans().size(), rows.size() + 1);
    // Nothing but those cells and ranks changed.
    std::vector<std::string> after = Controls();
    // Puts the old text back wherever a change was allowed. If the two lists then still differ,
    // the command touched something else.
    for (const int row : rows) {
        // A control's enum value is also its index in the list from Controls().
        const auto rank = std::size_t(form::JoinEdit(row));
        after[rank] = before[rank];
        for (int col = 1; col <= 2; ++col) {
            const std::size_t cell =
                std::size_t(static_cast<int>(form::Control::Memo11) + 1 + row * 3 + col);
            after[cell] = before[cell];
        }
    }
    EXPECT_EQ(after, before);

    // Without the ranks box, and with no free row left for most of them.
    for (int row = 1; row <= 12; ++row)
        if (row != 12)
            SetField(row, "1", "1");
    // Row 12 is now the one free row, so the first proposed field must land there and the others
    // have nowhere to go.
    SetField(12, "", "");
    before = Controls();
    proposalAnswer = false;
    Trigger(form->ProposeLayout1);
    EXPECT_EQ(form->Cell(1, 12), std::to_string(proposal.fields[0].position));
    // With the answer false, the rank of the filled row must read as it did before.
    EXPECT_EQ(Shown(form->JoinEdits[11]), before[std::size_t(form::JoinEdit(12))]);
    EXPECT_NE(Status().find("no more free grid rows"), std::string::npos) << Status();
}

TEST_F(FieldToolsTest, NothingToProposeIsSaid)
{
    OpenBare(WriteFile("one.txt", "12345ABCDE\n"));
    const std::vector<std::string> before = Controls();
    // The expected text is the proposal's own reason, so rewording it does not break this test.
    ExpectPrompt(ProposalOf(PathIn("one.txt")).why, "Layout proposal");
    Trigger(form->ProposeLayout1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Controls(), before);
}

// The file is CP932: AB is bytes 1 and 2, 漢 3 and 4, 字 5 and 6, and the digits 7 and 8. Its
// literal is split before the digits because they would otherwise be read as part of the hex
// escape.
TEST_F(FieldToolsTest, TheSelectionBecomesTheNextFreeRow)
{
    EXPECT_EQ(form->FieldFromSelection1->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // "AB", then 漢字 (four bytes), then "12".
    OpenBare(WriteFile("s.txt", "AB\x8a\xbf\x8e\x9a"
                                "12\nCD\x8a\xbf\x8e\x9a"
                                "34\n"));
    // Takes row 1, so the first selection has to go to row 2.
    SetField(1, "1", "2");
    std::vector<std::string> before = Controls();

    // No selection: said, nothing changed.
    Trigger(form->FieldFromSelection1);
    EXPECT_EQ(Controls(), before);
    EXPECT_NE(Status().find("nothing changed"), std::string::npos) << Status();

    // Units 1 to 3 cover one single-byte and one double-byte character: position 2, length 1 + 2 =
    // 3.
    Select(3, 1);  // 「B漢」, selected backwards: bytes 2 to 4
    Trigger(form->FieldFromSelection1);
    EXPECT_EQ(form->Cell(1, 2), "2");
    EXPECT_EQ(form->Cell(2, 2), "3");
    // Units 2 to 5 cover two kanji and a digit: position 3, length 2 + 2 + 1 = 5.
    Select(2, 5);  // 「漢字1」: bytes 3 to 7
    Trigger(form->FieldFromSelection1);
    EXPECT_EQ(form->Cell(1, 3), "3");
    EXPECT_EQ(form->Cell(2, 3), "5");
    EXPECT_EQ(form->Bytes->Spans().size(), 3u);

    // Fills the remaining rows, so the next attempt is refused for want of a row.
    for (int row = 4; row <= 12; ++row)
        SetField(row, "1", "1");
    before = Controls();
    Trigger(form->FieldFromSelection1);
    EXPECT_EQ(Controls(), before);
    EXPECT_NE(Status().find("No free grid row"), std::string::npos) << Status();
}

TEST(FieldNamesParseTest, NamesAreKeptBesideThePositionAndLength)
{
    struct Case {
        const char* name;
        const char* json;
        // The messages give the JSON path counted from 0 and the field number counted from 1, so
        // fields[1] goes with No2.
        const char* refused;  // a part of the problem, or nullptr when read
    } cases[] = {
        {"named", R"({"kelvad-layout": 1, "fields": [{"position": "1", "name": "顧客"}]})",
         nullptr},
        {"not a string", R"({"kelvad-layout": 1, "fields": [{"name": 3}]})",
         "fields[0].name (the name of field No1) is not a string"},
        {"misspelt", R"({"kelvad-layout": 1, "fields": [{"nmae": "x"}]})",
         "fields[0].\"nmae\" is not a key"},
        {"written twice", R"({"kelvad-layout": 1, "fields": [{"name": "a", "name": "b"}]})",
         "written twice"},
        {"a NUL", R"({"kelvad-layout": 1, "fields": [{}, {"name": "a\u0000"}]})",
         "fields[1].name (the name of field No2) holds a NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = layout::Parse(QByteArray(c.json));
        if (!c.refused) {
            ASSERT_TRUE(std::holds_alternative<layout::Layout>(parsed));
            EXPECT_EQ(std::get<layout::Layout>(parsed).names[0], QStringLiteral("顧客"));
            continue;
        }
        // Checked first, since std::get throws when the variant holds the other type.
        ASSERT_TRUE(std::holds_alternative<layout::Problem>(parsed));
        EXPECT_NE(std::get<layout::Problem>(parsed).english.indexOf(QLatin1String(c.refused)), -1)
            << std::get<layout::Problem>(parsed).english.toStdString();
    }
}

// What File > Save layout… wrote before fields had names: No1 at 9 for 5, rank 1, TOKYO.
std::string UnnamedLayout()
{
    // Compared byte for byte with a saved file, so the sorted keys, the four-space indents and the
    // final line feed all count.
    std::string json = "{\n    \"count\": \"+\",\n    \"fields\": [\n";
    // All twelve fields are written, the unused ones with empty texts, and a comma follows each
    // but the last.
    for (int f = 1; f <= 12; ++f)
        json += std::string("        {\n            \"length\": \"") + (f == 1 ? "5" : "") +
                "\",\n            \"position\": \"" + (f == 1 ? "9" : "") + "\"\n        }" +
                (f < 12 ? "," : "") + "\n";
    json += "    ],\n    \"kelvad-layout\": 1,\n    \"ranks\": [\n";
    for (int f = 1; f <= 12; ++f)
        json +=
            std::string("        \"") + (f == 1 ? "1" : "0") + "\"" + (f < 12 ? "," : "") + "\n";
    json += "    ],\n    \"search\": {\n        \"length\": \"\",\n        \"position\": \"\",\n"
            "        \"text\": \"TOKYO\"\n    }\n}\n";
    return json;
}

TEST_F(FieldToolsTest, NamesAreSetKeptInTheLayoutAndShownAsHeadings)
{
    // A layout of before names opens and saves back byte for byte.
    const std::string old = WriteFile("old.json", UnnamedLayout());
    Dialogs dialogs = form->CurrentDialogs();
    // Both choosers capture this variable by reference, so assigning to it steers the next open or
    // save.
    std::string layoutPath = old;
    dialogs.chooseLayoutToOpen = [&] { return layoutPath; };
    dialogs.chooseLayoutToSave = [&] { return layoutPath; };
    form->SetDialogs(dialogs);
    Trigger(form->OpenLayout1);
    EXPECT_EQ(form->Cell(1, 1), "9");
    layoutPath = PathIn("again.json");
    Trigger(form->SaveLayout1);
    EXPECT_EQ(ReadFile(layoutPath), UnnamedLayout());

    // Named from the grid's context menu item, for its row.
    namesAnswer = app::FieldNames{};
    (*namesAnswer)[0] = QStringLiteral("市コード");
    QMenu menu;
    form->AddFieldItems(menu, 1);
    ASSERT_FALSE(menu.actions().isEmpty());
    const std::vector<std::string> before = Controls();
    // The naming item is expected last in the menu.
    menu.actions().back()->trigger();
    EXPECT_EQ(namesFocus, 1);
    EXPECT_EQ(form->Names()[0], QStringLiteral("市コード"));
    // Names are not among the texts Controls() gathers, so setting one must leave that list as it
    // was.
    EXPECT_EQ(Controls(), before);

    layoutPath = PathIn("named.json");
    Trigger(form->SaveLayout1);
    EXPECT_NE(ReadFile(layoutPath).find("\"name\": \"市コード\""), std::string::npos);
    // Cleared first, so the name seen after opening can only come from the file.
    form->SetNames({});
    Trigger(form->OpenLayout1);
    EXPECT_EQ(form->Names()[0], QStringLiteral("市コード"));

    // The records table's headings and the frequency window's title.
    OpenBare(kSample);
    Trigger(form->RecordsTable1);
    ASSERT_NE(form->Records, nullptr);
    form->Records->Sync();
    EXPECT_EQ(form->Records->Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("市コード"));
    // Puts the current cell in the named field's row, so the frequency window counts that field.
    form->StringGrid->setCurrentCell(1, 1);
    Trigger(form->Frequency1);
    auto* window = form->findChild<app::FrequencyWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("市コード")))
        << window->windowTitle().toStdString();

    // File > CSV/TSV's header names the field by its name.
    exporting::RowFormat rows;
    rows.header = true;
    const std::string out = PathIn("rows.csv");
    // The answers are lined up before the command is triggered, because it asks for them while it
    // runs.
    ExpectRowsChoice(rows);
    ExpectPrompt("すべてのデータを書き出します", "書き出し確認", kIdYes);
    ExpectSaveChoice(out);
    ExpectPrompt("選択したfileで書き出します", "FILE選択", kIdYes);
    ExpectPrompt("File出力完了。", "書き出し");
    Trigger(form->SaveRows1);
    // The layout joins No1 alone, so the header is a single name with no separator.
    const std::string header = "市コード\n";
    EXPECT_EQ(ReadFile(out).substr(0, header.size()), header);

    // Cancelling the names dialog keeps them.
    namesAnswer.reset();
    Trigger(form->FieldNames1);
    EXPECT_EQ(form->Names()[0], QStringLiteral("市コード"));
}

}  // namespace
