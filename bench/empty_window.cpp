// The floor the program's start is compared with: an empty Qt Widgets window
// of the main window's size, started and watched the same way as the program
// (quorvane_bench starts it from its own folder and waits until a visible
// window of this title exists). With --chinese-line it shows one line of
// Chinese text: the same floor with the fonts a Chinese window needs found,
// loaded and drawn.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("QuorvaneEmptyWindow"));
    window.resize(835, 705);
    if (app.arguments().contains(QStringLiteral("--chinese-line")))
        (new QLabel(QStringLiteral("全球地震监测与预警"), &window))->move(10, 10);
    window.show();
    return QApplication::exec();
}
