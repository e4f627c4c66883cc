#include <cstdio>

#include <QApplication>

#include "app/cp932.h"
#include "app/form.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (!cp932::Available()) {
        std::fputs("kelvad: this Qt has no CP932 converter (Qt must be built with ICU)\n",
                   stderr);
        return 1;
    }
    TForm1 form;
    QApplication::setWindowIcon(form.windowIcon());
    form.show();
    return QApplication::exec();
}
