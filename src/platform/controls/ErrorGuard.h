#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

// An error that a handler does not handle itself. It carries the text the
// user sees in the program's message box.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Runs one event handler. An exception that escapes it is shown in the
// program's message box with its own text and ends that handler; it never
// reaches the Qt event loop.
void RunGuarded(const std::function<void()> &handler) noexcept;

// Connects a signal to a handler member of `receiver`, run inside the guard.
// The handler takes no arguments: the signal's arguments are dropped.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection ConnectHandler(Sender *sender, Signal signal, Receiver *receiver,
                                       void (Receiver::*handler)())
{
    return QObject::connect(sender, signal, receiver, [receiver, handler] {
        RunGuarded([receiver, handler] { (receiver->*handler)(); });
    });
}
