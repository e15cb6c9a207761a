#include "platform/BrowserView.h"

#include <QDesktopServices>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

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
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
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
