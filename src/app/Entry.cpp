#include "app/Entry.h"

#include "app/QtTranslations.h"
#include "platform/SingleInstance.h"
#include "reference/Unit_BigMap.h"
#include "ui/Unit1.h"

#include <QApplication>

int RunQuorvane(int argc, char *argv[])
{
    // A second start ends at once: no window, no message, and the running
    // instance is left as it is.
    const SingleInstance instance(QStringLiteral("Quorvane"));
    if (!instance.isFirst())
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Qt's own dialogs and buttons speak the program's language.
    InstallChineseQtTranslations();
    // Hiding to the tray closes no window; only the main window's close ends
    // the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form1;
    TForm2 form2;
    form1.setBigMapWindow(&form2);
    form1.show();
    return QApplication::exec();
}
