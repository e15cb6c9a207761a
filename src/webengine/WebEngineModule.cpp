// The web engine behind the program's browser views, built as a module that
// the program loads on first use.
//
// The pages shown here come over plain HTTP, so anyone on the way can write
// them. A view therefore shows only what the program sends it to; what a page
// does by itself (script or meta navigation, form submits, history, windows
// without a click) is refused and noted once per page load. A click of the
// user on a web address opens the user's browser.
#include "platform/controls/WebViewModule.h"
#include "webengine/EngineTuning.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

bool isNetworkAddress(const QUrl &url)
{
    return isWebAddress(url) || url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss");
}

// A slippy-map tile: a picture at .../{z}/{x}/{y}.png (or .jpg, .webp, with
// an optional @2x), whatever the host.
bool isMapTile(const QWebEngineUrlRequestInfo &info)
{
    static const QRegularExpression tilePath(QStringLiteral("/\\d{1,2}/\\d+/\\d+(@2x)?\\.(png|jpe?g|webp)$"));
    return info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeImage
           && tilePath.match(info.requestUrl().path()).hasMatch();
}

// Every request of one page: local files only beside the page, the network
// only for pages that need it, and who asks on every map tile request.
class PageRequestPolicy : public QWebEngineUrlRequestInterceptor
{
public:
    PageRequestPolicy(const WebViewSettings &settings, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent)
        , m_settings(settings)
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (m_settings.requestAllowed && !m_settings.requestAllowed(url)) {
            info.block(true);
            return;
        }
        const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (url.isLocalFile()) {
            // The program's own navigation to a local page; the page's own
            // navigations never get this far.
            if (mainFrame)
                return;
            // The scripts, style sheets, pictures and fonts in the page's
            // folder and below (a map page and its map library) and in the
            // "Maps" folder beside it (the base map the map pages share);
            // for a page written into the user's data, those of the same
            // place in the content folder.
            // Reading a file's contents (XMLHttpRequest, fetch, frames) and
            // any file outside those folders are refused. The engine lets a local page
            // load local files at all only while LocalContentCanAccessFileUrls
            // is on, so the boundary is drawn here.
            if (!isPassive(info.resourceType()) || !liesBeside(info.firstPartyUrl(), url))
                info.block(true);
            return;
        }
        if (isNetworkAddress(url) && !mainFrame) {
            if (!m_settings.remoteContent) {
                info.block(true);
                return;
            }
            if (isMapTile(info)) {
                if (!m_settings.tileUserAgent.isEmpty())
                    info.setHttpHeader("User-Agent", m_settings.tileUserAgent);
                if (!m_settings.tileReferer.isEmpty())
                    info.setHttpHeader("Referer", m_settings.tileReferer);
            }
        }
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

    bool liesBeside(const QUrl &page, const QUrl &file) const
    {
        if (!page.isLocalFile())
            return false;
        const QString folder = QDir::cleanPath(QFileInfo(page.toLocalFile()).absolutePath()) + QLatin1Char('/');
        QStringList allowed{folder, QDir::cleanPath(folder + QLatin1String("../Maps")) + QLatin1Char('/')};
        const QString written = m_settings.writtenPages;
        if (!written.isEmpty() && !m_settings.content.isEmpty() && written != m_settings.content
            && folder.startsWith(written)) {
            const QString counterpart = QDir::cleanPath(m_settings.content + folder.mid(written.size())) + QLatin1Char('/');
            allowed << counterpart << QDir::cleanPath(counterpart + QLatin1String("../Maps")) + QLatin1Char('/');
        }
        const QString path = QDir::cleanPath(file.toLocalFile());
        return std::any_of(allowed.cbegin(), allowed.cend(),
                           [&path](const QString &start) { return path.startsWith(start); });
    }

    const WebViewSettings m_settings;
};

// Remembers the user's last click or key in the view. A page's script can
// click a link or open a window too; only what follows the user's own action
// closely may leave for the user's browser, once per action.
class UserAction : public QObject
{
public:
    using QObject::QObject;

    // Watches `widget` and the widgets the engine later puts into it.
    void watch(QWidget *widget) { widget->installEventFilter(this); }

    bool take()
    {
        const bool recent = m_since.isValid() && m_since.elapsed() < kWindowMs;
        m_since.invalidate();
        return recent;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
            m_since.start();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr qint64 kWindowMs = 1000;
    QElapsedTimer m_since;
};

class ProgramPage;

// The page of a window that a click asks for. It is never shown: its first
// address goes to the user's browser and the page goes away. A page that
// never navigates (window.open('')) goes away too.
class ExternalWindowPage : public QWebEnginePage
{
public:
    ExternalWindowPage(ProgramPage *opener);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    static constexpr int kUnusedLifetimeMs = 3000;
    QPointer<ProgramPage> m_opener;
};

class ProgramPage : public QWebEnginePage
{
public:
    ProgramPage(const WebViewEvents &events, const WebViewSettings &settings, QObject *parent)
        : QWebEnginePage(parent)
        , m_events(events)
        , m_userAction(new UserAction(this))
    {
        QWebEngineSettings *s = this->settings();
        // Off for the quick report, which needs nothing remote; on for the
        // map page (tiles) and the weather pages (their frames).
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, settings.remoteContent);
        // On so that a local page can load the files beside it; the request
        // policy keeps it from everything else on the disk.
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        // Windows only on a click; the engine's pop-up blocker sees to it.
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        // A page that loads must not take the keyboard from the field the
        // user is typing in.
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        // Addresses of other programs (mail, chat, ...) are not handed to
        // the desktop: a page's link to them is refused like any other.
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        if (!settings.fontFamily.isEmpty()) {
            s->setFontFamily(QWebEngineSettings::StandardFont, settings.fontFamily);
            s->setFontFamily(QWebEngineSettings::SansSerifFont, settings.fontFamily);
        }
        if (settings.defaultFontPx > 0)
            s->setFontSize(QWebEngineSettings::DefaultFontSize, settings.defaultFontPx);
        if (settings.minimumFontPx > 0) {
            s->setFontSize(QWebEngineSettings::MinimumFontSize, settings.minimumFontPx);
            s->setFontSize(QWebEngineSettings::MinimumLogicalFontSize, settings.minimumFontPx);
        }
        setUrlRequestInterceptor(new PageRequestPolicy(settings, this));
        connect(this, &QWebEnginePage::loadingChanged, this, &ProgramPage::onLoadingChanged);
    }

    void watchUserActions(QWidget *view) { m_userAction->watch(view); }

    // The program sends the view to `url`.
    void navigate(const QUrl &url)
    {
        m_programNavigation = true;
        m_programUrl = url;
        m_loading = true;
        setUrl(url);
    }

    // A click (or key) of the user in the view led to `url`: web addresses
    // go to the user's browser, everything else is refused.
    void openForUser(const QUrl &url, const char *how)
    {
        if (!m_userAction->take())
            refuse(url, how);
        else if (!isWebAddress(url))
            refuse(url, "非网页地址");
        else if (m_events.openExternally)
            m_events.openExternally(url);
    }

    void refuse(const QUrl &url, const char *how)
    {
        if (m_refusalNoted)
            return;
        m_refusalNoted = true;
        if (m_events.log) {
            QString address = url.toDisplayString(QUrl::RemoveUserInfo);
            if (address.size() > 160)
                address = address.left(160) + QStringLiteral("...");
            m_events.log(QStringLiteral("[网页]已阻止页面自行打开(%1): %2").arg(QString::fromUtf8(how), address));
        }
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
    // The console is otherwise dropped; the page's own messages to the
    // program travel through it.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int,
                                  const QString &) override
    {
        const QLatin1String prefix(kPageMessagePrefix);
        if (level == InfoMessageLevel && m_events.pageMessage && message.startsWith(prefix))
            m_events.pageMessage(message.mid(prefix.size()));
    }

    QWebEnginePage *createWindow(WebWindowType) override { return new ExternalWindowPage(this); }

    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame) {
            if (type == NavigationTypeTyped && m_programNavigation) {
                m_programNavigation = false;
                m_refusalNoted = false;
                return true;
            }
            if (type == NavigationTypeLinkClicked)
                openForUser(url, "链接");
            else
                refuse(url, describe(type));
            return false;
        }
        // Frames inside the page: a web page's frames may go on the web
        // where the page may use the network (the weather pages' frames and
        // the links that switch them); nothing else.
        if (isWebAddress(url) && settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls))
            return true;
        if (url.scheme() == QLatin1String("about"))
            return true;
        refuse(url, "框架");
        return false;
    }

private:
    static const char *describe(NavigationType type)
    {
        switch (type) {
        case NavigationTypeFormSubmitted:
            return "表单";
        case NavigationTypeBackForward:
            return "历史";
        case NavigationTypeReload:
            return "刷新";
        case NavigationTypeRedirect:
            return "重定向";
        default:
            return "脚本";
        }
    }

    // Only the loads of the program's own pages are reported: a refused
    // navigation of the page is not a page that loaded.
    void onLoadingChanged(const QWebEngineLoadingInfo &info)
    {
        if (!m_loading)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            if (sameAddress(info.url(), m_programUrl) && m_events.loadStarted)
                m_events.loadStarted();
            return;
        }
        // A navigation that the page started while its own load went on, and
        // that was refused, ends that load in the engine's eyes (reported
        // with the refused address); the page itself is there all the same.
        m_loading = false;
        if (m_events.loadFinished)
            m_events.loadFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
    }

    static bool sameAddress(const QUrl &a, const QUrl &b)
    {
        if (a.isLocalFile() && b.isLocalFile())
            return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
        return a.matches(b, QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
    }

    WebViewEvents m_events;
    UserAction *m_userAction;
    bool m_programNavigation = false; // the next navigation is the program's
    QUrl m_programUrl;                // the page the program sent the view to
    bool m_loading = false;           // ... and it has not finished loading
    bool m_refusalNoted = false;
};

ExternalWindowPage::ExternalWindowPage(ProgramPage *opener)
    : QWebEnginePage(opener->profile(), opener)
    , m_opener(opener)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    QTimer::singleShot(kUnusedLifetimeMs, this, &QObject::deleteLater);
}

bool ExternalWindowPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (isMainFrame && m_opener)
        m_opener->openForUser(url, "新窗口");
    deleteLater();
    return false;
}

// A page gone out of sight (its sheet left, the window hidden in the tray)
// is frozen: its scripts' timers wait, and the engine's compositor stops asking
// for frames sixty times a second, which it otherwise keeps doing for a
// hidden window. It is woken when it shows again.
class FreezeWhileHidden : public QObject
{
public:
    FreezeWhileHidden(QWebEngineView *view, QWebEnginePage *page)
        : QObject(view)
        , m_page(page)
    {
        view->installEventFilter(this);
        // A load wakes a frozen page (monitoring loads pages in the tray);
        // it goes back to sleep when the load is done.
        connect(page, &QWebEnginePage::loadFinished, this, &FreezeWhileHidden::apply);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            m_shown = true;
        if (m_page && (event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
            // Queued: the page learns of its visibility from the same event.
            QMetaObject::invokeMethod(this, &FreezeWhileHidden::apply, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        if (!m_page)
            return;
        const auto *view = static_cast<QWidget *>(parent());
        using State = QWebEnginePage::LifecycleState;
        if (view->isVisible())
            m_page->setLifecycleState(State::Active);
        else if (m_shown && m_page->lifecycleState() == State::Active && !m_page->isVisible())
            m_page->setLifecycleState(State::Frozen);
    }

    QPointer<QWebEnginePage> m_page;
    // A view never shown yet is left alone: it is being prepared (or read
    // by whoever made it) and draws nothing anyway.
    bool m_shown = false;
};

class EngineView final : public WebViewHandle
{
public:
    EngineView(QWidget *parent, const WebViewEvents &events, const WebViewSettings &settings)
        : m_view(new QWebEngineView(parent))
    {
        m_page = new ProgramPage(events, settings, m_view);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_page->watchUserActions(m_view);
        new FreezeWhileHidden(m_view, m_page);
    }

    QWidget *widget() const override { return m_view; }
    void setUrl(const QUrl &url) override
    {
        if (m_page)
            m_page->navigate(url);
    }
    QUrl url() const override { return m_view ? m_view->url() : QUrl(); }
    void runJavaScript(const QString &script) override
    {
        if (m_view)
            m_view->page()->runJavaScript(script);
    }

private:
    QPointer<QWebEngineView> m_view;
    QPointer<ProgramPage> m_page;
};

} // namespace

extern "C" Q_DECL_EXPORT WebViewHandle *quorvaneCreateWebView(QWidget *parent, const WebViewEvents &events,
                                                             const WebViewSettings &settings)
{
    EngineTuning::prepare();
    return new EngineView(parent, events, settings);
}
