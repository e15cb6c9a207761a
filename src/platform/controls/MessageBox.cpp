/*
 * Shows messages through a replaceable hook, kept in a function-local static, or else through a
 * modal QMessageBox.
 */
#include "platform/controls/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {
MessageBoxHook &hook()
{
    static MessageBoxHook instance;
    return instance;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook newHook)
{
    hook() = std::move(newHook);
}

void ShowMessage(const QString &text)
{
    if (hook()) {
        // Copy first: the hook may replace itself while it runs.
        const MessageBoxHook current = hook();
        current(text);
        return;
    }
    // Parented to the active window (null if there is none); exec blocks in a local event loop.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Quorvane"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}
