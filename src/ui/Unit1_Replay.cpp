// The main window's handlers of the snapshot replay.
#include "ui/Unit1.h"

#include "replay/ReplayFeature.h"

void TForm1::CreateReplayFeature()
{
    ReplayControls controls;
    controls.ComboBoxClass = ComboBoxClass;
    controls.Edit_ID = Edit_ID;
    controls.ComboBox_PlaySD = ComboBox_PlaySD;
    controls.DateTimePicker1 = DateTimePicker1;
    controls.Button_1_RPlay = Button_1_RPlay;
    controls.Button5 = Button5;
    controls.Button_1_HistoryPaly = Button_1_HistoryPaly;
    controls.Button12 = Button12;
    controls.Button_1_StopPlay = Button_1_StopPlay;
    controls.Button_PaiXu = Button_PaiXu;
    controls.ListBox_ImagesList = ListBox_ImagesList;
    controls.Image3 = Image3;
    m_replay = new ReplayFeature(controls, this, this);
}

void TForm1::Button_1_RPlayClick()
{
    m_replay->playToday();
}

void TForm1::Button5Click()
{
    m_replay->listToday();
}

void TForm1::Button_1_HistoryPalyClick()
{
    m_replay->playChosenDay();
}

void TForm1::Button12Click()
{
    m_replay->listChosenDay();
}

void TForm1::Button_1_StopPlayClick()
{
    m_replay->stop();
}

void TForm1::Button_PaiXuClick()
{
    m_replay->sortList();
}

// Runs when the user selects an entry with the mouse or the arrow keys, and
// for a click on the entry already selected.
void TForm1::ListBox_ImagesListClick()
{
    m_replay->showSelected();
}

void TForm1::ComboBoxClassChange()
{
    m_replay->chooseStation();
}

// Choosing a day does nothing by itself: the buttons read the date picker.
void TForm1::DateTimePicker1Change() {}
