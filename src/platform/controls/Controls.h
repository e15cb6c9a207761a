#pragma once

#include <QAbstractButton>
#include <QCheckBox>

#include "platform/controls/ErrorGuard.h"

// A click from code runs the button's click handler even while the button is
// disabled: disabling a button only keeps the user's clicks away.
// (QAbstractButton::click() would do nothing on a disabled button.)
void ClickFromCode(QAbstractButton *button);

// A check box's handler runs for the user's click and for a state set from
// code alike (setChecked with a new state), as long as the state changes.
template <typename Receiver>
QMetaObject::Connection ConnectCheckHandler(QCheckBox *box, Receiver *receiver, void (Receiver::*handler)())
{
    return ConnectHandler(box, &QCheckBox::toggled, receiver, handler);
}

// A button's click handler, guarded; runs for the user's click and for
// ClickFromCode.
template <typename Receiver>
QMetaObject::Connection ConnectClickHandler(QAbstractButton *button, Receiver *receiver, void (Receiver::*handler)())
{
    return ConnectHandler(button, &QAbstractButton::clicked, receiver, handler);
}
