#include "app/Entry.h"

#include <QApplication>
#include <QMainWindow>

int RunQuorvane(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quorvane"));
    window.resize(843, 732);
    window.show();
    return app.exec();
}
