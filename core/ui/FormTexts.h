#pragma once
#include <QString>

// Puts a mnemonic on the first letter of `text` not yet in `used` (the
// account forms take their label texts from the catalogue, which has none).
QString AccountFormMnemonic(const QString &text, QString *used);
// A numbered text, or the English one when the catalogue lacks it.
QString AccountText(int id, const char *english);
