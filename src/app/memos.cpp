#include "app/memos.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace app {

namespace {

// Lines longer than this keep their shaped glyphs: without them every caret move and every
// blink shapes the whole line again, which for a pasted line of a million characters takes
// seconds each time.
constexpr int kLongBlock = 512;
// A first line longer than this is no number; it is not measured for the font.
constexpr int kMeasuredChars = 40;
constexpr int kSmallestPixelSize = 8;
constexpr int kNarrowest = 85;  // percent of the normal width

// A small bent arrow, the Enter key's sign.
class LineBreakMark : public QWidget {
public:
    explicit LineBreakMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName("LineBreakMark");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        //: 改行のあとにも文字があります
        setToolTip(QCoreApplication::translate("kelvad", "There is more after a line break"));
        resize(9, 9);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xD0, 0x10, 0x10), 1.4));
        const QPointF corner(2, 6);
        painter.drawPolyline(QPolygonF{{7.5, 1}, {7.5, 6}, corner});
        painter.drawPolyline(QPolygonF{{4.5, 3.5}, corner, {4.5, 8.5}});
    }
};

class OneLine : public QObject {
public:
    explicit OneLine(QPlainTextEdit& memo)
        : QObject(&memo), memo_(memo), cover_(new QWidget(&memo)), mark_(new LineBreakMark(&memo)),
          basePixelSize_(memo.font().pixelSize())
    {
        memo.setLineWrapMode(QPlainTextEdit::NoWrap);
        // Hides the top of the second line, which the memo's height would let peek out.
        cover_->setAttribute(Qt::WA_TransparentForMouseEvents);
        cover_->setAutoFillBackground(true);
        cover_->setBackgroundRole(QPalette::Base);
        cover_->hide();
        mark_->hide();
        memo.installEventFilter(this);
        // Enter moves the caret to the second line; the first stays what the memo shows. The
        // memo scrolls with the scroll bar's signals blocked, and tells only by this request.
        connect(&memo, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int dy) {
            if (dy != 0 && memo_.verticalScrollBar()->value() != 0)
                memo_.verticalScrollBar()->setValue(0);
        });
        connect(memo.document(), &QTextDocument::contentsChanged, this, &OneLine::Update);
        Update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &memo_ && event->type() == QEvent::Resize)
            Update();
        return false;
    }

private:
    void Update()
    {
        const bool moreLines = memo_.document()->blockCount() > 1;
        mark_->setVisible(moreLines);
        FitFont();
        if (moreLines) {
            const bool right = memo_.document()->defaultTextOption().alignment() & Qt::AlignRight;
            const int x = right ? 2 : memo_.width() - mark_->width() - 2;
            mark_->move(x, (memo_.height() - mark_->height()) / 2);
            const QRect view = memo_.viewport()->geometry();
            const int lineEnd = view.top() + int(memo_.document()->documentMargin()) +
                                QFontMetrics(memo_.font()).lineSpacing();
            cover_->setGeometry(view.left(), lineEnd, view.width(), view.bottom() + 1 - lineEnd);
            cover_->raise();
            mark_->raise();
        }
        cover_->setVisible(moreLines);
    }

    // The window's font, narrowed and then made smaller as far as needed to show the first
    // line whole: eight digits are wider than a 60-pixel memo in the window's font.
    void FitFont()
    {
        if (basePixelSize_ <= 0)
            return;
        const QString line = memo_.document()->firstBlock().text();
        QFont font = memo_.font();
        font.setPixelSize(basePixelSize_);
        font.setStretch(QFont::Unstretched);
        if (line.size() <= kMeasuredChars) {
            // The mark stands beside the text, never on it.
            const int mark = mark_->isVisibleTo(&memo_) ? mark_->width() + 2 : 0;
            const qreal room = memo_.viewport()->width() - 2 * memo_.document()->documentMargin() -
                               memo_.cursorWidth() - 1 - mark;
            auto fits = [&] { return QFontMetricsF(font).horizontalAdvance(line) <= room; };
            for (int stretch = 100; stretch >= kNarrowest && !fits(); stretch -= 5)
                font.setStretch(stretch);
            for (int size = basePixelSize_; size > kSmallestPixelSize && !fits();)
                font.setPixelSize(--size);
        }
        if (memo_.font() != font)
            memo_.setFont(font);
    }

    QPlainTextEdit& memo_;
    QWidget* cover_;
    LineBreakMark* mark_;
    const int basePixelSize_;
};

}  // namespace

void KeepLongLinesQuick(QPlainTextEdit& memo)
{
    QTextDocument* document = memo.document();
    // Reached before the document's layout lays out the changed lines.
    QObject::connect(
        document, &QTextDocument::contentsChange, &memo, [document](int position, int, int added) {
            QTextBlock block = document->findBlock(position);
            for (; block.isValid() && block.position() <= position + added; block = block.next())
                if (block.length() > kLongBlock)
                    block.layout()->setCacheEnabled(true);
        });
    // Breaking a line only between words makes one long word cost time in the square of its
    // length; a data line has no words to keep whole anyway.
    memo.setWordWrapMode(QTextOption::WrapAnywhere);
}

void MakeOneLine(QPlainTextEdit& memo)
{
    new OneLine(memo);
}

}  // namespace app
