#include "webengine/EngineTuning.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace EngineTuning {

namespace {

// Adds `flags` to the engine's command line, after what the user may have set.
void addChromiumFlags(const QByteArray &flags)
{
    QByteArray all = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!all.isEmpty())
        all += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", all + flags);
}

} // namespace

void prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // Pages are drawn by the engine into a picture that the view paints like
    // any other widget. With the OpenGL path instead, the view is a texture
    // and Qt then composes the whole main window through OpenGL on every
    // repaint, the clock's included, which costs several milliseconds a second
    // without a graphics driver; it also keeps the engine's GPU side busy.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    addChromiumFlags(QByteArrayLiteral("--disable-gpu --renderer-process-limit=1"));

    // The engine reports its start-up settings (a block of some twenty lines)
    // as information on standard error at the first page: nothing a user or a
    // packager acts on. QT_LOGGING_RULES still turns it back on.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    // Features none of the pages use.
    QWebEngineSettings *defaults = QWebEngineProfile::defaultProfile()->settings();
    defaults->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    defaults->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    defaults->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    defaults->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    QWebEngineProfile::defaultProfile()->setSpellCheckEnabled(false);
}

} // namespace EngineTuning
