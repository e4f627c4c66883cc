// A pasted text of a million characters, into each one-line memo, an edit, a grid cell and
// the big memos: the window takes it at once, holds it whole, and the commands judge it as
// they judge any text. The time each paste took is printed, not judged.
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "window_fixture.h"

namespace {

constexpr qsizetype kPasted = 1'000'000;

class PasteTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        form->show();
        SetField(1, "1", "2");
        SetRanks({"1"});
        Open(WriteFile("in.txt", "L1 AB\nL2 CD\n"));
    }

    // Ctrl+V into `widget` with `text` on the clipboard, and the events that follow it (the
    // layout, the repaint) handled; returns the seconds it took.
    double Paste(QWidget* widget, const QString& text)
    {
        QApplication::clipboard()->setText(text);
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        QApplication::processEvents();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count();
    }
    // The last prompt was the conversion error, quoting the start of the text only.
    void ExpectQuoted(const std::string& start)
    {
        ASSERT_FALSE(prompts.empty());
        const std::string& text = prompts.back().first;
        EXPECT_NE(text.find("「" + start), std::string::npos) << text.substr(0, 200);
        EXPECT_NE(text.find("は正しい整数ではありません"), std::string::npos);
        EXPECT_LT(text.size(), 1000u);
    }
    void Report(const QWidget* widget, const char* what, double seconds)
    {
        std::printf("paste of %lld %s into %s: %.3f s\n", static_cast<long long>(kPasted), what,
                    widget->objectName().toLatin1().constData(), seconds);
        RecordProperty(widget->objectName().toStdString() + "_" + what + "_ms",
                       static_cast<int>(seconds * 1000));
    }
};

TEST_F(PasteTest, AMillionCharactersInEachOneLineMemo)
{
    const QString digits(kPasted, QChar('7'));
    const QString kana(kPasted, QChar(0x3042));  // あ
    for (QPlainTextEdit* memo : {form->Memo8, form->Memo9, form->Memo11, form->Memo6, form->Memo7,
                                 form->Memo3, form->Memo4, form->Memo5}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        for (const auto& [text, what] : {std::pair{digits, "digits"}, {kana, "kana"}}) {
            memo->selectAll();
            Report(memo, what, Paste(memo, text));
            ASSERT_EQ(memo->toPlainText(), text);
        }
    }

    // The commands judge the texts as usual: a count that no integer holds, a position that is
    // none, lines shown over what was pasted.
    form->Memo8->setPlainText("+");
    form->Memo8->moveCursor(QTextCursor::End);
    Paste(form->Memo8, digits);
    ExpectConversionError();
    Trigger(form->Save1);
    ExpectQuoted("7777777");

    form->SeeEdit->setText("AB");
    form->Memo9->selectAll();
    Paste(form->Memo9, kana);
    form->Memo11->setPlainText("2");
    ExpectConversionError();
    Click(form->Button4);
    ExpectQuoted("あああ");

    // The refused SEARCH rewound the file: NEXT shows the first line.
    Click(form->Button1);
    EXPECT_EQ(Shown(form->Memo6), "1");
    EXPECT_EQ(Shown(form->Memo7), "5");
    EXPECT_EQ(Shown(form->Memo1), "L1 AB");
}

TEST_F(PasteTest, AMillionCharactersInAnEditACellAndTheBigMemos)
{
    const QString digits(kPasted, QChar('7'));
    const QString kana(kPasted, QChar(0x3042));

    // 検索文字: longer than any line, so nothing matches.
    form->SeeEdit->selectAll();
    Report(form->SeeEdit, "kana", Paste(form->SeeEdit, kana));
    ASSERT_EQ(form->SeeEdit->text(), kana);
    ExpectPrompt("検索文字の位置長さは無視されます。", "検索文字", kIdYes);
    ExpectPrompt("該当データはありません", "データ無し");
    Click(form->Button4);
    form->JoinEdits[0]->selectAll();
    Report(form->JoinEdits[0], "digits", Paste(form->JoinEdits[0], digits));
    ASSERT_EQ(form->JoinEdits[0]->text(), digits);

    // A cell being typed into: the position of field No1, which no integer holds.
    QTableWidget* grid = form->StringGrid;
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->item(1, 1));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    const double cell = Paste(editor, digits);
    std::printf("paste of %lld digits into a cell of StringGrid: %.3f s\n",
                static_cast<long long>(kPasted), cell);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(grid->item(1, 1)->text(), digits);
    ExpectConversionError();
    Click(form->Button1);
    ExpectQuoted("7777777");

    for (QPlainTextEdit* memo : {form->Memo1, form->Memo2, form->Memo10}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        for (const auto& [text, what] : {std::pair{digits, "digits"}, {kana, "kana"}}) {
            memo->selectAll();
            Report(memo, what, Paste(memo, text));
            ASSERT_EQ(memo->toPlainText(), text);
        }
    }
    // The next line shown replaces what was pasted.
    grid->item(1, 1)->setText("1");
    form->JoinEdits[0]->setText("1");
    Click(form->Button2);
    EXPECT_EQ(Shown(form->Memo1), "L1 AB");
    EXPECT_EQ(Shown(form->Memo10), "L1");
}

}  // namespace
