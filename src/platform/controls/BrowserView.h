#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;
class WebViewHandle;

// An embedded browser view for local pages. The web engine is costly to load
// and to start, so it comes from a module loaded on the first navigation of
// any view, and each view creates its engine on its own first navigation.
//
// Pages shown here carry text fetched from outside, so they get less than a
// web page gets: they may load the scripts, styles and pictures beside them
// (and remote resources where the view allows it), but not read other local
// files, and they never navigate by themselves: a web address the user clicks
// goes to the user's browser, and whatever else a page tries is refused and
// reported through logLine().
class BrowserView : public QWidget
{
    Q_OBJECT

public:
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    // Whether the view's pages may load from the network (map tiles, frames
    // of web pages). Off unless set; set before the first navigation.
    void setRemoteContent(bool allowed) { m_remoteContent = allowed; }
    // Default text for pages that set no valid font of their own: a family
    // that covers Chinese, `sizePx` large, and no text below `minimumPx`.
    // Set before the first navigation.
    void setDefaultText(int sizePx, int minimumPx);

    // Who the program says it is to map tile servers: the user agent and
    // the referring page sent with every tile request.
    static void SetTileIdentity(const QByteArray &userAgent, const QByteArray &referer);

    // The program turned OpenGL off for the display (the pages are drawn in
    // software): the engine then gets a shared context that is never made.
    static void SetOpenGLTurnedOff(bool off);

    // For tests: every request of every view made afterwards for which
    // `allowed` says false is blocked before it leaves. Empty: none.
    using RequestFilter = std::function<bool(const QUrl &url)>;
    static void SetRequestFilter(RequestFilter allowed);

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
    // A navigation of the program has ended, with or without success.
    void downloadComplete();
    // The page's script sent the program a message:
    // console.info("quorvane-page-message:" + text).
    void pageMessage(const QString &text);
    // A line for the monitor log (what a page tried and was refused).
    void logLine(const QString &line);

private:
    bool createEngine();

    QVBoxLayout *m_layout = nullptr;
    std::unique_ptr<WebViewHandle> m_view;
    QLabel *m_missing = nullptr;
    bool m_silent = false;
    bool m_busy = false;
    bool m_remoteContent = false;
    QString m_fontFamily;
    int m_defaultFontPx = 0;
    int m_minimumFontPx = 0;
};
