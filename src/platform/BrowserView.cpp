#include "platform/BrowserView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

// Catches a window that a page's script opens and hands its address to the
// user's browser instead.
class ExternalWindowPage : public QWebEnginePage
{
public:
    explicit ExternalWindowPage(QObject *parent)
        : QWebEnginePage(parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

class SilentPage : public QWebEnginePage
{
public:
    SilentPage(const bool *silent, QObject *parent)
        : QWebEnginePage(parent)
        , m_silent(silent)
    {
    }

protected:
    void javaScriptAlert(const QUrl &origin, const QString &message) override
    {
        if (!*m_silent)
            QWebEnginePage::javaScriptAlert(origin, message);
    }
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override
    {
        return *m_silent ? false : QWebEnginePage::javaScriptConfirm(origin, message);
    }
    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override
    {
        return *m_silent ? false : QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

    QWebEnginePage *createWindow(WebWindowType) override { return new ExternalWindowPage(this); }

    // Links the user clicks open in the user's browser; the view itself only
    // shows the pages the program navigates to.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && type == NavigationTypeLinkClicked
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
            QDesktopServices::openUrl(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    const bool *m_silent;
};

} // namespace

BrowserView::BrowserView(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void BrowserView::createEngine()
{
    if (m_view)
        return;
    m_view = new QWebEngineView(this);
    auto *page = new SilentPage(&m_silent, m_view);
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
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { m_busy = true; });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool) {
        m_busy = false;
        Q_EMIT downloadComplete();
    });
    m_layout->addWidget(m_view);
}

void BrowserView::navigateToFile(const QString &path)
{
    navigate(QUrl::fromLocalFile(path));
}

void BrowserView::navigate(const QUrl &url)
{
    createEngine();
    m_busy = true;
    m_view->setUrl(url);
}

QUrl BrowserView::url() const
{
    return m_view ? m_view->url() : QUrl();
}
