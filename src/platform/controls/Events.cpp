/*
 * A thin wrapper over QCoreApplication::processEvents for all event kinds.
 */
#include "platform/controls/Events.h"

#include <QCoreApplication>

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
