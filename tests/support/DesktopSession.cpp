/*
 * Test support for running GUI tests on an X11 desktop. X11Probe reads window state over the
 * application's own XCB connection. DesktopSession starts openbox, trayer and a private
 * dbus-daemon as child processes, and keeps the reason for the last failure in m_whyNot.
 * startSessionBus exports the bus address to the environment; BusServiceStubs then connects to
 * such an address and offers notification and status-notifier-watcher objects there. Those objects
 * live on m_thread and append every call to one shared, mutex-guarded Records, which the test
 * thread reads back as copies.
 */
#include "DesktopSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// One limit, 15 s, used both for a process to start and for it to become ready.
constexpr int kStartTimeoutMs = 15000;

// Null when there is no QGuiApplication or it does not run on the X11 platform; available() and
// most helpers below test this before talking to the server.
xcb_connection_t *x11()
{
    const auto *native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

// only_if_exists is 0, so the server creates the atom if it is new. XCB_ATOM_NONE is returned when
// no reply arrives. XCB replies are malloc'd, so std::free releases them, and freeing a null reply
// does nothing.
xcb_atom_t internAtom(const char *name)
{
    xcb_connection_t *c = x11();
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Empty when the server gives no reply.
QByteArray atomName(xcb_atom_t atom)
{
    xcb_connection_t *c = x11();
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    QByteArray name;
    if (reply)
        name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

// Reads at most 4096 four-byte units from offset 0 without deleting the property. An absent
// property, one of another type or one not in 32-bit format gives an empty list.
QList<quint32> property32(quintptr window, const char *name, xcb_atom_t type)
{
    QList<quint32> values;
    xcb_connection_t *c = x11();
    if (!c || !window)
        return values;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), internAtom(name), type, 0, 4096), nullptr);
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by 4 gives the number of 32-bit items.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

} // namespace

// --- X11Probe -------------------------------------------------------------------

namespace X11Probe {

bool available()
{
    return x11() != nullptr;
}

// The root of the first screen, or 0 without an X11 connection.
quintptr rootWindow()
{
    xcb_connection_t *c = x11();
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root : 0;
}

QList<QByteArray> netWmState(quintptr window)
{
    QList<QByteArray> names;
    const QList<quint32> atoms = property32(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (quint32 atom : atoms)
        names << atomName(atom);
    return names;
}

QList<QByteArray> windowTypes(quintptr window)
{
    QList<QByteArray> names;
    const QList<quint32> atoms = property32(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
    for (quint32 atom : atoms)
        names << atomName(atom);
    return names;
}

// XCB_MAP_STATE_VIEWABLE means the window and all of its ancestors are mapped. Any failure reads
// as not viewable.
bool isViewable(quintptr window)
{
    xcb_connection_t *c = x11();
    if (!c || !window)
        return false;
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// Under ICCCM, WM_STATE is typed by the WM_STATE atom itself, so that atom is interned and passed
// as the type. Its first item is the state, and 3 means iconic.
bool isIconic(quintptr window)
{
    constexpr quint32 kIconicState = 3;
    const xcb_atom_t wmState = internAtom("WM_STATE");
    const QList<quint32> state = property32(window, "WM_STATE", wmState);
    return !state.isEmpty() && state.first() == kIconicState;
}

// Returns 0 when no window manager publishes _NET_ACTIVE_WINDOW on the root.
quintptr activeWindow()
{
    const QList<quint32> active = property32(rootWindow(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.isEmpty() ? 0 : active.first();
}

// Returns 0 on failure; the root window itself also reports parent 0.
quintptr parentOf(quintptr window)
{
    xcb_connection_t *c = x11();
    if (!c || !window)
        return 0;
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr);
    const quintptr parent = reply ? reply->parent : 0;
    std::free(reply);
    return parent;
}

// Returns -1 when the window carries no _NET_WM_PID.
qint64 pidOf(quintptr window)
{
    const QList<quint32> pid = property32(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    return pid.isEmpty() ? -1 : qint64(pid.first());
}

// EWMH orders this list from bottom to top of the stack.
QList<quintptr> stacking()
{
    QList<quintptr> windows;
    const QList<quint32> list = property32(rootWindow(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    for (quint32 w : list)
        windows << w;
    return windows;
}

QList<quintptr> rootChildren()
{
    QList<quintptr> children;
    xcb_connection_t *c = x11();
    if (!c)
        return children;
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(rootWindow())), nullptr);
    if (reply) {
        const xcb_window_t *list = xcb_query_tree_children(reply);
        for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
            children << list[i];
    }
    std::free(reply);
    return children;
}

// Climbs parents until the next one is the root or 0, giving the ancestor just below the root. If
// a window manager put client C in frame F, then parentOf(C)=F and parentOf(F)=root, so F is
// returned; a window that was never reparented returns itself.
quintptr frameOf(quintptr window)
{
    const quintptr root = rootWindow();
    quintptr at = window;
    for (quintptr parent = parentOf(at); parent && parent != root; parent = parentOf(at))
        at = parent;
    return at;
}

// The size is the window's own, without its border. The position is its origin translated into
// root coordinates, so any offset from a frame is included. A failure at either step gives an
// empty QRect.
QRect geometryOf(quintptr window)
{
    xcb_connection_t *c = x11();
    if (!c || !window)
        return {};
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr);
    if (!geometry)
        return {};
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), xcb_window_t(rootWindow()), 0, 0), nullptr);
    if (!at)
        return {};
    const QRect rect(QPoint(at->dst_x, at->dst_y), size);
    std::free(at);
    return rect;
}

} // namespace X11Probe

// --- DesktopSession ---------------------------------------------------------------

QByteArray PrivateBusConfiguration(const QString &folder)
{
    // listen unix:dir has the daemon create its socket inside the folder. The policy lets any
    // client own any name and send anywhere.
    QByteArray xml = QByteArrayLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=@FOLDER@</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
    // The folder is escaped because it lands inside XML text.
    return xml.replace("@FOLDER@", folder.toHtmlEscaped().toUtf8());
}

DesktopSession::DesktopSession() = default;

// Stops the tray host, then the window manager, then the bus. Each gets terminate and 5 s to exit,
// then kill and a further 5 s wait. Processes that are not running are skipped.
DesktopSession::~DesktopSession()
{
    for (QProcess *process : {&m_trayHost, &m_windowManager, &m_bus}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
}

bool DesktopSession::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    // Only the bus's address is read; the others talk to the terminal.
    process.setProcessChannelMode(&process == &m_bus ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    // Looking the program up on PATH first gives a clearer reason than a failed start when it is
    // absent.
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_whyNot = program + QStringLiteral(" is not installed");
        return false;
    }
    process.start(program, arguments);
    if (!process.waitForStarted(kStartTimeoutMs)) {
        m_whyNot = program + QStringLiteral(" did not start");
        return false;
    }
    return true;
}

// If a live window manager already manages the display, it is used and no process is started.
bool DesktopSession::startWindowManager()
{
    if (!X11Probe::available()) {
        m_whyNot = QStringLiteral("not on X11");
        return false;
    }
    // A window manager that ended without tidying up leaves its check on the
    // root window: only a check window that still names itself counts.
    const auto managed = [] {
        // The root names a check window, and that window's own property must name itself. A stale
        // id has no such property, or a different one, so it fails.
        const QList<quint32> check = property32(X11Probe::rootWindow(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        return !check.isEmpty()
               && property32(check.first(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW) == QList<quint32>{check.first()};
    };
    if (managed())
        return true;
    if (!startProcess(m_windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}))
        return false;
    // Managing begins a little after the window manager announces itself:
    // wait until it has framed a window of ours.
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("probe"));
    // Showing a real widget gives a native window for openbox to frame.
    probe.show();
    const quintptr id = probe.winId();
    // Once the window manager reparents the probe into a frame, its parent is no longer the root.
    // The probe is destroyed when this function returns.
    if (!QTest::qWaitFor([&managed, id] { return managed() && X11Probe::parentOf(id) != X11Probe::rootWindow(); },
                         kStartTimeoutMs)) {
        m_whyNot = QStringLiteral("openbox did not take the screen");
        return false;
    }
    return true;
}

bool DesktopSession::startTrayHost()
{
    // A nonzero owner of the screen-0 tray selection means some tray host is running. The lambda
    // is only called after the X11 check below.
    const auto holdsSelection = [] {
        xcb_connection_t *c = x11();
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, internAtom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool held = reply && reply->owner != 0;
        std::free(reply);
        return held;
    };
    if (!X11Probe::available()) {
        m_whyNot = QStringLiteral("not on X11");
        return false;
    }
    // A 120x32-pixel strip at the bottom right, set as a dock window.
    if (!startProcess(m_trayHost, QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                       QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                       QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("true")}))
        return false;
    if (!QTest::qWaitFor(holdsSelection, kStartTimeoutMs)) {
        m_whyNot = QStringLiteral("trayer did not take the tray selection");
        return false;
    }
    return true;
}

// Terminates without the kill fallback the destructor has, so a test can remove the tray during a
// run.
void DesktopSession::stopTrayHost()
{
    if (m_trayHost.state() == QProcess::NotRunning)
        return;
    m_trayHost.terminate();
    m_trayHost.waitForFinished(5000);
}

bool DesktopSession::startSessionBus()
{
    // Once an address has been read, later calls reuse that daemon.
    if (!m_busAddress.isEmpty())
        return true;
    // Not --session: the standard session configuration lists the machine's
    // service folders, which would make every installed daemon activatable.
    const QString config = m_busFolder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!m_busFolder.isValid() || !file.open(QIODevice::WriteOnly)) {
        m_whyNot = QStringLiteral("no folder for the bus's configuration");
        return false;
    }
    file.write(PrivateBusConfiguration(m_busFolder.path()));
    file.close();
    // --nofork keeps the daemon as the child QProcess can stop. --print-address=1 writes the
    // address to stdout, the one channel this process reads.
    if (!startProcess(m_bus, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")}))
        return false;
    // Polls in 100 ms read waits until the timeout. The second canReadLine test catches the case
    // where the wait ended without a full line.
    if (!QTest::qWaitFor([this] { return m_bus.canReadLine() || m_bus.waitForReadyRead(100); }, kStartTimeoutMs)
        || !m_bus.canReadLine()) {
        m_whyNot = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    // Later session-bus connections from this process, and from processes it starts afterwards, go
    // to the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    return true;
}

// --- stub services ----------------------------------------------------------------

namespace {

// Through ExportAllSlots, each public slot below becomes a D-Bus method of the interface named in
// Q_CLASSINFO.
class NotificationsStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationsStub(std::shared_ptr<BusServiceStubs::Records> records)
        : m_records(std::move(records))
    {
    }

public Q_SLOTS:
    // The unnamed parameters (icon, actions) are accepted and dropped. Only width and height are
    // read from the image-data structure. A new notice gets the list size after appending, so the
    // first is 1 and the second 2; a nonzero replaces is returned as it is.
    uint Notify(const QString &appName, uint replaces, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int timeout)
    {
        ReceivedNotice notice;
        notice.appName = appName;
        notice.replaces = replaces;
        notice.title = summary;
        notice.body = body;
        notice.timeoutMs = timeout;
        if (hints.contains(QStringLiteral("urgency")))
            notice.urgency = hints.value(QStringLiteral("urgency")).toInt();
        const QVariant image = hints.value(QStringLiteral("image-data"));
        if (image.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = image.value<QDBusArgument>();
            int width = 0;
            int height = 0;
            argument.beginStructure();
            argument >> width >> height;
            notice.imageSize = QSize(width, height);
        }
        const QMutexLocker lock(&m_records->mutex);
        m_records->notices << notice;
        return replaces ? replaces : uint(m_records->notices.size());
    }
    // Returns the list passed to startNotifications.
    QStringList GetCapabilities()
    {
        const QMutexLocker lock(&m_records->mutex);
        return m_records->capabilities;
    }
    void CloseNotification(uint id)
    {
        const QMutexLocker lock(&m_records->mutex);
        m_records->closeRequests << id;
    }
    // The reference parameters become extra D-Bus output arguments after the returned name.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stub");
    }

private:
    std::shared_ptr<BusServiceStubs::Records> m_records;
};

// With ExportAllProperties, the three Q_PROPERTYs are readable on the bus. A host always counts as
// registered.
class StatusNotifierWatcherStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    explicit StatusNotifierWatcherStub(std::shared_ptr<BusServiceStubs::Records> records)
        : m_records(std::move(records))
    {
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        const QMutexLocker lock(&m_records->mutex);
        return m_records->items;
    }

public Q_SLOTS:
    // Stores the string as sent, keeping duplicates.
    void RegisterStatusNotifierItem(const QString &service)
    {
        const QMutexLocker lock(&m_records->mutex);
        m_records->items << service;
    }
    // Accepts the call and records nothing.
    void RegisterStatusNotifierHost(const QString &) {}

private:
    std::shared_ptr<BusServiceStubs::Records> m_records;
};

} // namespace

// A UUID-based connection name gives each instance its own named connection, kept apart from the
// default session connection. The thread runs the stub objects.
BusServiceStubs::BusServiceStubs(const QString &busAddress)
    : m_connectionName(QStringLiteral("stubs-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_records(std::make_shared<Records>())
{
    QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_thread.start();
}

BusServiceStubs::~BusServiceStubs()
{
    // Services are unregistered from the bus before their objects are deleted, and the connection
    // is dropped before the thread stops.
    stopNotifications();
    if (m_watcher) {
        QDBusConnection connection(m_connectionName);
        connection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_watcher->deleteLater();
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

// Returns false when the connection to the bus failed. Capabilities are stored before the object
// becomes reachable. The stub runs on m_thread, which is why Records is locked. m_notifications is
// set even when a registration fails, so stopNotifications still cleans up.
bool BusServiceStubs::startNotifications(const QStringList &capabilities)
{
    QDBusConnection connection(m_connectionName);
    if (!connection.isConnected())
        return false;
    {
        const QMutexLocker lock(&m_records->mutex);
        m_records->capabilities = capabilities;
    }
    auto *stub = new NotificationsStub(m_records);
    stub->moveToThread(&m_thread);
    m_notifications = stub;
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), stub,
                                     QDBusConnection::ExportAllSlots)
           && connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Does nothing when notifications were never started or are already stopped.
void BusServiceStubs::stopNotifications()
{
    if (!m_notifications)
        return;
    QDBusConnection connection(m_connectionName);
    connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_notifications->deleteLater();
    m_notifications = nullptr;
}

// Returns a copy taken under the lock, so calls arriving on the stub thread cannot change it
// afterwards.
QList<ReceivedNotice> BusServiceStubs::notices() const
{
    const QMutexLocker lock(&m_records->mutex);
    return m_records->notices;
}

QList<uint> BusServiceStubs::closeRequests() const
{
    const QMutexLocker lock(&m_records->mutex);
    return m_records->closeRequests;
}

// Same pattern as startNotifications, and m_watcher is released in the destructor.
bool BusServiceStubs::startStatusNotifierWatcher()
{
    QDBusConnection connection(m_connectionName);
    if (!connection.isConnected())
        return false;
    auto *stub = new StatusNotifierWatcherStub(m_records);
    stub->moveToThread(&m_thread);
    m_watcher = stub;
    return connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), stub,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
           && connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

QStringList BusServiceStubs::registeredItems() const
{
    const QMutexLocker lock(&m_records->mutex);
    return m_records->items;
}

#include "DesktopSession.moc"
