#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The web engine takes longer to load than the whole rest of the program, so
// it lives in a module of its own (quorvane_webengine.so beside the program),
// loaded when a browser view first navigates. Only this header is shared
// between the program and the module.

// What the view reports back to the program.
struct WebViewEvents {
    // The program's own navigations only: a navigation the page starts itself
    // is refused and reports neither.
    std::function<void()> loadStarted;
    std::function<void(bool ok)> loadFinished;
    // Script dialogs and error prompts are suppressed while this says so.
    std::function<bool()> silent;
    // A web address the user clicked in the page, for the user's browser.
    std::function<void(const QUrl &url)> openExternally;
    // A message the page's own script sends to the program: console.info()
    // of a text that starts with kPageMessagePrefix, given without it.
    std::function<void(const QString &message)> pageMessage;
    // A line for the monitor log: what a page tried and was refused.
    std::function<void(const QString &line)> log;
};

// What a view's pages may do, fixed when its engine is made.
struct WebViewSettings {
    // The page may load from the network (map tiles, frames of web pages).
    // Without it the page gets nothing but the local files beside it.
    bool remoteContent = false;
    // Text of pages that set no valid font of their own; empty or 0 leaves
    // the engine's defaults.
    QString fontFamily;
    int defaultFontPx = 0;
    int minimumFontPx = 0;
    // Sent with every map tile request: tile servers ask to know who asks.
    QByteArray tileUserAgent;
    QByteArray tileReferer;
    // When set, every request it refuses is blocked before it leaves
    // (the tests keep every request on this machine with it).
    std::function<bool(const QUrl &url)> requestAllowed;
};

inline constexpr const char kPageMessagePrefix[] = "quorvane-page-message:";

class WebViewHandle
{
public:
    virtual ~WebViewHandle() = default;
    // The engine's widget; owned by its Qt parent, not by the handle.
    virtual QWidget *widget() const = 0;
    virtual void setUrl(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    // Runs a script in the current page; its result is not wanted.
    virtual void runJavaScript(const QString &script) = 0;
};

using CreateWebViewFunction = WebViewHandle *(*)(QWidget *parent, const WebViewEvents &events,
                                                 const WebViewSettings &settings);
inline constexpr const char kCreateWebViewSymbol[] = "quorvaneCreateWebView";
inline constexpr const char kWebEngineModuleName[] = "quorvane_webengine";
