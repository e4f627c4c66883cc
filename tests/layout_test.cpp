// Layout files through the real window (File > Save layout…, Open layout…), files dropped on
// the window, and file names that are not UTF-8.
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/window.h"
#include "scripted_ui.h"
#include "temp_files.h"
#include "text/file_url.h"
#include "text/layout.h"

namespace {

using app::Buttons;
using form::Control;

// The caption the bad-layout test expects on each refusal. A save onto the input being read is
// captioned エラー instead.
const char* const kCaption = "レイアウト";

// Fixture that drives a real main window through its menu actions. The scripted dialogs answer
// from the members below and record each prompt, so a test sets a choice, triggers a command, then
// reads prompts and controls.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { window = MakeWindow(); }

    // A window as the program starts it, with its prompts and file choices scripted.
    std::unique_ptr<app::MainWindow> MakeWindow()
    {
        auto made = std::make_unique<app::MainWindow>();
        app::Dialogs dialogs;
        // Records the text first and the caption second, the order in which tests compare the
        // pairs. A yes/no question gets the current `answer` and anything else gets OK, so no
        // prompt waits for a person.
        dialogs.prompt = [this](const std::string& text, const std::string& caption, Buttons b) {
            prompts.emplace_back(text, caption);
            return b == Buttons::YesNo ? answer : app::kIdOk;
        };
        // The lambda captures `this`, not a value, so a test can change openChoice after the
        // window is built. An empty optional stands for a dialog closed without a choice.
        dialogs.chooseOpenFile = [this] { return openChoice; };
        dialogs.chooseSaveFile = [] { return std::nullopt; };
        // Saving and opening share layoutChoice. The SaveLayout and OpenLayout helpers set it just
        // before they trigger their action.
        dialogs.chooseLayoutToSave = [this] { return layoutChoice; };
        dialogs.chooseLayoutToOpen = [this] { return layoutChoice; };
        made->SetDialogs(std::move(dialogs));
        return made;
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        return dir_.Write(name, bytes);
    }

    void SaveLayout(const std::string& path)
    {
        // The choice must be set before the trigger, because the command asks for the path while
        // it runs. Tests read prompts and files as soon as this returns.
        layoutChoice = path;
        window->SaveLayout1->trigger();
    }
    void OpenLayout(const std::string& path)
    {
        layoutChoice = path;
        window->OpenLayout1->trigger();
    }

    // What the commands read from every control a layout fills, as CP932 bytes.
    static std::vector<std::string> TypedBytes(form::UiOperations& ui)
    {
        // Entries go in threes for each field (position, length, rank), then come the four search
        // and count controls. That makes 3 * 12 + 4 = 40 entries, with SeeEdit at index 36 and
        // Memo9 at 37.
        std::vector<std::string> bytes;
        for (int f = 1; f <= 12; ++f) {
            bytes.push_back(ui.Cell(1, f));
            bytes.push_back(ui.Cell(2, f));
            bytes.push_back(ui.Text(form::JoinEdit(f)));
        }
        for (Control c : {Control::SeeEdit, Control::Memo9, Control::Memo11, Control::Memo8})
            bytes.push_back(ui.Text(c));
        return bytes;
    }
    // Every control's text and every cell.
    static std::vector<std::string> AllBytes(form::UiOperations& ui)
    {
        // Used to show that nothing at all changed, so it goes beyond what a layout fills. The
        // cast walks the enum from 0 up to Memo11, so an enumerator placed after Memo11 would not
        // be compared.
        std::vector<std::string> bytes;
        for (int c = 0; c <= static_cast<int>(Control::Memo11); ++c)
            bytes.push_back(ui.Text(static_cast<Control>(c)));
        // Covers 13 rows by 3 columns, including row 0 and column 0, which TypedBytes leaves out.
        // Cell takes the column first, while QTableWidget::item takes the row first.
        for (int row = 0; row < 13; ++row)
            for (int col = 0; col < 3; ++col)
                bytes.push_back(ui.Cell(col, row));
        return bytes;
    }

    std::unique_ptr<app::MainWindow> window;
    // Text and caption of each prompt, in the order shown. It only grows, so a test clears it
    // before a step whose prompts it counts.
    std::vector<std::pair<std::string, std::string>> prompts;
    int answer = app::kIdYes;
    std::optional<std::string> layoutChoice;
    std::optional<std::string> openChoice;

private:
    TempDir dir_;
};

QString U(char32_t c)
{
    // Takes a whole code point, so one above U+FFFF becomes a surrogate pair: U(0x1F600) is two
    // QChars, D83D DE00.
    return QString::fromUcs4(&c, 1);
}

QByteArray Checksum(const std::string& path)
{
    // Hashes the contents only and follows links, so equal sums before and after a step mean that
    // the file's bytes did not change.
    return QCryptographicHash::hash(QByteArray::fromStdString(ReadFileBytes(path)),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// JSON text with NUL bytes in it: each '@' of `text` is a 0x00.
std::string WithNul(std::string text)
{
    // A NUL in a plain literal would end the string when it is converted to std::string, so it is
    // put in afterwards. One byte replaces one byte, which keeps the byte offsets the tests
    // expect. A text that needs a real '@' cannot go through here.
    for (char& c : text)
        if (c == '@')
            c = '\0';
    return text;
}

// Types awkward texts, saves them, opens the file in a second window and compares the bytes the
// commands would read. The texts are mostly not valid numbers, which shows that a layout keeps
// what was typed and does not judge it.
TEST_F(LayoutTest, SavedLayoutRestoresEveryTypedTextByteForByteInANewWindow)
{
    app::MainWindow& w = *window;
    w.StringGrid->item(1, 1)->setText("9");
    w.StringGrid->item(1, 2)->setText("5");
    w.StringGrid->item(2, 1)->setText(U(0xFF13));  // a full-width 3: not a number, kept
    w.StringGrid->item(3, 2)->setText(" 1");       // a blank goes to the conversion
    w.StringGrid->item(12, 1)->setText("x");
    w.JoinEdits[0]->setText("2");
    w.JoinEdits[1]->setText("");  // an empty rank stays empty
    w.JoinEdits[2]->setText("-1");
    w.JoinEdits[11]->setText("13");
    // A JIS-style wave dash (typed on Linux), an NEC and an IBM extension character, and a
    // character CP932 lacks.
    w.SeeEdit->setText("東京" + U(0x301C) + U(0x2460) + U(0x9AD9) + U(0x20AC));
    w.Memo9->setPlainText("12\n");  // a line break typed into 位置
    w.Memo11->setPlainText("5");
    w.Memo8->setPlainText("+007");
    const std::vector<std::string> typed = TypedBytes(w);
    // Index 37 is Memo9. The typed "\n" reaches the commands as "\r\n", while the saved file is
    // checked below to hold the plain "\n".
    ASSERT_EQ(typed[3 * 12 + 1], "12\r\n");

    const std::string path = Path("saved.json");
    SaveLayout(path);
    EXPECT_TRUE(prompts.empty());

    // The documented shape: every value a string, twelve fields and twelve ranks.
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadFileBytes(path))).object();
    EXPECT_EQ(root.value("kelvad-layout").toInt(), 1);
    ASSERT_EQ(root.value("fields").toArray().size(), 12);
    EXPECT_EQ(root.value("fields").toArray()[0].toObject().value("position").toString(), "9");
    EXPECT_EQ(root.value("ranks").toArray().size(), 12);
    EXPECT_EQ(root.value("search").toObject().value("position").toString(), "12\n");
    EXPECT_EQ(root.value("count").toString(), "+007");

    // From here `w` refers to a destroyed window, so the rest of the test goes through `window`.
    window.reset();  // quit
    window = MakeWindow();
    // Guards the comparison further down: if a new window already held these texts, the match
    // after opening would prove nothing.
    const std::vector<std::string> fresh = TypedBytes(*window);
    EXPECT_NE(fresh, typed);
    OpenLayout(path);
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(TypedBytes(*window), typed);

    // Saved again, the file is the same.
    SaveLayout(Path("again.json"));
    // The second save runs from the restored window, so equal files show both that nothing was
    // lost and that the output does not vary from one save to the next.
    EXPECT_EQ(ReadFileBytes(Path("again.json")), ReadFileBytes(path));
}

// The batch export has no window; it must read from a layout the very bytes the window's
// controls give the commands, whatever a control does to the text it is given.
TEST_F(LayoutTest, TheWindowAndTheBatchExportReadTheSameBytesFromALayout)
{
    // Texts that a control may rewrite: the three kinds of line break, Unicode separators, which
    // QPlainTextEdit gives back as line breaks, a no-break space, which it gives back as a plain
    // space, control characters, a lone surrogate, a character beyond U+FFFF, look-alike dashes,
    // the longest text allowed and the empty one.
    const QString texts[] = {
        "a\r\nb",
        "a\rb",
        "a\nb\n",
        "a" + U(0x2028) + "b",
        U(0x2029) + "x",
        U(0xA0) + "1",
        "x" + U(0xFDD0),
        QString::fromLatin1("\t\x01", 2),
        QString(QChar(0xD800)) + "9",
        U(0x2000B),
        U(0xFF5E) + U(0x301C) + U(0x2212) + U(0xFF71),
        QString(layout::kMaxText, 'x'),
        "",
    };
    // A line shown first, to see that opening a layout runs no command.
    openChoice = Write("in.txt", "ABCDEFGHIJ\n");
    // Position 3 and length 4 cut "CDEF" out of "ABCDEFGHIJ", counting from 1. Rank 1 puts that
    // piece into the joined result.
    window->StringGrid->item(1, 1)->setText("3");
    window->StringGrid->item(1, 2)->setText("4");
    window->JoinEdits[0]->setText("1");
    window->Open1->trigger();
    ASSERT_EQ(window->Text(Control::Memo10), "CDEF");
    // Opening the input asked for confirmation. That prompt must go, or the empty-prompts check in
    // the loop would fail on the first text.
    prompts.clear();

    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        layout::Layout every;
        // The same text goes into every slot, so each kind of control, whether cell, line edit or
        // memo, meets each odd text.
        for (layout::Field& field : every.fields)
            field = {text, text};
        every.ranks.fill(text);
        every.searchText = every.searchPosition = every.searchLength = every.count = text;
        const std::string path = Path("every.json");
        // Store returns a problem or nothing, so an empty optional means that the file was
        // written.
        ASSERT_FALSE(layout::Store(path, every).has_value());

        OpenLayout(path);
        ScriptedUi batch;
        layout::Fill(batch, every);
        EXPECT_EQ(TypedBytes(*window), TypedBytes(batch));
        EXPECT_TRUE(prompts.empty());
        EXPECT_EQ(window->Text(Control::Memo1), "ABCDEFGHIJ");
        EXPECT_EQ(window->Text(Control::Memo10), "CDEF");
        EXPECT_EQ(window->Text(Control::Memo2), "CDEF");
    }
}

// Opens one bad file after another and expects a single prompt that names both the fault and the
// path, with every control as it was. The case with good texts ahead of the bad one would catch a
// reader that fills controls while it is still parsing.
TEST_F(LayoutTest, ABadLayoutSaysWhatIsWrongAndChangesNothing)
{
    window->StringGrid->item(1, 1)->setText("9");
    window->SeeEdit->setText("ABC");
    window->Memo9->setPlainText("1\n");
    const std::vector<std::string> before = AllBytes(*window);

    // The first twelve entries are empty objects and only the thirteenth holds texts, so the
    // complaint has to come from the number of entries.
    const std::string thirteen =
        R"({"kelvad-layout": 1, "fields": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
            {"position": "1", "length": "1"}]})";
    // `says` is a fragment looked for in the prompt, not the whole text. Byte positions count from
    // 1: in the NUL case the text's opening quote is byte 41, A is 42 and the NUL is 43. For a
    // repeated key the position is that of the second key's opening quote, here 51.
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;
    } cases[] = {
        {"broken JSON", R"({"kelvad-layout": 1, "count": "+")", "JSON として読めません"},
        {"not an object", "[1]", "レイアウトFileではありません"},
        {"another program's JSON", R"({"fields": []})", "レイアウトFileではありません"},
        {"another version", R"({"kelvad-layout": 2})", "\"kelvad-layout\" が 1 ではありません"},
        {"field No13", thirteen, "fields に 13 個の項目があります"},
        {"rank No13", R"({"kelvad-layout": 1, "ranks": ["1","1","1","1","1","1","1","1","1",
            "1","1","1","1"]})",
         "ranks に 13 個の項目があります"},
        {"a number, after good texts",
         R"({"kelvad-layout": 1, "fields": [{"position": "1", "length": "2"}], "ranks": ["1", 2]})",
         "ranks[1]（No2 の結合順位）が文字列ではありません"},
        {"a text too long",
         R"({"kelvad-layout": 1, "search": {"text": ")" + std::string(32768, 'A') + R"("}})",
         "search.text（検索文字）が長すぎます：32768 文字"},
        {"misspelt key", R"({"kelvad-layout": 1, "serch": {}})",
         "\"serch\" はレイアウトにないキーです"},
        {"misspelt field key", R"({"kelvad-layout": 1, "fields": [{"postion": "9"}]})",
         "fields[0].\"postion\" はレイアウトにないキーです"},
        {"saved as Shift_JIS", "{\"kelvad-layout\": 1, \"search\": {\"text\": \"\x93\x8c\"}}",
         "UTF-8 ではありません"},
        {"a NUL byte in a text", WithNul(R"({"kelvad-layout": 1, "search": {"text": "A@B"}})"),
         "43 バイト目に NUL（0x00）があります"},
        {"a NUL escaped in a text", R"({"kelvad-layout": 1, "ranks": ["1", "\u0000"]})",
         "ranks[1]（No2 の結合順位）に NUL（U+0000）があります"},
        {"a key written twice",
         R"({"kelvad-layout": 1, "fields": [{"position": "1", "position": "2"}]})",
         "fields[0].\"position\" が 2 回書かれています（2 回目は 51 バイト目）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of one below belongs to this file alone.
        prompts.clear();
        const std::string path = Write("bad.json", c.bytes);
        OpenLayout(path);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].second, kCaption);
        EXPECT_NE(prompts[0].first.find(c.says), std::string::npos) << prompts[0].first;
        EXPECT_NE(prompts[0].first.find(path), std::string::npos) << prompts[0].first;
        EXPECT_EQ(AllBytes(*window), before);
    }

    // Both paths fail while the file is being read, before there is any JSON to judge, so the
    // prompt is the read error and not a parse problem.
    for (const std::string& path : {Path("missing.json"), Path("")}) {
        prompts.clear();
        OpenLayout(path);
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].first.find("レイアウトFileが読めません"), std::string::npos);
        EXPECT_EQ(AllBytes(*window), before);
    }
}

// A NUL cannot be a control's text, whether the file holds the byte or "\u0000"; and a key
// written twice is refused wherever it is, though QJsonDocument would keep one of the two.
TEST(LayoutParseTest, ANulOrAKeyWrittenTwiceIsRefused)
{
    std::string utf16;
    // Puts a zero byte after each ASCII character, which is UTF-16 little-endian without a byte
    // order mark, so the first NUL is byte 2. The braces matter: they build a two-character
    // string, whereas parentheses would take `c` as a repeat count.
    for (const char c : std::string(R"({"kelvad-layout": 1})"))
        utf16 += std::string{c, '\0'};
    struct Case {
        const char* name;
        std::string json;
        const char* japanese;
        const char* english;
    } cases[] = {
        {"a NUL byte in a text", WithNul(R"({"kelvad-layout": 1, "count": "+@"})"),
         "33 バイト目に NUL（0x00）があります。NUL はコントロールのテキストに入れられません。",
         "a NUL byte (0x00) at byte 33: no control's text can hold one"},
        {"a NUL byte in a key", WithNul(R"({"kelvad-layout": 1, "co@unt": "+"})"),
         "25 バイト目に NUL（0x00）", "at byte 25"},
        {"saved as UTF-16", utf16, "2 バイト目に NUL（0x00）", "(was it saved as UTF-16?)"},
        {"a NUL byte after a byte order mark",
         "\xEF\xBB\xBF" + WithNul(R"({"kelvad-layout": 1, "count": "@"})"),
         "35 バイト目に NUL（0x00）", "at byte 35"},
        {"a NUL escaped", R"({"kelvad-layout": 1, "search": {"position": "1\u00002"}})",
         "search.position（検索文字の位置）に NUL（U+0000）があります。NUL "
         "はコントロールのテキストに入れられません。",
         "search.position (the search position (位置)) holds a NUL (U+0000): no control's text "
         "can"},
        {"a NUL escaped in a key", R"({"kelvad-layout": 1, "co\u0000unt": "+"})",
         "\"co\\u0000unt\" はレイアウトにないキーです。",
         "\"co\\u0000unt\" is not a key of a layout"},
        {"a NUL escaped in a key written twice",
         R"({"kelvad-layout": 1, "x": {"\u0000\n": 1, "\u0000\u000a": 2}})",
         "x.\"\\u0000\\u000a\" が 2 回書かれています", "x.\"\\u0000\\u000a\" is written twice"},
        {"a NUL escaped in field No12",
         R"({"kelvad-layout": 1, "fields": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
             {"length": "\u0000"}]})",
         "fields[11].length（No12 の長さ）に NUL（U+0000）", "the length of field No12"},
        {"a key written twice", R"({"kelvad-layout": 1, "count": "+", "count": "5"})",
         "\"count\" が 2 回書かれています（2 回目は 36 バイト目）。キーはひとつのオブジェクトに 1 "
         "回だけ書きます。",
         "\"count\" is written twice (again at byte 36): a key is written once in its object"},
        {"the same value twice", R"({"kelvad-layout": 1, "count": "+", "count": "+"})",
         "\"count\" が 2 回書かれています", "\"count\" is written twice"},
        {"the version twice, the last one right", R"({"kelvad-layout": 2, "kelvad-layout": 1})",
         "\"kelvad-layout\" が 2 回書かれています（2 回目は 22 バイト目）", "again at byte 22"},
        {"in search",
         R"({"kelvad-layout": 1, "search": {"text": "A", "position": "1", "text": "A"}})",
         "search.\"text\" が 2 回書かれています（2 回目は 63 バイト目）", "search.\"text\""},
        {"in field No3",
         R"({"kelvad-layout": 1, "fields": [{}, {"length": "1"}, {"length": "1", "position": "2", "length": "3"}]})",
         "fields[2].\"length\" が 2 回書かれています（2 回目は 87 バイト目）",
         "fields[2].\"length\""},
        {"search twice", R"({"kelvad-layout": 1, "search": {}, "search": {}})",
         "\"search\" が 2 回書かれています（2 回目は 36 バイト目）", "\"search\""},
        {"the second one escaped", R"({"kelvad-layout": 1, "count": "+", "\u0063ount": "+"})",
         "\"count\" が 2 回書かれています（2 回目は 36 バイト目）", "\"count\""},
        {"a slash escaped", R"({"kelvad-layout": 1, "x": {"a/b": 1, "a\/b": 2}})",
         "x.\"a/b\" が 2 回書かれています（2 回目は 38 バイト目）", "x.\"a/b\""},
        {"a key that looks like a place holder", R"({"kelvad-layout": 1, "x": {"%2": 1, "%2": 2}})",
         "x.\"%2\" が 2 回書かれています（2 回目は 37 バイト目）",
         "x.\"%2\" is written twice (again at byte 37)"},
        {"deep in arrays", R"({"kelvad-layout": 1, "ranks": [[{"a": 1, "a": 2}]]})",
         "ranks[0][0].\"a\" が 2 回書かれています（2 回目は 42 バイト目）", "ranks[0][0].\"a\""},
        {"after a byte order mark",
         "\xEF\xBB\xBF"
         R"({"kelvad-layout": 1, "count": "+", "count": "+"})",
         "（2 回目は 39 バイト目）", "again at byte 39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = layout::Parse(QByteArray::fromStdString(c.json));
        // get_if gives null when the parse succeeded and the variant holds a Layout. The assertion
        // that follows must stop the test there, because the later lines dereference the pointer.
        const auto* problem = std::get_if<layout::Problem>(&parsed);
        ASSERT_NE(problem, nullptr);
        EXPECT_TRUE(problem->japanese.contains(QString::fromUtf8(c.japanese)))
            << problem->japanese.toStdString();
        EXPECT_TRUE(problem->english.contains(QString::fromUtf8(c.english)))
            << problem->english.toStdString();
    }
    // No word of UTF-16 when the NUL is in a text.
    const auto inText = layout::Parse(QByteArray::fromStdString(cases[0].json));
    EXPECT_EQ(std::get<layout::Problem>(inText).english,
              "a NUL byte (0x00) at byte 33: no control's text can hold one");
}

// What the scanner for keys written twice must not take for a key: the same key in another
// object, and keys, quotes, braces and commas inside texts.
TEST(LayoutParseTest, KeysAreCountedInTheirOwnObjectOnly)
{
    // Valid files that a careless scan would refuse. `expected` starts as an empty layout and is
    // filled in below, so whatever a file leaves out must come back as the default.
    struct Case {
        const char* name;
        std::string json;
        layout::Layout expected;
    } cases[] = {
        {"the same keys in each field and in search",
         R"({"kelvad-layout": 1,
            "fields": [{"position": "1", "length": "2"}, {"position": "3", "length": "4"}],
            "search": {"position": "5", "length": "6"}})",
         {}},
        {"keys as texts",
         R"({"kelvad-layout": 1, "count": "count",
            "ranks": ["kelvad-layout", "ranks", "count"]})",
         {}},
        {"JSON inside a text",
         R"({"kelvad-layout": 1, "search": {"text": "{\"text\": 1, \"text\": 2}",
            "position": "],[", "length": "\\"}, "count": "\\\"count\": "})",
         {}},
        {"a quote after an escaped backslash ends the text",
         R"({"kelvad-layout": 1, "ranks": ["\\", "\\\\", "\"\\"], "count": "x"})",
         {}},
        {"no spaces, escapes in keys",
         R"({"kelvad-layout":1,"\u0063ount":"a\/b","search":{"t\u0065xt":"\ud83d\ude00"}})",
         {}},
    };
    // The expectations are tied to the cases by index, so a case inserted anywhere but at the end
    // shifts them.
    cases[0].expected.fields[0] = {"1", "2"};
    cases[0].expected.fields[1] = {"3", "4"};
    cases[0].expected.searchPosition = "5";
    cases[0].expected.searchLength = "6";
    cases[1].expected.count = "count";
    cases[1].expected.ranks[0] = "kelvad-layout";
    cases[1].expected.ranks[1] = "ranks";
    cases[1].expected.ranks[2] = "count";
    // The JSON text unescapes to something that looks like an object with "text" twice. It is one
    // string value, so nothing in it counts as a key.
    cases[2].expected.searchText = R"({"text": 1, "text": 2})";
    cases[2].expected.searchPosition = "],[";
    // The JSON holds two backslashes, which stand for one. The quote after them closes the text;
    // reading it as escaped would run the text on into the next key.
    cases[2].expected.searchLength = "\\";
    cases[2].expected.count = R"(\"count": )";
    cases[3].expected.ranks[0] = "\\";
    cases[3].expected.ranks[1] = "\\\\";
    cases[3].expected.ranks[2] = "\"\\";
    cases[3].expected.count = "x";
    cases[4].expected.count = "a/b";
    cases[4].expected.searchText = U(0x1F600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = layout::Parse(QByteArray::fromStdString(c.json));
        // FAIL returns from the test, so a refused case ends the run at once and shows the
        // message. A wrong layout only marks a failure, and the loop goes on.
        if (const auto* problem = std::get_if<layout::Problem>(&parsed))
            FAIL() << problem->japanese.toStdString();
        else
            EXPECT_TRUE(std::get<layout::Layout>(parsed) == c.expected);
    }
}

// Opens a layout while a cell's editor is still open, where an unfinished edit could overwrite the
// new text when the editor closes.
TEST_F(LayoutTest, ACellBeingTypedIntoTakesTheLayoutsText)
{
    // The window has to be shown for the cell editor to take the keyboard focus, and focusWidget
    // is how the test gets hold of that editor.
    window->show();
    QTableWidget* grid = window->StringGrid;
    grid->setFocus();
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->item(1, 1));
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "77");
    // Enter has not been pressed, yet Cell already gives the text in the editor. This makes sure
    // there really is an unfinished edit for the layout to replace.
    ASSERT_EQ(window->Cell(1, 1), "77");

    // Only the first field's position is in the file. Its length is left out and is expected to
    // read as empty below.
    OpenLayout(Write("l.json", R"({"kelvad-layout": 1, "fields": [{"position": "9"}]})"));
    grid->setCurrentCell(2, 2);  // whatever ends the editing now cannot bring 77 back
    QApplication::processEvents();
    EXPECT_EQ(window->Cell(1, 1), "9");
    EXPECT_EQ(window->Cell(2, 1), "");
}

TEST_F(LayoutTest, SaveLayoutRefusesATextItCouldNotOpenAgain)
{
    // One character over the limit. A text of exactly kMaxText is stored without complaint in the
    // test that compares the window with the batch export.
    window->Memo8->setPlainText(QString(layout::kMaxText + 1, '+'));
    const std::string path = Path("long.json");
    SaveLayout(path);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].first.find("count（抽出数）が長すぎます"), std::string::npos);
    // A nonzero result from access means that no file is there, so the refusal came before the
    // path was created.
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    // A NUL could not be read back either.
    prompts.clear();
    window->Memo8->setPlainText("+");
    // Row 2, column 1 is the position of field No2, which the message calls fields[1]. Memo8 was
    // put back to a good text first, so the NUL is the only problem left to report.
    window->StringGrid->item(2, 1)->setText(QString(1, QChar(0)) + "3");
    SaveLayout(path);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].first,
              "fields[1].position（No2 の位置）に NUL（U+0000）があります。NUL "
              "はコントロールのテキストに入れられません。\nレイアウトは保存していません。");
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    // Calls Store directly to show that it refuses a NUL itself and does not depend on the
    // window's command having checked.
    layout::Layout nul;
    nul.searchText = QString(1, QChar(0));
    EXPECT_TRUE(layout::Store(path, nul).has_value());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    prompts.clear();
    // The cell is made valid again, so the missing folder is the only reason left for the save to
    // fail.
    window->StringGrid->item(2, 1)->setText("3");
    SaveLayout(Path("no-such-folder/l.json"));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].first.find("レイアウトFileが書き込めません"), std::string::npos);
}

// A save that worked says so in the status line, with the path; a refused one says nothing
// there.
TEST_F(LayoutTest, SaveLayoutTellsWhereItSaved)
{
    const std::string path = Path("told.json");
    SaveLayout(path);
    ASSERT_TRUE(prompts.empty());
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "Layout saved: " + path);
    // The success message is removed first. Otherwise the empty status line expected after the
    // refused save could not be told from an old message left standing.
    window->statusBar()->clearMessage();
    SaveLayout(Path("no-such-folder/l.json"));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
}

// File > Save layout… onto the file File > Open holds, by whatever name, is refused as File >
// Save refuses it: the same prompt, and not a byte of the input changes.
TEST_F(LayoutTest, SaveLayoutNeverWritesOverTheFileBeingRead)
{
    const std::string input = Write("in.txt", "ABCDEFGHIJ\nKLMNOPQRST\n");
    const QByteArray sum = Checksum(input);
    // Three more ways to reach the input: a symlink, a hard link and a path through a folder. The
    // hard link has no textual relation to the input's name, so comparing paths, even resolved
    // ones, would miss it. The folder must exist for "sub/.." to resolve.
    ASSERT_EQ(::symlink(input.c_str(), Path("link.txt").c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), Path("hard.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0777), 0);
    openChoice = input;
    window->StringGrid->item(1, 1)->setText("3");
    window->StringGrid->item(1, 2)->setText("4");
    window->Open1->trigger();
    ASSERT_TRUE(window->Core().InputStream.IsOpen());
    ASSERT_EQ(window->Text(Control::Memo1), "ABCDEFGHIJ");
    // Taken with the input open and its first line shown, so the comparisons in the loop also
    // cover the displayed line and the extracted pieces.
    const std::vector<std::string> before = AllBytes(*window);

    const struct {
        const char* name;
        std::string path;
    } names[] = {
        {"its own path", input},
        {"a symlink", Path("link.txt")},
        {"a hard link", Path("hard.txt")},
        {"another spelling", Path("sub/../in.txt")},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.name);
        prompts.clear();
        SaveLayout(name.path);
        EXPECT_EQ(prompts, (std::vector<std::pair<std::string, std::string>>{
                               {"読み込み中のFileには書き出せません。", "エラー"}}));
        EXPECT_EQ(Checksum(input), sum);
        EXPECT_EQ(AllBytes(*window), before);
    }

    // The input reads on from where it was.
    prompts.clear();
    // A second line is needed to prove that the stream survived the refusals: the next read must
    // give line two, not the first line again or the end of the file.
    window->Button1->click();  // ＮＥＸＴ
    EXPECT_EQ(window->Text(Control::Memo1), "KLMNOPQRST");
    EXPECT_EQ(Checksum(input), sum);

    // Any other file is written as before, and the input too once another file is open.
    SaveLayout(Path("other.json"));
    EXPECT_TRUE(prompts.empty());
    EXPECT_TRUE(std::holds_alternative<layout::Layout>(layout::Load(Path("other.json"))));
    // Opening another file releases in.txt, so a save onto it is allowed from here on. The prompts
    // cleared below include the question this open asks.
    openChoice = Write("next.txt", "X\n");
    window->Open1->trigger();
    prompts.clear();
    SaveLayout(Path("hard.txt"));
    EXPECT_TRUE(prompts.empty());
    // The save went to hard.txt, yet in.txt holds the layout too, so the existing file was
    // rewritten in place and not replaced by a new one. No layout text changed between the two
    // saves, hence the equal bytes.
    EXPECT_EQ(ReadFileBytes(input), ReadFileBytes(Path("other.json")));
}

// Store asks about the very file it opened, before a byte of it changes: a path that leads
// elsewhere after any earlier check changes nothing of what was asked about.
TEST_F(LayoutTest, StoreAsksAboutTheFileItOpenedBeforeEmptyingIt)
{
    const std::string path = Write("held.txt", "KEEP ME\n");
    const QByteArray sum = Checksum(path);
    struct stat onDisk {};
    ASSERT_EQ(::stat(path.c_str(), &onDisk), 0);
    layout::Layout typed;
    typed.count = "5";

    struct stat asked {};
    const std::optional<layout::Problem> refused =
        layout::Store(path, typed, [&](const struct stat& opened) {
            asked = opened;
            return true;
        });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->japanese, "読み込み中のFileには書き出せません。");
    // The same inode number as stat gave for the path shows that the question was about this file,
    // and the checksum shows that it had not been emptied by then.
    EXPECT_EQ(asked.st_ino, onDisk.st_ino);
    EXPECT_EQ(Checksum(path), sum);

    // The path is made to lead to another file once Store has opened it: the file asked about
    // is the one written, and the other is left alone.
    ASSERT_EQ(::link(path.c_str(), Path("first.txt").c_str()), 0);
    const std::string other = Write("other.txt", "OTHER\n");
    // rename gives 0 on success, so the callback returns false and lets the save go on. If the
    // rename failed it would return true, Store would refuse, and this expectation would fail.
    EXPECT_FALSE(layout::Store(path, typed, [&](const struct stat&) {
                     return ::rename(other.c_str(), path.c_str()) != 0;
                 }).has_value());
    // `path` now leads to the other file, which is untouched. The layout is found under first.txt,
    // so Store wrote through the file it had already opened and did not look the path up again.
    EXPECT_EQ(ReadFileBytes(path), "OTHER\n");
    EXPECT_EQ(ReadFileBytes(Path("first.txt")), layout::ToJson(typed).toStdString());
}

TEST_F(LayoutTest, LayoutItemsHaveMnemonicsOfTheirOwn)
{
    const QList<QAction*> items = window->menuBar()->findChild<QMenu*>("FILE1")->actions();
    std::string keys;
    for (const QAction* item : items) {
        const QString text = item->text();
        // Collects the letter after the first '&' of each item in menu order, skipping items
        // without one, such as separators. A letter used twice would appear twice, so the exact
        // string checks uniqueness and order together.
        const qsizetype at = text.indexOf('&');
        if (at >= 0)
            keys += text.at(at + 1).toLower().toLatin1();
    }
    EXPECT_EQ(keys, "osly");
    EXPECT_EQ(window->SaveLayout1->text(), "Save &layout…");
    EXPECT_EQ(window->OpenLayout1->text(), "Open la&yout…");
}

TEST(FileUrlTest, LocalPathsKeepTheNamesBytes)
{
    // Percent escapes become raw bytes with no decoding to Unicode: "%83e" is byte 0x83 followed
    // by the letter e, 0x65. Decoding happens once, so "%25" gives a plain percent sign. A literal
    // '?' or '#' ends the path, while "%3F" and "%23" belong to the name. Another host, a NUL,
    // another scheme or a relative path gives no path.
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file:/tmp/x", "/tmp/x"},
        {"file:///tmp/%83e%83X%83g.txt", "/tmp/\x83\x65\x83\x58\x83\x67.txt"},  // テスト in CP932
        {"file:///tmp/%E3%81%82", "/tmp/\xE3\x81\x82"},
        {"file:///tmp/100%25%3F%23.txt", "/tmp/100%?#.txt"},
        {"file:///tmp/x?query#fragment", "/tmp/x"},
        {"file://otherhost/tmp/x", std::nullopt},
        {"file:///tmp/nul%00x", std::nullopt},
        {"http://example.org/x", std::nullopt},
        {"file:relative", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(app::LocalPath(QByteArrayView(c.uri)), c.path);
    }
}

TEST_F(LayoutTest, AFileDroppedOnTheWindowIsOpenedAsFileOpenOpensIt)
{
    // A name from a Windows archive: テスト.txt in CP932, not UTF-8.
    const std::string path = Write("\x83\x65\x83\x58\x83\x67.txt", "ABCDEFGHIJ\n");
    window->StringGrid->item(1, 1)->setText("3");
    window->StringGrid->item(1, 2)->setText("4");
    window->show();

    // Plays a drag in two steps, as Qt delivers it: the widget must accept the enter event before
    // a drop is sent. False means that the drag was refused and nothing was dropped.
    auto drop = [&](QMimeData& data, QWidget* on) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(on, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(on, &dropped);
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);  // never a move: the source keeps it
        // Lets anything the drop has queued run before the caller looks at prompts and controls.
        QApplication::processEvents();
        return true;
    };
    // The slashes are kept and the raw bytes are escaped one by one, so the name travels as
    // "%83e%83X%83g.txt" and is never read as UTF-8.
    const QByteArray encoded = "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");

    // Not a file, or more than one: not taken (an edit or memo would take it as text).
    QMimeData web;
    web.setData("text/uri-list", "http://example.org/x\r\n");
    QMimeData two;
    // The same file listed twice still counts as two entries and is refused.
    two.setData("text/uri-list", encoded + "\r\n" + encoded + "\r\n");
    EXPECT_FALSE(drop(web, window->Button1));
    EXPECT_FALSE(drop(two, window->Button1));
    EXPECT_TRUE(prompts.empty());

    // Dropped on the memo that shows the line, answered No: as File > Open answered No.
    QMimeData one;
    // Lines starting with '#' are comments in a uri-list, so this still counts as one file.
    one.setData("text/uri-list", "# a comment line\r\n" + encoded + "\r\n");
    answer = app::kIdNo;
    // The drop goes to the viewport because in a scrolling widget such as a memo that child is the
    // one under the pointer, not the memo itself.
    ASSERT_TRUE(drop(one, window->Memo1->viewport()));
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0],
              (std::pair<std::string, std::string>{"選択したfileを読込みます", "FILE選択"}));
    EXPECT_EQ(window->Text(Control::OpenFil), "");
    EXPECT_EQ(window->Text(Control::Memo1), "");

    // Answered Yes, on a button: the file is read by its own bytes; the name shows U+FFFD.
    prompts.clear();
    answer = app::kIdYes;
    ASSERT_TRUE(drop(one, window->Button1));
    ASSERT_EQ(prompts.size(), 1u);
    // The path keeps the original bytes, which is what lets the file open. Only the displayed
    // name, checked below, carries the replacement character.
    EXPECT_EQ(window->Core().InputPath, path);
    EXPECT_EQ(window->Text(Control::Memo1), "ABCDEFGHIJ");
    EXPECT_EQ(window->Text(Control::Memo2), "CDEF");
    EXPECT_TRUE(window->OpenFil->text().contains(QChar(0xFFFD)));

    // The open dialog's answer is the dialog's again afterwards.
    prompts.clear();
    // With no choice scripted, File > Open must end without a prompt. Had the dropped path stayed
    // on as the dialog's answer, the confirmation would appear again.
    openChoice.reset();
    window->Open1->trigger();
    EXPECT_TRUE(prompts.empty());
    ::unlink(path.c_str());  // Qt cannot remove a name it cannot hold
}

}  // namespace
