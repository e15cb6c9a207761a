#include "app/TrayIntegration.h"

#include "platform/AnsiText.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace {
constexpr int kBalloonMs = 10000;
constexpr int kBalloonTextBytes = 255;
} // namespace

TrayIntegration::TrayIntegration(QObject *parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT clicked();
    });
}

TrayIntegration::~TrayIntegration()
{
    m_icon->hide();
}

void TrayIntegration::setHint(const QString &hint)
{
    m_icon->setToolTip(hint);
}

QString TrayIntegration::hint() const
{
    return m_icon->toolTip();
}

void TrayIntegration::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void TrayIntegration::setMenu(QMenu *menu)
{
    m_icon->setContextMenu(menu);
}

void TrayIntegration::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool TrayIntegration::isVisible() const
{
    return m_icon->isVisible();
}

QString TrayIntegration::balloonText(const QString &text)
{
    return Ansi::toUnicode(Ansi::truncated(Ansi::fromUnicode(text), kBalloonTextBytes));
}

void TrayIntegration::showBalloon(const QString &text)
{
    if (!m_icon->isVisible())
        return;
    m_lastTitle = QStringLiteral("提示");
    m_lastText = balloonText(text);
    // A new message replaces the one the desktop may still show.
    m_icon->showMessage(m_lastTitle, m_lastText, QSystemTrayIcon::Information, kBalloonMs);
}
