#pragma once
#include <QChar>
#include <QList>
#include <QString>

class QWidget;

// Alt+letter keys of a window. Within one window every mnemonic that can be
// in force at one time (menu-bar titles, tabs, buttons, group boxes and
// labels with a buddy; widgets on different pages of a stack never meet)
// has its own letter.

// The letter after the mnemonic '&' ("&&" is a plain ampersand), upper
// case; a null QChar when the text has none.
QChar MnemonicLetter(const QString &text);

struct MnemonicClash {
    QChar letter;
    QString first;  // object name: text
    QString second; // object name: text
};
// The clashes of a window's mnemonics, in the order of its widgets.
QList<MnemonicClash> MnemonicClashes(QWidget *window);

// Moves the '&' of each text whose letter an earlier text of the window
// holds to the first letter or digit of the same text that is still free.
// A text is never reworded, and one without a mnemonic gets none.
void MakeMnemonicsUnique(QWidget *window);

// Makes every window's mnemonics unique whenever the window or a part of it
// is shown, whatever language its texts came in. Installed once at start.
void InstallMnemonicKeeper();
