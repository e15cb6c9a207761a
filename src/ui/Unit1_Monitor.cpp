// The main window's handlers of the map monitoring: station refreshes, check
// steps, monitoring switches, their timers and the alarm sounds.
#include "ui/Unit1.h"

void TForm1::CreateMonitorFeature() {}

void TForm1::Button_1_RefreshClick() {}
void TForm1::Button_2_RefreshClick() {}
void TForm1::Button_3_RefreshClick() {}
void TForm1::Button_1_CheckClick() {}
void TForm1::Button_2_CheckClick() {}
void TForm1::Button_3_CheckClick() {}
void TForm1::CheckBox_1_MonitorClick() {}
void TForm1::CheckBox_2_MonitorClick() {}
void TForm1::CheckBox_3_MonitorClick() {}
void TForm1::CheckBox_Info_MonitorClick() {}
void TForm1::Timer_1_RefreshTimer() {}
void TForm1::Timer_2_RefreshTimer() {}
void TForm1::Timer_3_RefreshTimer() {}
void TForm1::Timer_Info_RefreshTimer() {}
void TForm1::Button_PlaySound1Click() {}
void TForm1::Button_PlaySound2Click() {}
void TForm1::Button_PlaySound3Click() {}
void TForm1::Button_PlaySoundinfoClick() {}

// The archived sizes of stations 2 and 3 have change handlers that do nothing.
void TForm1::Edit_2_MapSize2Change() {}
void TForm1::Edit_3_MapSize2Change() {}
