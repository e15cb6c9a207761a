/*
 * Sends notices to the desktop notification service over the session bus with an asynchronous
 * Notify call, and attaches the window icon as raw image data. For each tag it remembers the id
 * the service last returned, so the next notice with that tag asks to replace it. A call that
 * fails or gets no answer runs the caller's fallback instead.
 */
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
    // Converting to RGBA8888 fixes the byte order as red, green, blue, alpha. The row stride comes
    // from bytesPerLine so that any row padding is described; it is followed by has-alpha, 8 bits
    // per sample and 4 channels.
    const QImage rgba = notice.image.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray bytes(reinterpret_cast<const char *>(rgba.constBits()), int(rgba.sizeInBytes()));
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4 << bytes;
    argument.endStructure();
    return argument;
}

// Qt's metatype registration needs a demarshaller too, so this one reads nothing.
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
    // 0 asks for a new notice. A first send with tag "x" passes 0; if the reply carries id 7, the
    // next send with "x" passes 7.
    const uint replaces = tag.isEmpty() ? 0u : m_lastNoticeId.value(tag, 0u);
    message << QCoreApplication::applicationName() << replaces << QString() << title << text << QStringList()
            << hints << timeoutMs;

    // A reply that does not come within 5 seconds finishes as an error, which runs failed.
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, kCallTimeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tag, failed](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<uint> reply = *done;
        // The watcher is deleted later because it is still emitting this signal.
        done->deleteLater();
        if (reply.isError()) {
            if (failed)
                failed();
            return;
        }
        if (!tag.isEmpty())
            m_lastNoticeId.insert(tag, reply.value());
    });
}
