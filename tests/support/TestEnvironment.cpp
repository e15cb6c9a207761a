/*
 * Adds the window tests' settings to the base setup, and lets a recorder hook the message boxes
 * from its construction until its destruction, when an empty hook replaces it.
 */
#include "TestEnvironment.h"

#include "platform/controls/BrowserView.h"
#include "platform/controls/MessageBox.h"
#include "support/ClockText.h"
#include "support/Unit_Function.h"

void PrepareTestEnvironment()
{
    PrepareBaseTestEnvironment();
    SetLocaleFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("H:mm:ss"));
    SetOnlineOverride(true);
    BrowserView::SetRequestFilter(StaysOnThisMachine);
}

MessageBoxRecorder::MessageBoxRecorder()
{
    SetMessageBoxHook([this](const QString &text) { texts << text; });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    SetMessageBoxHook({});
}
