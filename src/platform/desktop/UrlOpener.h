#pragma once

#include <QUrl>

#include <functional>

// Opens an address in the user's browser (through the desktop, never a
// shell). False when the desktop has no opener at all. When there is none,
// or the desktop's opener later finds no browser, the reporter below is told,
// since nothing else would show the user why the click did nothing.
bool OpenUrl(const QUrl &url);

// Where a failed open is reported (the window's status bar). An empty
// reporter says nothing.
using UrlOpenReport = std::function<void(const QUrl &url)>;
void SetUrlOpenReport(UrlOpenReport report);

// Tests see the addresses here instead of a browser opening. An empty hook
// restores the desktop.
using UrlOpenerHook = std::function<void(const QUrl &url)>;
void SetUrlOpenerHook(UrlOpenerHook hook);
