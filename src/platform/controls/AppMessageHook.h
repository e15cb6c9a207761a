#pragma once

#include <QObject>

#include <functional>

// Sees every event of the application before it is delivered; the handler
// sets `handled` to drop it. Installed on the application for the hook's
// lifetime.
class AppMessageHook : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(QObject *target, QEvent *event, bool &handled)>;

    explicit AppMessageHook(Handler handler, QObject *parent = nullptr);
    ~AppMessageHook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
};
