#pragma once

#include <QUrl>
#include <QWidget>

class QWebEngineView;
class QVBoxLayout;

// An embedded browser view for local pages. The web engine is costly to start,
// so it is created on the first navigation, not with the window.
//
// Pages shown here carry text fetched from outside, so they get no more than a
// web page gets: they may load their own scripts and remote resources but not
// read other local files, and windows their scripts open go to the user's
// browser.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserView(QWidget *parent = nullptr);

    void navigateToFile(const QString &path);
    void navigate(const QUrl &url);

    // Silent: script dialogs and error prompts are not shown.
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }

    // A navigation is under way.
    bool isBusy() const { return m_busy; }

    QUrl url() const;

    // The engine's widget, or nullptr before the first navigation.
    QWebEngineView *engineView() const { return m_view; }

Q_SIGNALS:
    // A navigation has ended, with or without success.
    void downloadComplete();

private:
    void createEngine();

    QVBoxLayout *m_layout = nullptr;
    QWebEngineView *m_view = nullptr;
    bool m_silent = false;
    bool m_busy = false;
};
