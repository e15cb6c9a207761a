#pragma once

#include <QString>

#include <functional>

// The program's one simple message box: caption "Quorvane", no icon, one OK
// button, modal. While it is open, pending events (timers too) are served.
void ShowMessage(const QString &text);

// Tests answer the box here instead of a real dialog. An empty hook restores
// the real box.
using MessageBoxHook = std::function<void(const QString &text)>;
void SetMessageBoxHook(MessageBoxHook hook);
