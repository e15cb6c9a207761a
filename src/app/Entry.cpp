#include "app/Entry.h"

#include "app/QtTranslations.h"
#include "base/net/AppDir.h"
#include "catalogue/CatalogueService.h"
#include "eew/EewService.h"
#include "platform/controls/BrowserView.h"
#include "platform/desktop/SingleInstance.h"
#include "reference/Unit_BigMap.h"
#include "services/Autostart.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <thread>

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

    // Nothing in the program draws through OpenGL (the pages are drawn in
    // software), yet on X11 the web engine's start would load the graphics
    // driver for a context it only reads the format of: without graphics
    // hardware that is the software driver, some 50 MB resident. A setting
    // of the user's own wins. (Set before any thread reads the environment.)
    const bool turnOffOpenGL = !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (turnOffOpenGL)
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    // Reading the desktop's font configuration is the largest single step
    // before the window can measure its first text; a second thread does it
    // while the application connects to the display, and Qt then finds it
    // done (the library is safe to start from any thread).
    std::thread fontConfiguration([] { FcInit(); });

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

    fontConfiguration.join();
    if (turnOffOpenGL) {
        // Qt reads the setting once, when it first looks for OpenGL: made to
        // look now, it can leave the environment again, so that the programs
        // started from here (a browser for a link, a Qt program among them)
        // keep their own graphics. (After the font thread: it reads the
        // environment too.)
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QOpenGLContext::supportsThreadedOpenGL();
            BrowserView::SetOpenGLTurnedOff(true);
        }
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    TForm1 form1(nullptr, TForm1::StartOrder::WindowFirst);
    TForm2 form2;
    form1.setBigMapWindow(&form2);
    // The live catalogue writes to the window's log and tray; it belongs to
    // the window and ends with it.
    auto *catalogue = new CatalogueService(&form1, form1.alarmOutput(), &form1);
    form1.setCatalogueService(catalogue);
    QObject::connect(&instance, &SingleInstance::showRequested, &form1, &TForm1::BringToFront);
    instance.listen();
    // Started with the session, the program waits in the tray (minimised
    // where there is none); started by the user, it shows its window.
    if (StartedByAutostart(QCoreApplication::arguments()))
        form1.StartInBackground();
    else
        form1.show();
    // The catalogue and the early warnings start once the window is up: their
    // threads, database and first fetches add nothing to the start; the
    // warning window is prepared then, and the base map read in the background.
    const QPointer<CatalogueService> catalogueStarted(catalogue);
    const QPointer<EewService> warningsStarted(form1.earlyWarnings());
    form1.RunAfterFirstPaint([catalogueStarted, warningsStarted] {
        if (catalogueStarted)
            QTimer::singleShot(0, catalogueStarted.data(), &CatalogueService::start);
        if (warningsStarted)
            QTimer::singleShot(0, warningsStarted.data(), &EewService::start);
    });
    return QApplication::exec();
}
