#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Notices shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
class DesktopNotices : public QObject
{
    Q_OBJECT

public:
    enum class Urgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

    static const QString kService;

    // True when a service owns the name on the session bus, or the bus can
    // start one on demand.
    static bool serviceAvailable();

    explicit DesktopNotices(QObject *parent = nullptr);

    // Hands one notice, with the application's window icon, to the service and returns at once. A notice with a
    // `tag` replaces the one of the same tag the service may still show; an
    // empty tag always adds one more. `failed` runs when the service does not
    // take the notice (it has gone away, or does not answer).
    void send(const QString &title, const QString &text, Urgency urgency, int timeoutMs, const QString &tag,
              std::function<void()> failed);

private:
    QHash<QString, uint> m_lastNoticeId; // tag -> the service's id of its last notice
};
