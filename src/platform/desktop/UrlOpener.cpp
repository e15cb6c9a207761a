#include "platform/desktop/UrlOpener.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// What the desktop's openers say on their way (no browser found, and the
// like): the status bar already tells the user, so standard error is left
// alone. QT_LOGGING_RULES="quorvane.links.debug=true" shows it.
Q_LOGGING_CATEGORY(lcLinks, "quorvane.links", QtInfoMsg)

namespace {
UrlOpenerHook &hook()
{
    static UrlOpenerHook instance;
    return instance;
}

UrlOpenReport &report()
{
    static UrlOpenReport instance;
    return instance;
}
} // namespace

void SetUrlOpenerHook(UrlOpenerHook newHook)
{
    hook() = std::move(newHook);
}

void SetUrlOpenReport(UrlOpenReport newReport)
{
    report() = std::move(newReport);
}

namespace {
void reportFailure(const QUrl &url)
{
    if (report()) {
        const UrlOpenReport current = report();
        current(url);
    }
}
QtMessageHandler g_previousHandler = nullptr;
QThread *g_openingThread = nullptr;

// Stands in for the message handler while Qt looks for an opener: what that
// thread says becomes a message of the links' category; other threads go on
// as before.
void quietOpener(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (QThread::currentThread() != g_openingThread) {
        if (g_previousHandler)
            g_previousHandler(type, context, message);
        return;
    }
    if (!lcLinks().isDebugEnabled() || !g_previousHandler)
        return;
    const QMessageLogContext links(context.file, context.line, context.function, lcLinks().categoryName());
    g_previousHandler(QtDebugMsg, links, message);
}
} // namespace

bool OpenUrl(const QUrl &url)
{
    if (hook()) {
        hook()(url);
        return true;
    }
    // xdg-open starts whatever the desktop has, and says by its exit status
    // whether it found a browser; Qt would count merely starting it as done.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        auto *process = new QProcess;
        process->setProgram(opener);
        process->setArguments({url.toString(QUrl::FullyEncoded)});
        process->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::readyReadStandardError, process, [process] {
            const QList<QByteArray> lines = process->readAllStandardError().split('\n');
            for (const QByteArray &line : lines) {
                if (!line.trimmed().isEmpty())
                    qCDebug(lcLinks, "%s", line.constData());
            }
        });
        QObject::connect(process, &QProcess::finished, process,
                         [process, url](int code, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || code != 0)
                                 reportFailure(url);
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, url](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            reportFailure(url);
            process->deleteLater();
        });
        process->start();
        return true;
    }
    // Without it Qt tries the desktop's own opener and $BROWSER; false when
    // none is found, or it cannot be started. What Qt warns of meanwhile goes
    // to the links' category.
    g_openingThread = QThread::currentThread();
    g_previousHandler = qInstallMessageHandler(quietOpener);
    const bool opened = QDesktopServices::openUrl(url);
    qInstallMessageHandler(g_previousHandler);
    g_openingThread = nullptr;
    if (opened)
        return true;
    reportFailure(url);
    return false;
}
