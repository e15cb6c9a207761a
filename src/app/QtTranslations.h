#pragma once

// Gives Qt's own texts (the buttons of message boxes, the file dialog) in
// Chinese, like the rest of the program, whatever language the desktop is set
// to. Needs the application object. False when Qt's Chinese catalogue is not
// installed; Qt's texts then stay English.
bool InstallChineseQtTranslations();
