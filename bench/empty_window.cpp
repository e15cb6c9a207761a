// The floor the program's start is compared with: an empty Qt Widgets window
// of the main window's size, started and watched the same way as the program
// (quorvane_bench starts it from its own folder and waits until a visible
// window of this title exists).
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("QuorvaneEmptyWindow"));
    window.resize(835, 705);
    window.show();
    return QApplication::exec();
}
