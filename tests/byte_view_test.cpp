// Memo1 seen as bytes: where a caret or a selection stands, what the status line says about
// the line, and the fields drawn over it, which must never change what a command reads.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "app/byte_view.h"
#include "app/field_overlay.h"
#include "app/grid.h"
#include "app/shown_line.h"
#include "app/status_line.h"
#include "window_fixture.h"

namespace {

testing::AssertionResult Says(const std::string& status, const std::string& part)
{
    if (status.find(part) != std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the status line \"" << status << "\" lacks \"" << part << "\"";
}

// A character range Memo1 draws: first, last, background, whether it is marked as cut.
using Drawing = std::tuple<int, int, QRgb, bool>;

// A0 B1 早2-3 坂4-5 ﾊ6 ﾔ7 東8-9 C10: double-byte characters, half-width kana, ASCII.
const std::string kMixed = "AB\x91\x81\x8D\xE2\xCA\xD4\x93\x8C"
                           "C";

TEST(ShownLineTest, CaretPositionsCountBytes)
{
    app::ShownLine line;
    // A, あ, ｱ, a byte no character starts with, 東, a lead byte cut off at the end.
    const QString text = line.Show("A\x82\xA0\xB1\x80\x93\x8C\x82");
    ASSERT_EQ(text.size(), 6);
    const std::size_t expected[] = {0, 1, 3, 4, 5, 7, 8};
    for (qsizetype unit = 0; unit <= text.size(); ++unit)
        EXPECT_EQ(line.ByteOf(unit), expected[unit]) << unit;

    struct Char {
        std::size_t offset, start, length;
    } chars[] = {{0, 0, 1}, {1, 1, 2}, {2, 1, 2}, {3, 3, 1},
                 {4, 4, 1}, {5, 5, 2}, {6, 5, 2}, {7, 7, 1}};
    for (const Char& c : chars) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(line.CharOf(c.offset), std::make_pair(c.start, c.length));
        EXPECT_EQ(line.IsCharStart(c.offset), c.offset == c.start);
    }
    // Bytes 2 to 5 lie in あ, ｱ, the bad byte and 東.
    EXPECT_EQ(line.Units(2, 6), std::make_pair(qsizetype(1), qsizetype(5)));
    EXPECT_EQ(line.Units(6, 7), std::make_pair(qsizetype(4), qsizetype(5)));
    EXPECT_EQ(line.Units(3, 3), std::make_pair(qsizetype(0), qsizetype(0)));
}

TEST(ShownLineTest, AnEditKeepsTheBytesAroundIt)
{
    struct Case {
        const char* name;
        QString edited;  // from "A" "あ" bad "東" bad
        std::string bytes;
    } cases[] = {
        {"unchanged", QString::fromUtf8("Aあ\uFFFD東\uFFFD"), "A\x82\xA0\x80\x93\x8C\x82"},
        {"typed at the start", QString::fromUtf8("xAあ\uFFFD東\uFFFD"),
         "xA\x82\xA0\x80\x93\x8C\x82"},
        {"one removed", QString::fromUtf8("A\uFFFD東\uFFFD"), "A\x80\x93\x8C\x82"},
        {"one replaced", QString::fromUtf8("Aう\uFFFD東\uFFFD"), "A\x82\xA4\x80\x93\x8C\x82"},
        {"all gone", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::ShownLine line;
        line.Show("A\x82\xA0\x80\x93\x8C\x82");
        line.Follow(c.edited);
        EXPECT_EQ(line.Bytes(), c.bytes);
        EXPECT_EQ(line.ByteOf(c.edited.size()), c.bytes.size());
        EXPECT_EQ(line.AsRead(), std::string(c.name) == "unchanged");
    }
}

// The status line as a Japanese desktop shows it.
class ByteViewTest : public WindowTest {
protected:
    JapaneseTexts japanese;

    std::string Status() const { return form->CaretStatus->text().toStdString(); }
    void Caret(int anchor, int position)
    {
        QTextCursor cursor = form->Memo1->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        form->Memo1->setTextCursor(cursor);
    }
    // What Memo1 draws over its text, in order.
    std::vector<Drawing> Drawn() const
    {
        std::vector<Drawing> drawn;
        for (const QTextEdit::ExtraSelection& s : form->Memo1->extraSelections())
            drawn.emplace_back(s.cursor.selectionStart(), s.cursor.selectionEnd(),
                               s.format.background().style() == Qt::NoBrush
                                   ? 0
                                   : s.format.background().color().rgba(),
                               s.format.underlineStyle() == QTextCharFormat::WaveUnderline);
        std::sort(drawn.begin(), drawn.end());
        return drawn;
    }
};

TEST_F(ByteViewTest, StatusLineGivesTheBytePositionOfTheCaret)
{
    SetField(1, "4", "4");  // from the second byte of 早 to ﾊ
    SetField(2, "9", "1");  // the first byte of 東
    SetField(3, "3", "8");  // 早 to 東
    Open(WriteFile("in.txt", kMixed + "\r\nnext\r\n"));
    ASSERT_EQ(Shown(form->Memo1), "AB早坂ﾊﾔ東C");
    struct Case {
        int anchor, position;
        std::vector<std::string> says;
    } cases[] = {
        {0, 0, {"位置 1 ", "0x41「A」", "フィールド外", "行 11 バイト"}},
        {2, 2, {"位置 3 ", "0x91「早」9181 の1バイト目", "No3"}},
        {3, 3, {"位置 5 ", "0x8D「坂」8DE2 の1バイト目", "No1, No3"}},
        {4, 4, {"位置 7 ", "0xCA「ﾊ」", "No1, No3"}},  // after two double-byte characters
        {5, 5, {"位置 8 ", "0xD4「ﾔ」", "No3"}},       // after half-width kana
        {6, 6, {"位置 9 ", "0x93「東」938C の1バイト目", "No2, No3"}},
        {7, 7, {"位置 11 ", "0x43「C」", "フィールド外"}},
        {8, 8, {"位置 12（行末）"}},
        {2, 5, {"選択 位置 3 長さ 5"}},  // 早坂ﾊ, as typed into the grid
        {7, 3, {"選択 位置 5 長さ 6"}},  // selected backwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor << "-" << c.position);
        Caret(c.anchor, c.position);
        for (const std::string& part : c.says)
            EXPECT_TRUE(Says(Status(), part));
    }
    // The fields that split a character say how, after the caret's part.
    EXPECT_TRUE(Says(Status(), "No1 は「早」9181の2バイト目から"));
    EXPECT_TRUE(Says(Status(), "No2 は「東」938Cの1バイト目まで"));
    // The split of a field at the caret comes first, in case the line is too short for all.
    Caret(6, 6);
    EXPECT_LT(Status().find("No2 は"), Status().find("No1 は"));
    Caret(3, 3);
    EXPECT_LT(Status().find("No1 は"), Status().find("No2 は"));
}

TEST_F(ByteViewTest, StatusLineTellsWhatTheLineIsBeyondItsBytes)
{
    SetField(1, "1", "1");
    const std::string a2549(2549, 'a');
    struct Case {
        const char* name;
        std::string file;
        std::string note;  // empty: none of the notes
    } cases[] = {
        {"longer, LF", std::string(3000, 'a') + "\nB\n",
         "2549 バイトで切れています（行は 3000 バイト）"},
        {"one byte longer", a2549 + "b\n", "2549 バイトで切れています（行は 2550 バイト）"},
        {"longer, no line end", std::string(2551, 'a'),
         "2549 バイトで切れています（行は 2551 バイト）"},
        {"the most a line holds, CR LF", a2549 + "\r\n", ""},
        {"the most a line holds, at the end", a2549, ""},
        {"NUL inside", std::string("ab\0cd\n", 6), "NUL バイトで表示が終わります（行は 5 バイト）"},
        {"UTF-8", "\xE6\x97\xA9\xE5\x9D\x82 \xE5\xA4\xAA\xE9\x83\x8E\n", "UTF-8 のファイルでは"},
        {"CP932", "\x91\x81\x8D\xE2\n", ""},
        {"bad bytes, not UTF-8", "\x80\xFF\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(WriteFile(std::string(c.name) + ".txt", c.file));
        for (const char* note : {"切れています", "NUL バイト", "UTF-8"}) {
            if (c.note.find(note) == std::string::npos) {
                EXPECT_FALSE(Says(Status(), note));
            }
        }
        if (!c.note.empty()) {
            EXPECT_TRUE(Says(Status(), c.note));
        }
    }
}

// The notes describe the line Memo1 shows, read through the file held open where the stream
// read it: a cancelled or declined File > Open, a declined File > Save and an export that
// stopped at its count reset NextPos without moving the stream, and the path may lead to
// another file by now.
TEST_F(ByteViewTest, NotesDescribeTheLineShownAfterACommandResetTheReadPosition)
{
    SetField(1, "1", "3");
    struct Line {
        std::string text;  // without its line end
        const char* end;
    };
    // L00 to L11, 121 bytes each before an LF; some with a NUL, CR LF or 3000 bytes.
    const auto lines = [](bool odd) {
        std::vector<Line> all;
        for (int i = 0; i < 12; ++i) {
            const std::string number = (i < 10 ? "L0" : "L") + std::to_string(i);
            all.push_back({number + std::string(118, 'x'), "\n"});
        }
        if (odd) {
            all[5].text[4] = '\0';
            all[8].text[60] = '\0';
            all[0].end = all[6].end = "\r\n";
            all[7].text = "L07" + std::string(2997, 'y');
        }
        return all;
    };
    const auto joined = [](const std::vector<Line>& all) {
        std::string bytes;
        for (const Line& line : all)
            bytes += line.text + line.end;
        return bytes;
    };
    const auto expectedNote = [](const std::string& text) -> std::string {
        const std::string length = std::to_string(text.size());
        if (text.size() > 2549)
            return "2549 バイトで切れています（行は " + length + " バイト）";
        if (text.find('\0') != std::string::npos)
            return "NUL バイトで表示が終わります（行は " + length + " バイト）";
        return "";
    };

    struct Reset {
        const char* name;
        std::function<void(const std::string& path)> run;
        bool joined = true;  // false: no record, so File > Save refuses
    };
    const Reset resets[] = {
        {"cancelled Open",
         [this](const std::string&) {
             ExpectOpenChoice(std::nullopt);
             Trigger(form->Open1);
         }},
        {"declined Open",
         [this](const std::string& path) {
             ExpectOpenChoice(path + ".other");
             ExpectPrompt("選択したfileを読込みます", "FILE選択", kIdNo);
             Trigger(form->Open1);
         }},
        {"refused Save",
         [this](const std::string&) {
             ExpectPrompt("書き込み準備が出来ていません。", "準備エラー");
             Trigger(form->Save1);
             SetRanks({"1"});
         },
         false},
        {"declined Save",
         [this](const std::string& path) {
             ExpectPrompt("すべてのデータを書き出します", "書き出し確認", kIdYes);
             ExpectSaveChoice(path + ".out");
             ExpectPrompt("選択したfileで書き出します", "FILE選択", kIdNo);
             Trigger(form->Save1);
         }},
        {"export of two records",
         [this](const std::string& path) {
             // Every line but L10 and L11 matches: the export stops having read L02.
             SetMemo(form->Memo9, "1");
             SetMemo(form->Memo11, "2");
             form->SeeEdit->setText("L0");
             Click(form->Button4);
             SetMemo(form->Memo8, "+2");
             ExpectSaveChoice(path + ".out");
             ExpectPrompt("選択したfileで書き出します", "FILE選択", kIdYes);
             ExpectPrompt("File出力完了。", "書き出し");
             Trigger(form->Save1);
             SetMemo(form->Memo8, "+");
         }},
        {"file renamed, another at its path",
         [this](const std::string& path) {
             inputs.Rewriting(path);
             ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
             WriteFile(QFileInfo(QString::fromStdString(path)).fileName().toStdString(),
                       std::string(4000, 'z'));
         }},
    };
    int files = 0;
    for (const bool odd : {false, true}) {
        const std::vector<Line> all = lines(odd);
        for (const Reset& reset : resets) {
            SCOPED_TRACE(testing::Message() << reset.name << (odd ? ", odd lines" : ""));
            const std::string path =
                WriteFile("in" + std::to_string(++files) + ".txt", joined(all));
            SetRanks({reset.joined ? "1" : "0"});
            Open(path);
            for (int i = 0; i < 4; ++i)
                Click(form->Button1);
            reset.run(path);
            const auto check = [&](const char* step) {
                SCOPED_TRACE(step);
                const std::string shown = form->Memo1->toPlainText().toStdString();
                ASSERT_GE(shown.size(), 3u);
                const std::string& text = all.at(std::size_t(std::stoi(shown.substr(1, 2)))).text;
                const std::string note = expectedNote(text);
                for (const char* kind : {"切れています", "NUL バイト"}) {
                    if (note.find(kind) == std::string::npos) {
                        EXPECT_FALSE(Says(Status(), kind));
                    }
                }
                if (!note.empty()) {
                    EXPECT_TRUE(Says(Status(), note));
                }
            };
            Click(form->Button1);
            check("NEXT");
            Click(form->Button1);
            check("NEXT again");
            Click(form->Button2);
            check("TOP");
            SetMemo(form->Memo9, "1");
            SetMemo(form->Memo11, "3");
            form->SeeEdit->setText("L07");
            Click(form->Button4);
            check("SEARCH");
            Click(form->Button1);
            check("NEXT after SEARCH");
            form->SeeEdit->setText("");
        }
    }
}

// A status longer than the line is cut with "…" at the label's edge; the whole of it stays in
// the tooltip. A short one is drawn as it is.
TEST_F(ByteViewTest, ALongStatusIsCutWithAnEllipsis)
{
    SetField(1, "4", "4");
    SetField(2, "9", "1");
    SetField(3, "4", "1");
    SetField(4, "10", "2");
    Open(WriteFile("in.txt", kMixed + "\n"));
    form->show();
    QCoreApplication::processEvents();
    auto* label = dynamic_cast<app::ElidedLabel*>(form->CaretStatus);
    ASSERT_NE(label, nullptr);
    const QString whole = label->text();
    const int room = label->contentsRect().width();
    ASSERT_GT(label->fontMetrics().horizontalAdvance(whole), room);
    const QString drawn = label->Drawn();
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026)));
    EXPECT_TRUE(whole.startsWith(drawn.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(drawn), room);
    EXPECT_EQ(label->toolTip(), whole);

    SetField(1, "", "");
    SetField(2, "", "");
    SetField(3, "", "");
    SetField(4, "", "");
    ASSERT_LE(label->fontMetrics().horizontalAdvance(label->text()), room);
    EXPECT_EQ(label->Drawn(), label->text());
}

// A passing message (an export's summary naming a long path) is cut the same way; the status
// line keeps it whole and its tooltip shows it.
TEST_F(ByteViewTest, ALongPassingMessageIsCutWithAnEllipsis)
{
    form->show();
    QCoreApplication::processEvents();
    auto* bar = dynamic_cast<app::ElidedStatusBar*>(form->statusBar());
    ASSERT_NE(bar, nullptr);
    const QString whole = QStringLiteral("55000000 records, 2585000000 bytes written to /") +
                          QString(200, QChar('d')) + QStringLiteral("/out.txt in 12.3 s");
    bar->showMessage(whole);
    const QString drawn = bar->DrawnMessage();
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026)));
    EXPECT_TRUE(whole.startsWith(drawn.chopped(1)));
    EXPECT_LT(bar->fontMetrics().horizontalAdvance(drawn), bar->width());
    EXPECT_EQ(bar->currentMessage(), whole);
    EXPECT_EQ(bar->toolTip(), whole);

    bar->showMessage(QStringLiteral("Layout saved: a.json"));
    EXPECT_EQ(bar->DrawnMessage(), bar->currentMessage());
    bar->clearMessage();
    EXPECT_TRUE(bar->DrawnMessage().isEmpty());
    EXPECT_TRUE(bar->toolTip().isEmpty());
}

// A half-width ﾞ or ﾟ is a byte of its own: the arrow keys stop on it, with or without Shift.
TEST_F(ByteViewTest, TheCaretStopsOnEverySoundMark)
{
    SetField(1, "1", "1");
    Open(WriteFile("in.txt", "A\xB6\xDE\xCE\xDF\xDF"
                             "B\n"));  // AｶﾞﾎﾟﾟB
    ASSERT_EQ(Shown(form->Memo1), "Aｶﾞﾎﾟﾟ"
                                  "B");
    form->Memo1->setFocus();
    Caret(0, 0);
    const auto caret = [this] { return form->Memo1->textCursor().position(); };
    std::vector<int> stops;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(form->Memo1, Qt::Key_Right);
        stops.push_back(caret());
    }
    EXPECT_EQ(stops, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    Caret(2, 2);
    EXPECT_TRUE(Says(Status(), "位置 3 0xDE「ﾞ」")) << Status();
    Caret(7, 7);
    stops.clear();
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(form->Memo1, Qt::Key_Left);
        stops.push_back(caret());
    }
    EXPECT_EQ(stops, (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    Caret(1, 1);
    QTest::keyClick(form->Memo1, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(form->Memo1, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(Says(Status(), "選択 位置 2 長さ 2")) << Status();
    QTest::keyClick(form->Memo1, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_TRUE(Says(Status(), "選択 位置 2 長さ 1")) << Status();
}

TEST_F(ByteViewTest, NothingIsSaidBeforeAFileIsOpen)
{
    EXPECT_EQ(Status(), "");
}

// A run's summary covers the caret's place; it goes when the person turns to the line, not
// when a command moves the caret.
TEST_F(ByteViewTest, ARunsMessageGivesWayWhenTheLineIsClicked)
{
    SetField(1, "1", "1");
    Open(WriteFile("in.txt", kMixed + "\n"));
    form->statusBar()->showMessage("3 records written");
    Caret(2, 2);
    EXPECT_EQ(form->statusBar()->currentMessage().toStdString(), "3 records written");
    QTest::mouseClick(form->Memo1->viewport(), Qt::LeftButton);
    EXPECT_EQ(form->statusBar()->currentMessage().toStdString(), "");
}

TEST_F(ByteViewTest, AnEditedLineIsToldAsEdited)
{
    SetField(1, "1", "1");
    Open(WriteFile("in.txt", kMixed + "\n"));
    Caret(0, 0);
    QTest::keyClicks(form->Memo1, "xy");
    EXPECT_TRUE(Says(Status(), "位置 3 "));
    EXPECT_TRUE(Says(Status(), "0x41"));
    EXPECT_TRUE(Says(Status(), "行 13 バイト"));
    EXPECT_TRUE(Says(Status(), "編集"));
    // The next line shown is the reader's again.
    Click(form->Button2);
    EXPECT_TRUE(Says(Status(), "行 11 バイト"));
    EXPECT_FALSE(Says(Status(), "編集"));
}

TEST_F(ByteViewTest, FieldsAreTintedAndSplitsMarked)
{
    SetField(1, "4", "4");   // bytes 3-6: 早 (from its second byte), 坂, ﾊ
    SetField(2, "9", "1");   // byte 8: the first byte of 東
    SetField(4, "20", "5");  // past the end: a field, but no bytes on this line
    Open(WriteFile("in.txt", kMixed + "\n"));
    SetField(3, "x", "2");  // not a number: nothing
    SetField(5, "2", "");   // no length: nothing

    const std::vector<Drawing> drawn = {{2, 3, 0, true},
                                        {2, 5, app::FieldColour(1).rgba(), false},
                                        {6, 7, 0, true},
                                        {6, 7, app::FieldColour(2).rgba(), false}};
    EXPECT_EQ(Drawn(), drawn);
    QTableWidget* grid = form->StringGrid;
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(row);
        const bool field = row == 1 || row == 2 || row == 4;
        for (int col = 1; col <= 2; ++col)
            EXPECT_EQ(grid->item(row, col)->background(),
                      field ? QBrush(app::FieldColour(row)) : QBrush());
        EXPECT_EQ(app::CellMarked(*grid->item(row, 0)), row <= 2);
        EXPECT_EQ(app::CellMarked(*grid->item(row, 1)), row == 1);  // starts inside
        EXPECT_EQ(app::CellMarked(*grid->item(row, 2)), row == 2);  // ends inside
    }
    EXPECT_TRUE(Says(grid->item(1, 0)->toolTip().toStdString(), "「早」"));

    // The overlay follows the grid as typed, and clears with it.
    grid->item(1, 1)->setText("3");
    grid->item(2, 2)->setText("");
    EXPECT_EQ(Drawn(), std::vector<Drawing>({{2, 4, app::FieldColour(1).rgba(), false}}));
    EXPECT_FALSE(app::CellMarked(*grid->item(1, 0)));
    EXPECT_EQ(grid->item(2, 1)->background(), QBrush());
}

// Drawing the fields reads the cells but writes nothing a command reads: not the cells' texts,
// not the join order, not whether a record is ready.
TEST_F(ByteViewTest, TheOverlayChangesNothingACommandReads)
{
    SetField(1, "1", "2");
    SetRanks({"1"});
    Open(WriteFile("in.txt", kMixed + "\n"));
    const auto joinOrder = probe->JoinOrder();
    const bool ready = probe->RecordReady();
    const std::string record = Shown(form->Memo10);
    auto cells = [&] {
        std::vector<std::string> texts;
        for (int row = 0; row < 13; ++row)
            for (int col = 0; col < 3; ++col)
                texts.push_back(form->Cell(col, row));
        return texts;
    };
    for (const auto& [position, length] : std::vector<std::pair<std::string, std::string>>{
             {"4", "4"}, {"x", "1"}, {"", ""}, {"-3", "99"}, {"2", "0"}}) {
        SetField(2, position, length);
        SetField(7, length, position);
        const std::vector<std::string> before = cells();
        Caret(1, 4);
        EXPECT_EQ(cells(), before);
    }
    EXPECT_EQ(probe->JoinOrder(), joinOrder);
    EXPECT_EQ(probe->RecordReady(), ready);
    EXPECT_EQ(Shown(form->Memo10), record);
    EXPECT_EQ(Shown(form->Memo1), "AB早坂ﾊﾔ東C");
    EXPECT_TRUE(prompts.size() == 1) << "only the open prompt";
}

}  // namespace
