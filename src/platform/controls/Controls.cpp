/*
 * Emits clicked with the checked state, even when disabled; null does nothing.
 */
#include "platform/controls/Controls.h"

void ClickFromCode(QAbstractButton *button)
{
    if (button)
        Q_EMIT button->clicked(button->isChecked());
}
