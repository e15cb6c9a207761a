#pragma once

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
};

class WebViewHandle
{
public:
    virtual ~WebViewHandle() = default;
    // The engine's widget; owned by its Qt parent, not by the handle.
    virtual QWidget *widget() const = 0;
    virtual void setUrl(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
};

using CreateWebViewFunction = WebViewHandle *(*)(QWidget *parent, const WebViewEvents &events);
inline constexpr const char kCreateWebViewSymbol[] = "quorvaneCreateWebView";
inline constexpr const char kWebEngineModuleName[] = "quorvane_webengine";
