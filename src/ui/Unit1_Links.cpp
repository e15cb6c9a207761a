// The main window's web links: each opens its page in the user's browser.
#include "ui/Unit1.h"

void TForm1::AboutmeClick() {}
void TForm1::Button2Click() {}
void TForm1::Button11Click() {}
void TForm1::Label6Click() {}
void TForm1::Image1Click() {}
void TForm1::Label10Click() {}
void TForm1::Label11Click() {}
void TForm1::Label12Click() {}
void TForm1::Label13Click() {}
void TForm1::Label15Click() {}
void TForm1::Label14Click() {}
void TForm1::Label16Click() {}
void TForm1::Button4Click() {}
void TForm1::Label21Click() {}
void TForm1::Label22Click() {}
void TForm1::Label7Click() {}
void TForm1::Label20Click() {}
void TForm1::Label23Click() {}
