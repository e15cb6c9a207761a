#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {
UrlOpenerHook &hook()
{
    static UrlOpenerHook instance;
    return instance;
}
} // namespace

void SetUrlOpenerHook(UrlOpenerHook newHook)
{
    hook() = std::move(newHook);
}

void OpenUrl(const QUrl &url)
{
    if (hook()) {
        hook()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}
