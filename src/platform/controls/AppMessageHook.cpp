#include "platform/controls/AppMessageHook.h"

#include <QCoreApplication>

AppMessageHook::AppMessageHook(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

AppMessageHook::~AppMessageHook()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool AppMessageHook::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    m_handler(watched, event, handled);
    return handled;
}
