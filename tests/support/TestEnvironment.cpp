#include "TestEnvironment.h"

#include "catalogue/CatalogueService.h"
#include "platform/controls/BrowserView.h"
#include "platform/controls/MessageBox.h"
#include "support/Unit_Function.h"

void PrepareTestEnvironment()
{
    PrepareBaseTestEnvironment();
    SetLocaleFormats(QStringLiteral("yyyy-M-d"), QStringLiteral("H:mm:ss"));
    SetOnlineOverride(true);
    CatalogueService::setAutoStart(false);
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
