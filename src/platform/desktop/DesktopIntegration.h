#pragma once

#include "platform/desktop/DesktopNotices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDBusServiceWatcher;
class QWidget;
namespace X11Desktop {
class TrayManagerWatch;
}

// What the desktop offers beyond plain windows, looked at once when first
// asked: keeping windows out of the taskbar, a tray host to hold the icon, and
// a notification service for notices. Where the desktop lacks one, the plain
// fallback stands: windows stay listed, there is no tray (callers minimise
// instead of hiding), notices are the program's own pop-ups.
class DesktopIntegration : public QObject
{
    Q_OBJECT

public:
    enum class Windowing { X11, Wayland, Other };

    // The program's one object, made on first use.
    static DesktopIntegration &instance();
    // The next instance() looks at the desktop afresh (tests that start or
    // stop a session bus, a tray host or a notification service).
    static void forget();

    Windowing windowing() const { return m_windowing; }

    // --- window list ---------------------------------------------------------
    // Keeps a top-level window out of taskbars and pagers for the rest of the
    // run, also when it is hidden and shown again; its window type stays
    // normal. Wayland has no such request: there the window stays listed.
    void keepOffTaskbar(QWidget *window);
    bool keepsOffTaskbar(const QWidget *window) const;
    // Keeps every top-level window of the program that the window manager
    // sees out of the taskbar: its windows share one taskbar presence.
    void keepProgramOffTaskbar();

    // Shows a hidden or minimised window again in the size it had, on top and
    // with the keyboard.
    void bringToFront(QWidget *window) const;

    // --- tray host -----------------------------------------------------------
    // A tray host runs now: a StatusNotifier host on the session bus, or an
    // X11 system tray.
    bool trayHostPresent() const;

    // --- notices -------------------------------------------------------------
    bool hasNotificationService() const { return m_notices != nullptr; }
    // Hands a notice to the notification service. False when there is none:
    // the caller shows its own. `failed` runs when the service turns it down
    // later.
    bool notify(const QString &title, const QString &text, DesktopNotices::Urgency urgency, int timeoutMs,
                const QString &tag, std::function<void()> failed);

Q_SIGNALS:
    // A tray host started or ended.
    void trayHostChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DesktopIntegration();
    void applySkipTaskbar(QWidget *window, bool mapped);

    Windowing m_windowing = Windowing::Other;
    QList<QPointer<QWidget>> m_offTaskbar;
    QDBusServiceWatcher *m_statusNotifierWatch = nullptr;
    X11Desktop::TrayManagerWatch *m_xembedWatch = nullptr;
    DesktopNotices *m_notices = nullptr;
};
