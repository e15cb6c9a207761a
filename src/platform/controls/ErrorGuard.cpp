/*
 * Reports exceptions that escape event handlers in the program's message box.
 */
#include "platform/controls/ErrorGuard.h"

#include "platform/controls/MessageBox.h"

AppError::AppError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

void RunGuarded(const std::function<void()> &handler) noexcept
{
    QString text;
    try {
        handler();
        return;
    } catch (const AppError &error) {
        text = error.message();
    } catch (const std::exception &error) {
        text = QString::fromUtf8(error.what());
    } catch (...) {
        text = QStringLiteral("未知错误");
    }
    // The report is guarded too, so nothing escapes this noexcept function, which would call
    // std::terminate.
    try {
        ShowMessage(text);
    } catch (...) {
        // Nothing sensible is left to do when even the report fails.
    }
}
