#include "platform/desktop/UrlOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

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
    // none is found, or it cannot be started.
    if (QDesktopServices::openUrl(url))
        return true;
    reportFailure(url);
    return false;
}
