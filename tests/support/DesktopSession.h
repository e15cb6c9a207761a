#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <memory>

// The configuration of a private session bus listening in `folder`: any
// connection may own and call any name, and no service can be started on
// demand (no <servicedir>, no standard session service folders).
QByteArray PrivateBusConfiguration(const QString &folder);

// The parts of a desktop session a test program starts for itself under the
// virtual display: a window manager (openbox), an X11 tray host (trayer) and
// a private session bus. Each start says why it could not run, for QSKIP.
// Everything started is stopped when the object goes.
class DesktopSession
{
public:
    DesktopSession();
    ~DesktopSession();

    // The window manager; true once it manages windows (reuses one running).
    bool startWindowManager();
    // A system tray in a panel at the bottom; true once it holds the tray
    // selection.
    bool startTrayHost();
    void stopTrayHost();
    // A private session bus for this process: sets DBUS_SESSION_BUS_ADDRESS,
    // so call it before anything in the process talks to the session bus.
    // The bus reads a configuration of its own with no service folders, so
    // nothing installed on the machine (a notification daemon, a tray host)
    // can be started on it: only the stand-ins a test registers are there.
    bool startSessionBus();
    QString busAddress() const { return m_busAddress; }

    // Why the last start failed.
    QString whyNot() const { return m_whyNot; }

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments);

    QProcess m_windowManager;
    QProcess m_trayHost;
    QProcess m_bus;
    QTemporaryDir m_busFolder;
    QString m_busAddress;
    QString m_whyNot;
};

// What the X server and its window manager hold about a window.
namespace X11Probe {
bool available();
QList<QByteArray> netWmState(quintptr window); // atom names
QList<QByteArray> windowTypes(quintptr window); // atom names
bool isViewable(quintptr window);               // mapped, and its parents too
bool isIconic(quintptr window);                 // WM_STATE says iconic
quintptr activeWindow();                        // _NET_ACTIVE_WINDOW of the root
quintptr parentOf(quintptr window);
qint64 pidOf(quintptr window); // _NET_WM_PID, or -1
quintptr rootWindow();
// Windows the window manager lists, bottom to top (_NET_CLIENT_LIST_STACKING).
QList<quintptr> stacking();
// The root window's children, bottom to top: the real stacking order.
QList<quintptr> rootChildren();
// The top-level frame around a managed window (the root's child holding it).
quintptr frameOf(quintptr window);
// A window's place on screen, in root window pixels.
QRect geometryOf(quintptr window);
} // namespace X11Probe

// One notice as a notification service got it.
struct ReceivedNotice {
    QString appName;
    uint replaces = 0;
    QString title;
    QString body;
    int timeoutMs = 0;
    int urgency = -1;
    QSize imageSize;
};

// Stand-ins for desktop services on the private session bus, served from a
// thread of their own (Qt's own blocking calls to them would otherwise wait
// on the thread that has to answer).
class BusServiceStubs
{
public:
    explicit BusServiceStubs(const QString &busAddress);
    ~BusServiceStubs();

    // org.freedesktop.Notifications: records every notice and answers ids 1, 2, ...
    // `capabilities` as GetCapabilities answers.
    bool startNotifications(const QStringList &capabilities = {QStringLiteral("body")});
    void stopNotifications();
    QList<ReceivedNotice> notices() const;
    // The ids CloseNotification was asked for, in order.
    QList<uint> closeRequests() const;

    // org.kde.StatusNotifierWatcher with a host: records the items that
    // register.
    bool startStatusNotifierWatcher();
    QStringList registeredItems() const;

    struct Records {
        mutable QMutex mutex;
        QList<ReceivedNotice> notices;
        QList<uint> closeRequests;
        QStringList capabilities;
        QStringList items;
    };

private:
    QString m_connectionName;
    QThread m_thread;
    std::shared_ptr<Records> m_records;
    QObject *m_notifications = nullptr;
    QObject *m_watcher = nullptr;
};
