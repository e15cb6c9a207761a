#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The program's place in the notification area: the icon with its hint, its
// menu and its balloon tips. Removing the object removes the icon.
//
// The icon goes into the tray once a tray host runs, also one that starts
// after the program. Qt decides once, when its first tray icon is made,
// whether to use a StatusNotifier host, so that icon is made only when a host
// is there.
class TrayIntegration : public QObject
{
    Q_OBJECT

public:
    explicit TrayIntegration(QObject *parent = nullptr);
    ~TrayIntegration() override;

    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    void setIcon(const QIcon &icon);
    void setMenu(QMenu *menu); // opened by the secondary button; not owned
    void setVisible(bool visible);
    // True when the icon is shown in a tray right now: there is a tray host
    // and Qt has the icon in it. Without one, nothing can bring a hidden
    // window back.
    bool isVisible() const;

    // Balloon "提示" for 10 s, replacing one still shown: through the
    // desktop's notification service when there is one, else on the tray
    // icon, else as the program's own pop-up. The text is cut at 255 bytes of
    // the program's code page, never inside a character.
    void showBalloon(const QString &text);

    // The text a balloon shows for `text`.
    static QString balloonText(const QString &text);

    // Tests see the balloons here: title and text as handed to the desktop.
    QString lastBalloonTitle() const { return m_lastTitle; }
    QString lastBalloonText() const { return m_lastText; }

    // Qt's icon, once a tray host was there to take it (tests).
    QSystemTrayIcon *systemTrayIcon() const { return m_icon; }

Q_SIGNALS:
    // The primary button clicked the icon.
    void clicked();

private:
    void follow();
    void showBalloonWithoutService(const QString &title, const QString &text);

    QSystemTrayIcon *m_icon = nullptr;
    QString m_hint;
    QIcon m_picture;
    QMenu *m_menu = nullptr;
    bool m_wanted = false;
    QString m_lastTitle;
    QString m_lastText;
};
