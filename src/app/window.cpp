#include "app/window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "app/busy.h"
#include "app/cp932.h"
#include "base/bytes.h"
#include "form/ui_operations.h"

namespace {

constexpr int kGridRows = 13;
constexpr int kGridCols = 3;

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry, const QString& text,
                    bool inTabOrder)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    if (!inTabOrder)
        edit->setFocusPolicy(Qt::ClickFocus);
    return edit;
}

enum MemoStyle { kPlain = 0, kRightAligned = 1, kVerticalScroll = 2 };

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, QRect geometry, int style,
                         bool inTabOrder)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(name);
    memo->setGeometry(geometry);
    memo->setTabChangesFocus(true);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy((style & kVerticalScroll) ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAlwaysOff);
    memo->document()->setDocumentMargin(geometry.height() <= 21 ? 1 : 3);
    if (style & kRightAligned) {
        QTextOption option = memo->document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        memo->document()->setDefaultTextOption(option);
    }
    if (!inTabOrder)
        memo->setFocusPolicy(Qt::ClickFocus);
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

// A cell being typed into holds the typed text at once, as a string grid's cell does, so a
// command started by a click or a menu reads what the person sees in the cell.
class LiveCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            auto* self = const_cast<LiveCellDelegate*>(this);
            connect(line, &QLineEdit::textEdited, self,
                    [self, line] { emit self->commitData(line); });
        }
        return editor;
    }
};

// A plain tile with the program's initial, drawn rather than shipped as a file.
QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1F, 0x4E, 0x79));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(24);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "K");
    return QIcon(pixmap);
}

}  // namespace

namespace app {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), dialogs_(QtDialogs(this)), core_(*this)
{
    setObjectName("Form1");
    setWindowTitle("ＫＥＬＶＡＤ");
    setWindowIcon(ProgramIcon());
    QFont font("IPAPGothic");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);
    BuildControls();
    busy_ = std::make_unique<BusyState>(*this, *Quiet1, *statusBar());
    BindCommands();
    BuildExtras();

    core_.Initialise();
}

MainWindow::~MainWindow() = default;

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
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = "Edit" + QByteArray::number(i + 2);
        JoinEdits[std::size_t(i)] =
            MakeEdit(client, name.constData(), {180 + 25 * i, 235, 20, 20}, "0", true);
    }
    SaveFil = MakeEdit(client, "SaveFil", {90, 510, 226, 20}, "SaveFil", false);

    Memo1 = MakeMemo(client, "Memo1", {2, 70, 620, 145}, kPlain, false);
    Memo9 = MakeMemo(client, "Memo9", {250, 47, 45, 20}, kRightAligned, true);
    Memo11 = MakeMemo(client, "Memo11", {300, 47, 45, 20}, kRightAligned, true);
    Memo6 = MakeMemo(client, "Memo6", {445, 47, 70, 20}, kRightAligned, false);
    Memo7 = MakeMemo(client, "Memo7", {525, 47, 61, 21}, kRightAligned, false);
    Memo2 = MakeMemo(client, "Memo2", {2, 260, 500, 160}, kVerticalScroll, false);
    Memo10 = MakeMemo(client, "Memo10", {2, 425, 500, 80}, kVerticalScroll, false);
    Memo3 = MakeMemo(client, "Memo3", {330, 510, 60, 20}, kRightAligned, false);
    Memo4 = MakeMemo(client, "Memo4", {430, 510, 60, 20}, kRightAligned, false);
    Memo5 = MakeMemo(client, "Memo5", {500, 510, 60, 20}, kRightAligned, false);
    Memo8 = MakeMemo(client, "Memo8", {565, 510, 60, 20}, kPlain, true);

    StringGrid = new QTableWidget(kGridRows, kGridCols, client);
    StringGrid->setObjectName("StringGrid");
    StringGrid->setGeometry(505, 220, 116, 220);
    // The heading row and column are the grid's own first row and column, as in a string grid.
    StringGrid->horizontalHeader()->hide();
    StringGrid->verticalHeader()->hide();
    StringGrid->horizontalHeader()->setMinimumSectionSize(10);
    StringGrid->verticalHeader()->setMinimumSectionSize(10);
    StringGrid->horizontalHeader()->setDefaultSectionSize(35);
    StringGrid->verticalHeader()->setDefaultSectionSize(15);
    StringGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StringGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                                QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed);
    StringGrid->setTabKeyNavigation(true);
    StringGrid->setWordWrap(false);
    StringGrid->setItemDelegate(new LiveCellDelegate(StringGrid));
    StringGrid->setTextElideMode(Qt::ElideNone);
    const QBrush fixedBrush = StringGrid->palette().button();
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 0; col < kGridCols; ++col) {
            auto* item = new QTableWidgetItem();
            if (row == 0 || col == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBrush);
            }
            StringGrid->setItem(row, col, item);
        }
    StringGrid->setCurrentCell(1, 1);

    MakeLabel(client, "Label1", {5, 10, 76, 12}, "読み込みＦＩＬＥ");
    MakeLabel(client, "Label2", {5, 30, 70, 12}, "取込みＤＡＴＡ");
    MakeLabel(client, "Label9", {250, 30, 77, 12}, "位置　　　　長さ");
    MakeLabel(client, "Label5", {2, 55, 48, 12}, "検索文字");
    MakeLabel(client, "Label7", {185, 220, 282, 12},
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

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("FILE1");
    Open1 = file->addAction("&Open");
    Open1->setObjectName("Open1");
    Save1 = file->addAction("&Save");
    Save1->setObjectName("Save1");
    Quiet1 = menuBar()->addAction("&Quiet");
    Quiet1->setObjectName("Quiet1");

    QWidget* order[] = {Button1, Button3, Button2, SeeEdit,   Memo9,
                        Memo11,  Button4, Button5, StringGrid};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    setTabOrder(StringGrid, JoinEdits[0]);
    for (std::size_t i = 1; i < JoinEdits.size(); ++i)
        setTabOrder(JoinEdits[i - 1], JoinEdits[i]);
    setTabOrder(JoinEdits.back(), Memo8);

    client->setMinimumSize(629, 535);
    move(242, 118);
    // A status line under the controls, for what the window shows beyond the commands' own
    // controls (progress, where the caret stands); the client area keeps its size.
    statusBar()->setObjectName("StatusLine");
    statusBar()->setSizeGripEnabled(false);
    resize(629, 535 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void MainWindow::BindCommands()
{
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
}

void MainWindow::Run(void (form::TForm1::*command)())
{
    StartCommand(command);
    try {
        (core_.*command)();
    } catch (const base::ConversionError& error) {
        QString where;
        if (!error.Where().empty())
            where = QStringLiteral("（%1）").arg(QString::fromStdString(error.Where()));
        const QString text = QStringLiteral("「%1」は正しい整数ではありません。%2")
                                 .arg(cp932::Decode(error.Text()), where);
        Prompt(text.toStdString(), "ＫＥＬＶＡＤ", Buttons::Ok);
    } catch (const std::exception& error) {
        Prompt(error.what(), "ＫＥＬＶＡＤ", Buttons::Ok);
    }
    EndCommand();
}

void MainWindow::Close()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The close box bypasses Quiet: the files are closed here all the same.
    core_.CloseFiles();
    event->accept();
}

}  // namespace app
