#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Notices shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Texts are plain: a
// service that reads markup in the body gets them escaped. The notices still
// shown are closed when the program quits.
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
    ~DesktopNotices() override;

    // Hands one notice, with the application's window icon, to the service and returns at once. A notice with a
    // `tag` replaces the one of the same tag the service may still show; an
    // empty tag always adds one more. `failed` runs when the service does not
    // take the notice (it has gone away, or does not answer).
    void send(const QString &title, const QString &text, Urgency urgency, int timeoutMs, const QString &tag,
              std::function<void()> failed);

    // Asks the service to close every notice of the program it may still
    // show, and waits a moment for it to take the requests (the program is
    // about to end). Runs by itself when the application quits.
    void closeAll();

    // The service has said whether it reads markup.
    bool capabilitiesKnown() const { return m_capabilitiesKnown; }

    // `text` as the body of a notice: a service that reads markup gets the
    // characters that would start markup or an entity escaped, so that the
    // text shows as it is.
    static QString bodyText(const QString &text, bool serviceReadsMarkup);

private Q_SLOTS:
    // The service's NotificationClosed signal.
    void closed(uint id);

private:
    QHash<QString, uint> m_lastNoticeId; // tag -> the service's id of its last notice
    QSet<uint> m_open;                   // ids the service may still show
    bool m_markup = true;                // until the service says otherwise
    bool m_capabilitiesKnown = false;
};
