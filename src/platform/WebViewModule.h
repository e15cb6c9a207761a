#pragma once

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
    std::function<void()> loadStarted;
    std::function<void(bool ok)> loadFinished;
    // Script dialogs and error prompts are suppressed while this says so.
    std::function<bool()> silent;
    // Pages never open windows of their own: addresses go to the user's browser.
    std::function<void(const QUrl &url)> openExternally;
    // A message the page's own script sends to the program: console.info()
    // of a text that starts with kPageMessagePrefix, given without it.
    std::function<void(const QString &message)> pageMessage;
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

using CreateWebViewFunction = WebViewHandle *(*)(QWidget *parent, const WebViewEvents &events);
inline constexpr const char kCreateWebViewSymbol[] = "quorvaneCreateWebView";
inline constexpr const char kWebEngineModuleName[] = "quorvane_webengine";
