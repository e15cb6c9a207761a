#include "app/Entry.h"

#include "app/QtTranslations.h"
#include "base/net/AppDir.h"
#include "catalogue/CatalogueService.h"
#include "platform/desktop/SingleInstance.h"
#include "reference/Unit_BigMap.h"
#include "services/Autostart.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

int RunQuorvane(int argc, char *argv[])
{
    SingleInstance instance(QStringLiteral("Quorvane"));
    if (instance.state() == SingleInstance::State::Running) {
        // A second start brings the running instance to the front, which may
        // be hidden, and ends.
        QCoreApplication app(argc, argv);
        instance.askRunningToShow();
        return 0;
    }
    if (!instance.isFirst())
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Qt's own dialogs and buttons speak the program's language.
    InstallChineseQtTranslations();
    // The installed program's windows belong to its menu entry (its icon and
    // name in a Wayland desktop's task list).
    if (!CurrentAppFolders().desktopId.isEmpty())
        QGuiApplication::setDesktopFileName(CurrentAppFolders().desktopId);
    // Hiding to the tray closes no window; only the main window's close ends
    // the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form1;
    TForm2 form2;
    form1.setBigMapWindow(&form2);
    // The live catalogue writes to the window's log and tray; it belongs to
    // the window and ends with it.
    auto *catalogue = new CatalogueService(&form1, &form1);
    form1.setCatalogueService(catalogue);
    QObject::connect(&instance, &SingleInstance::showRequested, &form1, &TForm1::BringToFront);
    instance.listen();
    // Started with the session, the program waits in the tray (minimised
    // where there is none); started by the user, it shows its window.
    if (StartedByAutostart(QCoreApplication::arguments()))
        form1.StartInBackground();
    else
        form1.show();
    // The catalogue starts once the window is up: its threads and first
    // fetches add nothing to the start.
    QTimer::singleShot(0, catalogue, &CatalogueService::start);
    return QApplication::exec();
}
