#include "platform/desktop/DesktopNotices.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kCallTimeoutMs = 5000;
constexpr int kCloseTimeoutMs = 1000; // at exit: the program does not wait on a hung service
constexpr int kIconSize = 48;

// The "image-data" hint: raw RGBA rows, as the notification rules lay them out.
struct NoticeImage {
    QImage image;
};

} // namespace

Q_DECLARE_METATYPE(NoticeImage)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const NoticeImage &notice)
{
    const QImage rgba = notice.image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char *>(rgba.constBits()), int(rgba.sizeInBytes()));
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4 << bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NoticeImage &)
{
    // Only ever sent.
    return argument;
}

} // namespace

const QString DesktopNotices::kService = QStringLiteral("org.freedesktop.Notifications");

bool DesktopNotices::serviceAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusConnectionInterface *daemon = bus.interface();
    return daemon->isServiceRegistered(kService).value() || daemon->activatableServiceNames().value().contains(kService);
}

DesktopNotices::DesktopNotices(QObject *parent)
    : QObject(parent)
{
    qDBusRegisterMetaType<NoticeImage>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint)));

    // Whether the body is read as markup: most services do, so it is escaped
    // until the service's answer says it is not.
    const QDBusMessage ask
        = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<QStringList> reply = *done;
        done->deleteLater();
        if (!reply.isError())
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
        m_capabilitiesKnown = true;
    });

    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &DesktopNotices::closeAll);
}

DesktopNotices::~DesktopNotices() = default;

QString DesktopNotices::bodyText(const QString &text, bool serviceReadsMarkup)
{
    if (!serviceReadsMarkup)
        return text;
    QString body;
    body.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            body += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            body += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            body += QLatin1String("&gt;");
        else
            body += c;
    }
    return body;
}

void DesktopNotices::closed(uint id)
{
    m_open.remove(id);
}

void DesktopNotices::closeAll()
{
    // A program that has ended cannot be asked about its notices any more:
    // a notice that stays (a service that keeps them until clicked) would
    // outlive it.
    QList<QDBusPendingCall> calls;
    for (const uint id : std::as_const(m_open)) {
        QDBusMessage close
            = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
        close << id;
        calls << QDBusConnection::sessionBus().asyncCall(close, kCloseTimeoutMs);
    }
    m_open.clear();
    m_lastNoticeId.clear();
    for (QDBusPendingCall &call : calls)
        call.waitForFinished();
}

void DesktopNotices::send(const QString &title, const QString &text, Urgency urgency, int timeoutMs,
                          const QString &tag, std::function<void()> failed)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) {
        const QImage picture = icon.pixmap(kIconSize, kIconSize).toImage();
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NoticeImage{picture}));
    }
    const uint replaces = tag.isEmpty() ? 0u : m_lastNoticeId.value(tag, 0u);
    message << QCoreApplication::applicationName() << replaces << QString() << title << bodyText(text, m_markup)
            << QStringList() << hints << timeoutMs;

    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tag, failed](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<uint> reply = *done;
        done->deleteLater();
        if (reply.isError()) {
            if (failed)
                failed();
            return;
        }
        m_open.insert(reply.value());
        if (!tag.isEmpty())
            m_lastNoticeId.insert(tag, reply.value());
    });
}
