// The web engine behind the program's browser views, built as a module that
// the program loads on first use.
#include "platform/WebViewModule.h"
#include "webengine/EngineTuning.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// What a local page may take from the disk: the scripts, style sheets,
// pictures and fonts in its own folder and below (a map page and its map
// library), nothing else. Reading a file's contents (XMLHttpRequest, fetch,
// frames) and any file outside that folder are refused. The engine itself
// only lets a local page load local files at all while
// LocalContentCanAccessFileUrls is on, so the boundary is drawn here.
class LocalFilePolicy : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!url.isLocalFile())
            return;
        // The program's own navigation to a local page.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (!isPassive(info.resourceType()) || !liesBeside(info.firstPartyUrl(), url))
            info.block(true);
    }

private:
    static bool isPassive(QWebEngineUrlRequestInfo::ResourceType type)
    {
        switch (type) {
        case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
        case QWebEngineUrlRequestInfo::ResourceTypeScript:
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            return true;
        default:
            return false;
        }
    }

    static bool liesBeside(const QUrl &page, const QUrl &file)
    {
        if (!page.isLocalFile())
            return false;
        const QString folder = QDir::cleanPath(QFileInfo(page.toLocalFile()).absolutePath()) + QLatin1Char('/');
        return QDir::cleanPath(file.toLocalFile()).startsWith(folder);
    }
};

bool isWebAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Catches a window that a page's script opens and hands its address to the
// user's browser instead.
class ExternalWindowPage : public QWebEnginePage
{
public:
    ExternalWindowPage(const WebViewEvents &events, QObject *parent)
        : QWebEnginePage(parent)
        , m_events(events)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (isWebAddress(url) && m_events.openExternally)
            m_events.openExternally(url);
        deleteLater();
        return false;
    }

private:
    WebViewEvents m_events;
};

class ProgramPage : public QWebEnginePage
{
public:
    ProgramPage(const WebViewEvents &events, QObject *parent)
        : QWebEnginePage(parent)
        , m_events(events)
    {
    }

protected:
    bool silent() const { return m_events.silent && m_events.silent(); }

    void javaScriptAlert(const QUrl &origin, const QString &message) override
    {
        if (!silent())
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override
    {
        return silent() ? false : QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        return silent() ? false : QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

    QWebEnginePage *createWindow(WebWindowType) override { return new ExternalWindowPage(m_events, this); }

    // Links the user clicks open in the user's browser; the view itself only
    // shows the pages the program navigates to.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && type == NavigationTypeLinkClicked && isWebAddress(url)) {
            if (m_events.openExternally)
                m_events.openExternally(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    WebViewEvents m_events;
};

class EngineView final : public WebViewHandle
{
public:
    EngineView(QWidget *parent, const WebViewEvents &events)
        : m_view(new QWebEngineView(parent))
    {
        auto *page = new ProgramPage(events, m_view);
        QWebEngineSettings *settings = page->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        // On so that a local page can load the files beside it; LocalFilePolicy
        // keeps it from everything else on the disk.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        page->setUrlRequestInterceptor(new LocalFilePolicy(page));
        m_view->setPage(page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        if (events.loadStarted)
            QObject::connect(m_view, &QWebEngineView::loadStarted, m_view, events.loadStarted);
        if (events.loadFinished)
            QObject::connect(m_view, &QWebEngineView::loadFinished, m_view, events.loadFinished);
    }

    QWidget *widget() const override { return m_view; }
    void setUrl(const QUrl &url) override
    {
        if (m_view)
            m_view->setUrl(url);
    }
    QUrl url() const override { return m_view ? m_view->url() : QUrl(); }

private:
    QPointer<QWebEngineView> m_view;
};

} // namespace

extern "C" Q_DECL_EXPORT WebViewHandle *quorvaneCreateWebView(QWidget *parent, const WebViewEvents &events)
{
    EngineTuning::prepare();
    return new EngineView(parent, events);
}
