// A window that drags one file: press the mouse on it and move away. The URL is given as
// bytes, as a file manager puts a name that is not UTF-8 in its percent escapes.
// usage: drag_source URI
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace {

class Source : public QWidget {
public:
    explicit Source(QByteArray uri) : uri_(std::move(uri)) { setWindowTitle("drag-source"); }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        data->setData("text/uri-list", uri_ + "\r\n");
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    }

private:
    QByteArray uri_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Source source(QByteArray(argc > 1 ? argv[1] : ""));
    source.setGeometry(20, 20, 120, 120);
    source.show();
    return QApplication::exec();
}
