/*
 * Builds the main window at fixed pixel positions, ties its buttons, menu items and keys to the
 * commands of `core_`, and runs those commands. BuildControls comes first because the later steps
 * use the widgets it makes; the extras follow, and `core_` is initialised last, when everything it
 * may touch exists. From then on a click, a shortcut or Enter ends in the Run overload that takes
 * a kind and a function. That one counts nesting, turns exceptions into message boxes and brings
 * the dependent views up to date whether or not the command succeeded.
 */
#include "app/window.h"

#include <limits>

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>

#include "app/busy.h"
#include "app/byte_view.h"
#include "app/grid.h"
#include "app/memos.h"
#include "base/bytes.h"
#include "form/ui_operations.h"
#include "text/cp932.h"

namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry, const QString& text,
                    bool inTabOrder)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    // An edit holds whatever is typed or pasted into it; the commands judge the text.
    edit->setMaxLength(std::numeric_limits<int>::max());
    // Click focus takes the edit out of the Tab chain while the mouse can still reach it.
    if (!inTabOrder)
        edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

// Bits to be combined with |. If both scroll bits are set, kVerticalScroll wins; with neither, the
// memo has no scroll bar.
enum MemoStyle {
    kPlain = 0,
    kRightAligned = 1,
    kVerticalScroll = 2,
    kScrollAsNeeded = 4,
    kOneLine = 8
};

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry, int style,
                         bool inTabOrder)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setGeometry(geometry);
    // Tab moves on to the next control instead of typing a tab character into the memo.
    memo->setTabChangesFocus(true);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy((style & kVerticalScroll)   ? Qt::ScrollBarAlwaysOn
                                     : (style & kScrollAsNeeded) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
    // The one-line memos are 20 or 21 pixels high, and the wider margin would leave too little of
    // that for the text.
    memo->document()->setDocumentMargin(geometry.height() <= 21 ? 1 : 3);
    if (style & kRightAligned) {
        // The alignment belongs to the document's default option, so it also holds for text set
        // later.
        QTextOption option = memo->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        memo->document()->setDefaultTextOption(option);
    }
    if (!inTabOrder)
        memo->setFocusPolicy(Qt::ClickFocus);
    app::KeepLongLinesQuick(*memo);
    if (style & kOneLine)
        app::MakeOneLine(*memo);
    return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Return presses a focused button, as Space does.
class ReturnPresses : public QObject {
public:
    using QObject::QObject;

    // Filters key presses for the buttons it is installed on. Returning true ends the event there,
    // so the button does not handle the same key again; other events pass on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, which is therefore masked out. Return
        // with Ctrl, Shift or Alt is left alone.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // click() emits the same signal as the mouse does, and does nothing on a disabled button.
        button->click();
        return true;
    }
};

// The rank caption keeps its text, but each of its numbers is drawn centred over the
// join-order edit it names.
class RankCaption : public QObject {
public:
    // The label owns this object. `edits` is kept by reference, so the array and its widgets must
    // exist for as long as the label can be painted.
    RankCaption(QLabel* label, const std::array<QLineEdit*, 12>& edits)
        : QObject(label), label_(*label), edits_(edits)
    {
        // The label must reach the end of the last edit or the last numbers would be clipped. That
        // edit starts at 455 and is 20 wide, so with the label at 185 the width becomes at least
        // 290.
        const int right = edits.back()->geometry().right() + 1;
        label->resize(std::max(label->width(), right - label->x()), label->height());
        label->installEventFilter(this);
    }

    // Takes over the label's painting: returning true keeps QLabel from drawing its own text
    // beneath the numbers.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &label_ || event->type() != QEvent::Paint)
            return false;
        QPainter painter(&label_);
        painter.setFont(label_.font());
        painter.setPen(label_.palette().color(QPalette::WindowText));
        // The caption separates its numbers by uneven runs of spaces; skipping the empty parts
        // leaves just the numbers, matched to the edits by index.
        const QStringList numbers = label_.text().split(' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < numbers.size() && i < qsizetype(edits_.size()); ++i) {
            const QRect edit = edits_[std::size_t(i)]->geometry();
            // Label and edits share a parent, so subtracting the label's x gives label
            // coordinates: the first edit, at 180, starts at -5 in a label at 185. The extra 4
            // pixels on each side give two digits room without moving the centre.
            const QRect cell(edit.x() - label_.x(), 0, edit.width(), label_.height());
            painter.drawText(cell.adjusted(-4, 0, 4, 0), Qt::AlignCenter, numbers[i]);
        }
        return true;
    }

private:
    QLabel& label_;
    const std::array<QLineEdit*, 12>& edits_;
};

// A text quoted in a message, cut short: a pasted text of any length would make the box as
// slow to lay out as it is useless to read.
QString Quoted(std::string_view bytes)
{
    constexpr qsizetype kShown = 80;
    // CP932 takes at most two bytes a character, so 320 bytes always hold more than the 80
    // characters kept. A character split at byte 320 therefore never shows.
    const QString text = cp932::Decode(bytes.substr(0, 4 * kShown));
    // Both lengths count: 100 ASCII letters are under 320 bytes but over 80 characters, so they
    // are cut to 80 and followed by the byte count 100.
    if (bytes.size() <= 4 * kShown && text.size() <= kShown)
        return text;
    return text.left(kShown) + QStringLiteral("…（%1 バイト）").arg(bytes.size());
}

// A plain tile with the program's initial, drawn rather than shipped as a file.
QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1F, 0x4E, 0x79));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // A size in pixels fits the letter to the 32-pixel tile whatever the screen's resolution.
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "K");
    return QIcon(pixmap);
}

}  // namespace

namespace app {

// The dialogs are given a function rather than a name, so the input name is fetched from `core_`
// when they ask for it.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), dialogs_(QtDialogs(this, [this] { return core_.InputName(); })),
      core_(*this)
{
    setObjectName("Form1");
    setWindowTitle("ＫＥＬＶＡＤ");
    setWindowIcon(ProgramIcon());
    QFont font("IPAPGothic");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    // Set before BuildControls, which derives its bold and small fonts from font(). The pixel size
    // goes with the fixed pixel geometry there.
    setFont(font);
    BuildControls();
    // Needs Quiet1 and the status bar, so it cannot come before BuildControls; it comes before
    // BindCommands so that no command can be started without it.
    busy_ = std::make_unique<BusyState>(*this, *Quiet1, *statusBar());
    BindCommands();
    BuildExtras();
    BuildLineIndexExtras();
    BuildRowsExtras();
    BuildFrequencyExtras();
    BuildRecordsTableExtras();
    BuildFieldExtras();
    // The desktop's theme may give menus a font of their own, one without the glyphs the
    // window's has: the menu bar and every menu in it take the window's.
    menuBar()->setFont(font);
    // Runs after the extras are built so that the menus they add are found too.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>())
        menu->setFont(font);

    core_.Initialise();
}

// Defined here, where BusyState is a complete type, as deleting it through the unique_ptr
// requires.
MainWindow::~MainWindow() = default;

// Positions are in pixels within `client`. The steps build on each other: controls, then labels,
// menus, tab order and at last the status line.
void MainWindow::BuildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);

    Button1 = MakeButton(client, "Button1", {445, 5, 50, 31}, "ＮＥＸＴ");
    Button3 = MakeButton(client, "Button3", {500, 5, 50, 31}, "BACK");
    Button2 = MakeButton(client, "Button2", {570, 5, 50, 31}, "ＴＯＰ");
    Button4 = MakeButton(client, "Button4", {185, 35, 55, 31}, "SEARCH");
    Button5 = MakeButton(client, "Button5", {355, 35, 51, 31}, "SNext");

    OpenFil = MakeEdit(client, "OpenFil", {90, 5, 220, 20}, "OpenFil", false);
    SeeEdit = MakeEdit(client, "SeeEdit", {55, 47, 120, 20}, "", true);
    Edit1 = MakeEdit(client, "Edit1", {2, 235, 120, 20}, "", false);
    // Index 0 is Edit2 at x 180 and index 11 is Edit13 at x 455, so names run two ahead of
    // indexes.
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = "Edit" + QByteArray::number(i + 2);
        JoinEdits[std::size_t(i)] =
            MakeEdit(client, name.constData(), {180 + 25 * i, 235, 20, 20}, "0", true);
    }
    SaveFil = MakeEdit(client, "SaveFil", {90, 510, 226, 20}, "SaveFil", false);

    constexpr int kNumber = kRightAligned | kOneLine;
    Memo1 = MakeMemo(client, "Memo1", {2, 70, 620, 145}, kScrollAsNeeded, false);
    Memo9 = MakeMemo(client, "Memo9", {250, 47, 45, 20}, kNumber, true);
    Memo11 = MakeMemo(client, "Memo11", {300, 47, 45, 20}, kNumber, true);
    Memo6 = MakeMemo(client, "Memo6", {445, 47, 70, 20}, kNumber, false);
    Memo7 = MakeMemo(client, "Memo7", {525, 47, 61, 21}, kNumber, false);
    Memo2 = MakeMemo(client, "Memo2", {2, 260, 500, 160}, kVerticalScroll, false);
    Memo10 = MakeMemo(client, "Memo10", {2, 425, 500, 80}, kVerticalScroll, false);
    Memo3 = MakeMemo(client, "Memo3", {330, 510, 60, 20}, kNumber, false);
    Memo4 = MakeMemo(client, "Memo4", {430, 510, 60, 20}, kNumber, false);
    Memo5 = MakeMemo(client, "Memo5", {500, 510, 60, 20}, kNumber, false);
    Memo8 = MakeMemo(client, "Memo8", {565, 510, 60, 20}, kOneLine, true);

    StringGrid = MakeGrid(client, {505, 220, 116, 220});

    MakeLabel(client, "Label1", {5, 10, 76, 12}, "読み込みＦＩＬＥ");
    MakeLabel(client, "Label2", {5, 30, 70, 12}, "取込みＤＡＴＡ");
    MakeLabel(client, "Label9", {250, 30, 77, 12}, "位置　　　　長さ");
    MakeLabel(client, "Label5", {2, 55, 48, 12}, "検索文字");
    QLabel* ranks = MakeLabel(client, "Label7", {185, 220, 282, 12},
                              "1    2     3     4     5    6     7     8    9     10   11   12");
    MakeLabel(client, "Label8", {130, 240, 48, 12}, "結合順位");
    MakeLabel(client, "Label6", {570, 495, 36, 12}, "抽出数");
    MakeLabel(client, "Label3", {5, 515, 71, 12}, "書き出しＦＩＬＥ");
    QLabel* tilde = MakeLabel(client, "Label4", {400, 515, 17, 16}, "～");
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(16);
    tilde->setFont(bold);

    // Labels are drawn at their designed width; let a wider glyph run show rather than clip.
    for (QLabel* label : client->findChildren<QLabel*>())
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    new RankCaption(ranks, JoinEdits);

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("FILE1");
    Open1 = file->addAction("&Open");
    Open1->setObjectName("Open1");
    Save1 = file->addAction("&Save");
    Save1->setObjectName("Save1");
    Quiet1 = menuBar()->addAction("&Quiet");
    Quiet1->setObjectName("Quiet1");

    // The order in which Tab visits the controls. Each setTabOrder call puts its second widget
    // right after its first, so the chain must be linked from front to back: this list, then the
    // twelve join edits, then Memo8.
    QWidget* order[] = {Button1, Button3, Button2, SeeEdit,   Memo9,
                        Memo11,  Button4, Button5, StringGrid};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    setTabOrder(StringGrid, JoinEdits[0]);
    for (std::size_t i = 1; i < JoinEdits.size(); ++i)
        setTabOrder(JoinEdits[i - 1], JoinEdits[i]);
    setTabOrder(JoinEdits.back(), Memo8);

    // Keeps the layout from shrinking below the area its fixed positions were made for.
    client->setMinimumSize(629, 535);
    move(242, 118);
    // A status line under the controls, for what the window shows beyond the commands' own
    // controls (progress, where the caret stands); the client area keeps its size.
    setStatusBar(new ElidedStatusBar(this));
    // statusBar() creates a plain QStatusBar when none is set, so the eliding one had to be
    // installed first.
    statusBar()->setObjectName("StatusLine");
    statusBar()->setSizeGripEnabled(false);
    CaretStatus = new ElidedLabel(statusBar());
    CaretStatus->setObjectName("CaretStatus");
    // Cut short at the window's edge rather than widening it; the tooltip holds it all.
    CaretStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont small = font();
    small.setPixelSize(11);
    CaretStatus->setFont(small);
    // The stretch of 1 gives the label the free width. As a normal, not a permanent, widget it is
    // hidden while a passing message shows.
    statusBar()->addWidget(CaretStatus, 1);
    Bytes = new ByteView(*Memo1, *StringGrid, *CaretStatus);
    // The bars' heights are added so that the client area itself gets 629 by 535.
    resize(629, 535 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void MainWindow::BindCommands()
{
    // The lambda copies `command`, because the click comes long after bind has returned. The
    // pointer also tells Run which command it is.
    auto bind = [this](QPushButton* button, void (form::TForm1::*command)()) {
        connect(button, &QPushButton::clicked, this, [this, command] { Run(command); });
    };
    bind(Button1, &form::TForm1::Button1Click);
    bind(Button2, &form::TForm1::Button2Click);
    bind(Button3, &form::TForm1::Button3Click);
    bind(Button4, &form::TForm1::Button4Click);
    bind(Button5, &form::TForm1::Button5Click);
    auto bindAction = [this](QAction* action, void (form::TForm1::*command)()) {
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
    };
    bindAction(Open1, &form::TForm1::Open1Click);
    bindAction(Save1, &form::TForm1::Save1Click);
    bindAction(Quiet1, &form::TForm1::Quiet1Click);

    Open1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // F3 runs the command directly, without going through the button, so the button need not have
    // the focus.
    auto* findNext = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(findNext, &QShortcut::activated, this, [this] { Run(&form::TForm1::Button5Click); });
    Button5->setToolTip("F3");
    connect(SeeEdit, &QLineEdit::returnPressed, this, [this] { Run(&form::TForm1::Button4Click); });
    //: 検索文字で Enter
    Button4->setToolTip(tr("Enter in the search text"));
    // One filter without state of its own serves all five buttons; the window owns it.
    auto* returnPresses = new ReturnPresses(this);
    for (QPushButton* button : {Button1, Button2, Button3, Button4, Button5})
        button->installEventFilter(returnPresses);
}

// Passes the pointer on as the kind and wraps the call to `core_`, so form commands take the same
// path as the rest.
void MainWindow::Run(void (form::TForm1::*command)())
{
    Run(command, [this, command] { (core_.*command)(); });
}

// For work that is not one of the form's commands; StartCommand then gets a null kind.
void MainWindow::Run(const std::function<void()>& command)
{
    Run(nullptr, command);
}

void MainWindow::Run(void (form::TForm1::*kind)(), const std::function<void()>& command)
{
    // A counter rather than a flag, since a command or a message box can run an event loop in
    // which another command starts. It stays raised while an error is shown.
    ++commandDepth_;
    StartCommand(kind);
    try {
        command();
    } catch (const base::ConversionError& error) {
        QString where;
        if (!error.Where().empty())
            where = QStringLiteral("（%1）").arg(QString::fromStdString(error.Where()));
        const QString text =
            QStringLiteral("「%1」は正しい整数ではありません。%2").arg(Quoted(error.Text()), where);
        Prompt(text.toStdString(), "ＫＥＬＶＡＤ", Buttons::Ok);
    } catch (const std::exception& error) {
        Prompt(error.what(), "ＫＥＬＶＡＤ", Buttons::Ok);
    }
    // Reached after a caught error as well, because a command may have changed something before it
    // failed. The depth drops first, so the two follow-ups and EndCommand see this command as
    // finished.
    --commandDepth_;
    FollowLineIndex();
    FollowRecordsTable();
    EndCommand();
}

// QWidget::close() sends a close event, so closing by command passes through closeEvent like the
// close box.
void MainWindow::Close()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box bypasses Quiet: the files are closed here all the same.
    core_.CloseFiles();
    // Closing is never refused or asked about here; by now the files are closed.
    event->accept();
}

}  // namespace app
