#pragma once

#include <QUrl>

#include <functional>

// Opens an address in the user's browser (through the desktop, never a
// shell). Nothing is reported when there is no browser.
void OpenUrl(const QUrl &url);

// Tests see the addresses here instead of a browser opening. An empty hook
// restores the desktop.
using UrlOpenerHook = std::function<void(const QUrl &url)>;
void SetUrlOpenerHook(UrlOpenerHook hook);
