// The main window's handlers of the quick-report list and the China map page.
#include "ui/Unit1.h"

void TForm1::CreateChinaPagesFeature() {}

void TForm1::Button_Info_RefreshClick() {}
void TForm1::Edit_Info_MapSizeChange() {}
void TForm1::WebBrowser_InfoDownloadComplete() {}
void TForm1::Button_LoadMbClick() {}
void TForm1::Button_CEM_RefreshClick() {}
void TForm1::WebBrowser2DownloadComplete() {}
