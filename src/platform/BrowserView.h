#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;
class WebViewHandle;

// An embedded browser view for local pages. The web engine is costly to load
// and to start, so it comes from a module loaded on the first navigation of
// any view, and each view creates its engine on its own first navigation.
//
// Pages shown here carry text fetched from outside, so they get no more than a
// web page gets: they may load the scripts, styles and pictures beside them
// and remote resources, but not read other local files, and windows their
// scripts open (and links the user follows) go to the user's browser.
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    void navigateToFile(const QString &path);
    void navigate(const QUrl &url);

    // Silent: script dialogs and error prompts are not shown.
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }

    // A navigation is under way.
    bool isBusy() const { return m_busy; }

    QUrl url() const;

    // The engine's widget (a QWebEngineView), or nullptr before the first
    // navigation or when the engine cannot be loaded.
    QWidget *engineView() const;

    // Runs a script in the page shown (nothing before the first navigation).
    void runJavaScript(const QString &script);

Q_SIGNALS:
    // A navigation has ended, with or without success.
    void downloadComplete();
    // The page's script sent the program a message:
    // console.info("quorvane-page-message:" + text).
    void pageMessage(const QString &text);

private:
    bool createEngine();

    QVBoxLayout *m_layout = nullptr;
    std::unique_ptr<WebViewHandle> m_view;
    QLabel *m_missing = nullptr;
    bool m_silent = false;
    bool m_busy = false;
};
