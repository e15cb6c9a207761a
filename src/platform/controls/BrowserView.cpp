#include "platform/controls/BrowserView.h"

#include "base/net/AppDir.h"
#include "platform/controls/WebViewModule.h"
#include "platform/desktop/UrlOpener.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QOpenGLContext>
#include <QVBoxLayout>

// The graphics context that the web engine shares with the application. Qt
// makes it while starting when asked to, but making it costs about a third of
// the program's start on a machine without graphics hardware; Qt's GUI library
// lets the web engine's own loader set it later, and so do we.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Setting the attribute late is what we mean to do; its warning is not news.
void dropLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("AA_ShareOpenGLContexts")) && g_previousHandler)
        g_previousHandler(type, context, message);
}

QtMessageHandler g_engineHandler = nullptr;

// Without OpenGL the engine says so once as it starts, and then draws in
// software as asked: nothing for the user's terminal.
void dropNoGraphicsNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("No suitable graphics backend found")) && g_engineHandler)
        g_engineHandler(type, context, message);
}

bool g_openGLTurnedOff = false;

void ensureSharedGraphicsContext()
{
    if (!qt_gl_global_share_context()) {
        // The engine draws in software and only reads the shared context's
        // format while it starts, so a context that could not be made (no
        // OpenGL on this display, or none asked for) still serves; without
        // any shared context the engine ends the program at its start.
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        if (g_openGLTurnedOff)
            g_engineHandler = qInstallMessageHandler(dropNoGraphicsNote);
        else
            context->create();
        qt_gl_set_global_share_context(context);
    }
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        g_previousHandler = qInstallMessageHandler(dropLateAttributeWarning);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qInstallMessageHandler(g_previousHandler);
    }
}

// Loads the web engine module once per process; null when it is missing.
CreateWebViewFunction webViewFactory()
{
    static const CreateWebViewFunction factory = []() -> CreateWebViewFunction {
        ensureSharedGraphicsContext();
        const QList<QFunctionPointer> found = ResolveModuleSymbols(kWebEngineModuleName, {kCreateWebViewSymbol});
        return found.isEmpty() ? nullptr : reinterpret_cast<CreateWebViewFunction>(found.first());
    }();
    return factory;
}

struct ProgramWide {
    QByteArray tileUserAgent;
    QByteArray tileReferer;
    BrowserView::RequestFilter requestAllowed;
};

ProgramWide &programWide()
{
    static ProgramWide values;
    return values;
}

// A family that has the Chinese characters, so that pages without a usable
// font of their own show them in one face with the Latin text.
QString chineseFamily()
{
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const char *preferred : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC",
                                  "WenQuanYi Zen Hei", "Droid Sans Fallback"}) {
        if (families.contains(QLatin1String(preferred)))
            return QLatin1String(preferred);
    }
    return families.isEmpty() ? QStringLiteral("sans-serif") : families.first();
}

} // namespace

void BrowserView::SetTileIdentity(const QByteArray &userAgent, const QByteArray &referer)
{
    programWide().tileUserAgent = userAgent;
    programWide().tileReferer = referer;
}

void BrowserView::SetOpenGLTurnedOff(bool off)
{
    g_openGLTurnedOff = off;
}

void BrowserView::SetRequestFilter(RequestFilter allowed)
{
    programWide().requestAllowed = std::move(allowed);
}

void BrowserView::setDefaultText(int sizePx, int minimumPx)
{
    m_fontFamily = chineseFamily();
    m_defaultFontPx = sizePx;
    m_minimumFontPx = minimumPx;
}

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

BrowserView::~BrowserView() = default;

bool BrowserView::createEngine()
{
    if (m_view)
        return true;
    const CreateWebViewFunction create = webViewFactory();
    if (!create) {
        if (!m_missing) {
            m_missing = new QLabel(QStringLiteral("网页组件无法加载."), this);
            m_missing->setAlignment(Qt::AlignCenter);
            m_layout->addWidget(m_missing);
        }
        return false;
    }
    WebViewEvents events;
    events.loadStarted = [this] { m_busy = true; };
    events.loadFinished = [this](bool) {
        m_busy = false;
        Q_EMIT downloadComplete();
    };
    events.silent = [this] { return m_silent; };
    events.openExternally = [](const QUrl &url) { OpenUrl(url); };
    events.pageMessage = [this](const QString &text) { Q_EMIT pageMessage(text); };
    events.log = [this](const QString &line) { Q_EMIT logLine(line); };
    WebViewSettings settings;
    settings.remoteContent = m_remoteContent;
    settings.fontFamily = m_fontFamily;
    settings.defaultFontPx = m_defaultFontPx;
    settings.minimumFontPx = m_minimumFontPx;
    settings.tileUserAgent = programWide().tileUserAgent;
    settings.tileReferer = programWide().tileReferer;
    settings.requestAllowed = programWide().requestAllowed;
    settings.writtenPages = CurrentAppFolders().data;
    settings.content = CurrentAppFolders().content;
    m_view.reset(create(this, events, settings));
    m_layout->addWidget(m_view->widget());
    return true;
}

QWidget *BrowserView::engineView() const
{
    return m_view ? m_view->widget() : nullptr;
}

void BrowserView::navigateToFile(const QString &path)
{
    navigate(QUrl::fromLocalFile(path));
}

void BrowserView::navigate(const QUrl &url)
{
    if (!createEngine()) {
        // Without an engine nothing loads; the navigation still ends.
        Q_EMIT downloadComplete();
        return;
    }
    m_busy = true;
    m_view->setUrl(url);
}

void BrowserView::runJavaScript(const QString &script)
{
    if (m_view)
        m_view->runJavaScript(script);
}

QUrl BrowserView::url() const
{
    return m_view ? m_view->url() : QUrl();
}
