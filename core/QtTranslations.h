#pragma once
#include <QString>

// Qt's own texts (file and print dialogs, the buttons of message boxes, a
// serial port's failures) in the program's language. Polish comes from Qt's
// catalogues in the system's translations folder; English needs none.
// Called again, it replaces what it installed before. False, with the
// reason, when the catalogue could not be loaded: Qt's texts then stay
// English and the program goes on.
bool InstallQtTranslations(bool english, QString *error = nullptr);
