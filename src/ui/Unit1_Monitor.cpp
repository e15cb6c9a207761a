// The main window's handlers of the map monitoring: station refreshes, check
// steps, monitoring switches, their timers and the alarm sounds.
#include "ui/Unit1.h"

#include "monitor/MonitorFeature.h"

void TForm1::CreateMonitorFeature()
{
    MonitorControls c;
    c.stations[0] = {Button_1_Refresh, Button_1_Check, Button_PlaySound1, CheckBox_1_PlaySound, CheckBox_1,
                     Edit_1_MapSize1, Edit_1_MapSize2, ListBox_1_ImagesCount, Image_1_Map,
                     {Image_T_1, Image_T_2, Image_T_3, Image_T_4, Label_1_1, Label_1_2, Label_1_3, Label_1_4,
                      Label_1_5}};
    c.stations[1] = {Button_2_Refresh, Button_2_Check, Button_PlaySound2, CheckBox_2_PlaySound, CheckBox_2,
                     Edit_2_MapSize1, Edit_2_MapSize2, ListBox_2_ImagesCount, Image_2_Map,
                     {Label_2_1, Label_2_2, Label_2_3, Label_2_4, Label_2_5, Image_2_1, Image_2_2}};
    c.stations[2] = {Button_3_Refresh, Button_3_Check, Button_PlaySound3, CheckBox_3_PlaySound, CheckBox_3,
                     Edit_3_MapSize1, Edit_3_MapSize2, ListBox_3_ImagesCount, Image_3_Map, {}};
    c.schedules[int(MonitorSource::Station1)] = {CheckBox_1_Monitor, ComboBox_1_RefreshTime, Timer_1_Refresh,
                                                 Button_1_Refresh};
    c.schedules[int(MonitorSource::Station2)] = {CheckBox_2_Monitor, ComboBox_2_RefreshTime, Timer_2_Refresh,
                                                 Button_2_Refresh};
    c.schedules[int(MonitorSource::Station3)] = {CheckBox_3_Monitor, ComboBox_3_RefreshTime, Timer_3_Refresh,
                                                 Button_3_Refresh};
    c.schedules[int(MonitorSource::QuickReport)] = {CheckBox_Info_Monitor, ComboBox_Info_RefreshTime,
                                                    Timer_Info_Refresh, Button_Info_Refresh};
    m_monitor = new MonitorFeature(c, this, m_alarms, this);
}

void TForm1::Button_1_RefreshClick() { m_monitor->refreshStation(1); }
void TForm1::Button_2_RefreshClick() { m_monitor->refreshStation(2); }
void TForm1::Button_3_RefreshClick() { m_monitor->refreshStation(3); }
void TForm1::Button_1_CheckClick() { m_monitor->checkStation(1); }
void TForm1::Button_2_CheckClick() { m_monitor->checkStation(2); }
void TForm1::Button_3_CheckClick() { m_monitor->checkStation(3); }
void TForm1::CheckBox_1_MonitorClick() { m_monitor->monitorSwitched(MonitorSource::Station1); }
void TForm1::CheckBox_2_MonitorClick() { m_monitor->monitorSwitched(MonitorSource::Station2); }
void TForm1::CheckBox_3_MonitorClick() { m_monitor->monitorSwitched(MonitorSource::Station3); }
void TForm1::CheckBox_Info_MonitorClick() { m_monitor->monitorSwitched(MonitorSource::QuickReport); }
void TForm1::Timer_1_RefreshTimer() { m_monitor->refreshTimerTicked(MonitorSource::Station1); }
void TForm1::Timer_2_RefreshTimer() { m_monitor->refreshTimerTicked(MonitorSource::Station2); }
void TForm1::Timer_3_RefreshTimer() { m_monitor->refreshTimerTicked(MonitorSource::Station3); }
void TForm1::Timer_Info_RefreshTimer() { m_monitor->refreshTimerTicked(MonitorSource::QuickReport); }
void TForm1::Button_PlaySound1Click() { m_monitor->playAlarmSounds(MonitorSource::Station1); }
void TForm1::Button_PlaySound2Click() { m_monitor->playAlarmSounds(MonitorSource::Station2); }
void TForm1::Button_PlaySound3Click() { m_monitor->playAlarmSounds(MonitorSource::Station3); }
void TForm1::Button_PlaySoundinfoClick() { m_monitor->playAlarmSounds(MonitorSource::QuickReport); }

// The archived sizes of stations 2 and 3 have change handlers that do nothing.
void TForm1::Edit_2_MapSize2Change() {}
void TForm1::Edit_3_MapSize2Change() {}
