#include "platform/desktop/DesktopIntegration.h"

#include "platform/desktop/X11Desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace {

const QString kStatusNotifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

QPointer<DesktopIntegration> &theInstance()
{
    static QPointer<DesktopIntegration> instance;
    return instance;
}

} // namespace

DesktopIntegration &DesktopIntegration::instance()
{
    QPointer<DesktopIntegration> &instance = theInstance();
    if (!instance)
        instance = new DesktopIntegration;
    return *instance;
}

void DesktopIntegration::forget()
{
    delete theInstance();
}

DesktopIntegration::DesktopIntegration()
    : QObject(QCoreApplication::instance())
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") && X11Desktop::available())
        m_windowing = Windowing::X11;
    else if (platform.startsWith(QLatin1String("wayland")))
        m_windowing = Windowing::Wayland;

    // A tray host may start after the program (a panel that comes up late,
    // or is restarted): both kinds announce themselves.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_statusNotifierWatch = new QDBusServiceWatcher(
            kStatusNotifierWatcher, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_statusNotifierWatch, &QDBusServiceWatcher::serviceRegistered, this,
                &DesktopIntegration::trayHostChanged);
        connect(m_statusNotifierWatch, &QDBusServiceWatcher::serviceUnregistered, this,
                &DesktopIntegration::trayHostChanged);
    }
    if (m_windowing == Windowing::X11) {
        m_xembedWatch = new X11Desktop::TrayManagerWatch(this);
        connect(m_xembedWatch, &X11Desktop::TrayManagerWatch::changed, this, &DesktopIntegration::trayHostChanged);
    }

    if (DesktopNotices::serviceAvailable())
        m_notices = new DesktopNotices(this);
}

// --- window list ------------------------------------------------------------------

void DesktopIntegration::keepOffTaskbar(QWidget *window)
{
    if (!window || keepsOffTaskbar(window))
        return;
    m_offTaskbar.append(window);
    // Hidden windows are withdrawn, and the window manager drops their states:
    // the hint goes on again before every mapping.
    window->installEventFilter(this);
    if (window->isVisible())
        applySkipTaskbar(window, true);
    else if (window->windowHandle())
        applySkipTaskbar(window, false);
}

bool DesktopIntegration::keepsOffTaskbar(const QWidget *window) const
{
    for (const QPointer<QWidget> &kept : m_offTaskbar) {
        if (kept == window)
            return true;
    }
    return false;
}

void DesktopIntegration::keepProgramOffTaskbar()
{
    // The window manager's skip-taskbar hint, kept for the rest of the run and
    // also when a window is shown again. Every top-level window of the program
    // gets it, as its windows share one taskbar presence. (A tool window would
    // also take the tray icon's own window with it, and a window manager's
    // minimise button.)
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Windows the window manager never sees (the tray icon's) have no
        // taskbar button.
        if (window->windowType() != Qt::Window || window->testAttribute(Qt::WA_DontShowOnScreen)
            || window->windowFlags().testFlag(Qt::BypassWindowManagerHint))
            continue;
        keepOffTaskbar(window);
    }
}

void DesktopIntegration::bringToFront(QWidget *window) const
{
    // A Wayland client cannot take its window back from the compositor once
    // it is minimised, nor even learn that it is: a window that does not have
    // the keyboard is mapped anew, which brings it back wherever it was.
    if (m_windowing == Windowing::Wayland && window->isVisible() && !window->isActiveWindow())
        window->hide();
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void DesktopIntegration::applySkipTaskbar(QWidget *window, bool mapped)
{
    if (m_windowing != Windowing::X11)
        return;
    const auto id = std::uint32_t(window->winId());
    const QList<std::uint32_t> states{X11Desktop::atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                      X11Desktop::atom("_NET_WM_STATE_SKIP_PAGER")};
    if (mapped)
        X11Desktop::requestStates(id, states);
    else
        X11Desktop::addStatesBeforeMap(id, states);
}

bool DesktopIntegration::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends the show event of a top-level widget before it maps the
    // window; a spontaneous one (a restore from the minimised state) comes
    // while the window is still managed and keeps its states.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow() && keepsOffTaskbar(window)) {
            applySkipTaskbar(window, false);
            // The window manager may still be withdrawing the window from its
            // last hiding, which clears the property: ask it once more when
            // the window is mapped. The request follows the mapping on the
            // connection, so the window manager sees it once it manages the
            // window.
            const QPointer<QWidget> shown(window);
            QMetaObject::invokeMethod(
                this,
                [this, shown] {
                    if (shown && shown->isVisible() && keepsOffTaskbar(shown))
                        applySkipTaskbar(shown, true);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- tray host ----------------------------------------------------------------------

bool DesktopIntegration::trayHostPresent() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kStatusNotifierWatcher).value())
        return true;
    return m_windowing == Windowing::X11 && X11Desktop::trayManager() != 0;
}

// --- notices --------------------------------------------------------------------------

bool DesktopIntegration::notify(const QString &title, const QString &text, DesktopNotices::Urgency urgency,
                                int timeoutMs, const QString &tag, std::function<void()> failed)
{
    if (!m_notices)
        return false;
    m_notices->send(title, text, urgency, timeoutMs, tag, std::move(failed));
    return true;
}
