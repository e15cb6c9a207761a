// The main window's handlers of the snapshot replay.
#include "ui/Unit1.h"

void TForm1::CreateReplayFeature() {}

void TForm1::Button_1_RPlayClick() {}
void TForm1::Button5Click() {}
void TForm1::Button_1_HistoryPalyClick() {}
void TForm1::Button12Click() {}
void TForm1::Button_1_StopPlayClick() {}
void TForm1::Button_PaiXuClick() {}
void TForm1::ListBox_ImagesListClick() {}
void TForm1::ComboBoxClassChange() {}
void TForm1::DateTimePicker1Change() {}
