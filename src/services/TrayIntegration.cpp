#include "services/TrayIntegration.h"

#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/PopupNotice.h"
#include "platform/text/AnsiText.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {
constexpr int kBalloonMs = 10000;
constexpr int kBalloonTextBytes = 255;
const QString kBalloonTag = QStringLiteral("balloon");
} // namespace

TrayIntegration::TrayIntegration(QObject *parent)
    : QObject(parent)
{
    connect(&DesktopIntegration::instance(), &DesktopIntegration::trayHostChanged, this, &TrayIntegration::follow);
}

TrayIntegration::~TrayIntegration()
{
    if (m_icon)
        m_icon->hide();
}

void TrayIntegration::setHint(const QString &hint)
{
    m_hint = hint;
    if (m_icon)
        m_icon->setToolTip(hint);
}

void TrayIntegration::setIcon(const QIcon &icon)
{
    m_picture = icon;
    if (m_icon)
        m_icon->setIcon(icon);
}

void TrayIntegration::setMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

void TrayIntegration::setVisible(bool visible)
{
    m_wanted = visible;
    follow();
}

void TrayIntegration::follow()
{
    if (!m_icon) {
        // Asking Qt before a host runs would settle its choice for the run.
        if (!m_wanted || !DesktopIntegration::instance().trayHostPresent())
            return;
        m_icon = new QSystemTrayIcon(m_picture, this);
        m_icon->setToolTip(m_hint);
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT clicked();
        });
    }
    // Once made, Qt's icon follows its tray host away and back by itself.
    m_icon->setVisible(m_wanted);
}

bool TrayIntegration::isVisible() const
{
    return m_icon && m_icon->isVisible() && DesktopIntegration::instance().trayHostPresent()
           && QSystemTrayIcon::isSystemTrayAvailable();
}

QString TrayIntegration::balloonText(const QString &text)
{
    return Ansi::toUnicode(Ansi::truncated(Ansi::fromUnicode(text), kBalloonTextBytes));
}

void TrayIntegration::showBalloon(const QString &text)
{
    m_lastTitle = QStringLiteral("提示");
    m_lastText = balloonText(text);
    const QString title = m_lastTitle;
    const QString shown = m_lastText;
    const QPointer<TrayIntegration> self(this);
    const auto fallBack = [self, title, shown] {
        if (self)
            self->showBalloonWithoutService(title, shown);
        else
            ShowPopUpNotice(title, shown);
    };
    // A new balloon replaces the one the desktop may still show.
    if (DesktopIntegration::instance().notify(title, shown, DesktopNotices::Urgency::Normal, kBalloonMs, kBalloonTag,
                                              fallBack))
        return;
    showBalloonWithoutService(title, shown);
}

void TrayIntegration::showBalloonWithoutService(const QString &title, const QString &text)
{
    if (isVisible())
        m_icon->showMessage(title, text, QSystemTrayIcon::Information, kBalloonMs);
    else
        ShowPopUpNotice(title, text);
}
