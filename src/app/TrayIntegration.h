#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The program's place in the notification area: the icon with its hint, its
// menu and its balloon tips. Removing the object removes the icon.
class TrayIntegration : public QObject
{
    Q_OBJECT

public:
    explicit TrayIntegration(QObject *parent = nullptr);
    ~TrayIntegration() override;

    void setHint(const QString &hint);
    QString hint() const;
    void setIcon(const QIcon &icon);
    void setMenu(QMenu *menu); // opened by the secondary button; not owned
    void setVisible(bool visible);
    bool isVisible() const;

    // Balloon "提示" with the information icon for 10 s, replacing one still
    // shown. The text is cut at 255 bytes of the program's code page, never
    // inside a character. Nothing is shown while the icon is hidden.
    void showBalloon(const QString &text);

    // The text a balloon shows for `text`.
    static QString balloonText(const QString &text);

    // Tests see the balloons here: title and text as handed to the desktop.
    QString lastBalloonTitle() const { return m_lastTitle; }
    QString lastBalloonText() const { return m_lastText; }

Q_SIGNALS:
    // The primary button clicked the icon.
    void clicked();

private:
    QSystemTrayIcon *m_icon;
    QString m_lastTitle;
    QString m_lastText;
};
