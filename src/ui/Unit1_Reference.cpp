// The main window's handlers of the reference views: space-weather pictures,
// weather pages, the big map window and the map picture save.
#include "ui/Unit1.h"

void TForm1::CreateReferenceFeature() {}

void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
void TForm1::Button9Click() {}
void TForm1::Button6Click() {}
void TForm1::Button10Click() {}
void TForm1::Button_Button_1_BigMapClick() {}
void TForm1::N3Click() {}
