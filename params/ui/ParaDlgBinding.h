#pragma once
#include "params/ui/ParaDlg.h"

class QWidget;

// How a control holds the value of its settings key.
enum ParaBindKind {
    bkText,        // QLineEdit text as it stands
    bkTrimmedText, // QLineEdit text, trimmed when loaded
    bkRate,        // QLineEdit with the "99.99" mask
    bkIntEdit,     // QLineEdit holding an integer
    bkCheck,       // QCheckBox
    bkYesNo,       // QComboBox, item 0 = Yes = true
    bkItem,        // QComboBox item
    bkItemPlusOne, // QComboBox item + 1
    bkSpin,        // QSpinBox
    bkRadio,       // TRadioGroup item
    bkRadioFlag    // TRadioGroup, item 1 = true
};

// One control and its key. An empty section means the privilege type on
// show ([PrivilegeType]t of Privilegeconfig.ini).
struct TParaDlg::Binding {
    QWidget *control;
    ParaBindKind kind;
    QString section;
    QString key;
    unsigned types; // machine types whose dialog has the control

    bool privilege() const { return section.isEmpty(); }
};

// Texts built once: rates and times.
inline const QString ZeroRateText = QStringLiteral("00.00");
inline const QString FreeRateText = QStringLiteral("99.99");

// A keyed text of the language files with the form's English text when the
// files lack it.
QString ParaKeyText(const char *key, const char *english);
