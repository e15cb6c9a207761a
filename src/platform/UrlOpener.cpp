#include "platform/UrlOpener.h"

#include <QDesktopServices>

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

bool OpenUrl(const QUrl &url)
{
    if (hook()) {
        hook()(url);
        return true;
    }
    // False when no browser (nor xdg-open) is found, or it cannot be started.
    if (QDesktopServices::openUrl(url))
        return true;
    if (report()) {
        const UrlOpenReport current = report();
        current(url);
    }
    return false;
}
