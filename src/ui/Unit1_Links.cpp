// The main window's web links: each opens its page in the user's browser,
// with the version text as the field reads at the moment of the click.
#include "ui/Unit1.h"

#include "services/WebLinks.h"

#include <QAction>
#include <QLineEdit>

// The banner, the two link-bar buttons and the slogan all do what the tray's
// "检测更新" does.
void TForm1::AboutmeClick() { OpenWebLink(WebLink::CheckUpdate, Edit_Ver->text()); }
void TForm1::Button2Click() { Aboutme->trigger(); }
void TForm1::Button11Click() { Aboutme->trigger(); }
void TForm1::Label6Click() { Aboutme->trigger(); }
void TForm1::Image1Click() { Aboutme->trigger(); }

void TForm1::Label10Click() { OpenWebLink(WebLink::RecordSearch, Edit_Ver->text()); }
void TForm1::Label11Click() { OpenWebLink(WebLink::SeismicBelts, Edit_Ver->text()); }
void TForm1::Label12Click() { OpenWebLink(WebLink::PlateMap, Edit_Ver->text()); }
void TForm1::Label13Click() { OpenWebLink(WebLink::IntensityTable, Edit_Ver->text()); }
void TForm1::Label15Click() { OpenWebLink(WebLink::Ceic, Edit_Ver->text()); }
void TForm1::Label14Click() { OpenWebLink(WebLink::Forum, Edit_Ver->text()); }
void TForm1::Label16Click() { OpenWebLink(WebLink::DataCenter, Edit_Ver->text()); }
void TForm1::Button4Click() { OpenWebLink(WebLink::CeicFromPublisher, Edit_Ver->text()); }
void TForm1::Label21Click() { OpenWebLink(WebLink::VideoPart1, Edit_Ver->text()); }
void TForm1::Label22Click() { OpenWebLink(WebLink::VideoPart2, Edit_Ver->text()); }
void TForm1::Label7Click() { OpenWebLink(WebLink::Partner1, Edit_Ver->text()); }
void TForm1::Label20Click() { OpenWebLink(WebLink::Partner2, Edit_Ver->text()); }
void TForm1::Label23Click() { OpenWebLink(WebLink::Partner3, Edit_Ver->text()); }
