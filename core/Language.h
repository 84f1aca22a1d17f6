#pragma once
#include <QString>
#include <QStringList>

// Numbered texts come from the catalogue "QelmLang.txt" in the language
// folder (one "number=text" per line, UTF-8, "\n" for a line break);
// keyed texts ("L" + number) from "Language.ini" in the same folder.

extern const char *const LanguageCatalogueName; // "QelmLang.txt"

// Set once at start by InitLanguage; read by every thread afterwards.
extern QString ServiceManName;

// Start of the program: reads [LANGUAGE] default of config.ini in appPath,
// fixes the language folder and loads its catalogue. On failure returns
// false with the message to show ("Can not load ..."); numbered texts are
// then empty.
bool InitLanguage(const QString &appPath, QString *error);
// Loads a catalogue file; replaces the one loaded before.
bool LoadLanguageLibrary(const QString &fileName, QString *error);
void FreeLanguageLibrary();
bool LanguageLibraryLoaded();

// A numbered text; empty when no catalogue is loaded or it lacks the number.
QString GetLangString(int id);
// A numbered text, or `designText` when no catalogue is loaded (forms keep
// their design captions then).
QString LangCaption(int id, const QString &designText);

// A numbered text, or the English text given when there is none.
QString LangText(int id, const char *english);

// A keyed text of section `section` of Language.ini: `def` when the file
// lacks the key, empty when the file is missing.
QString ReadIniStr(const QString &section, const QString &key, const QString &def);
// ReadIniStr of section "Language".
QString LangKey(const QString &key, const QString &def);

// Which of three texts agrees with a count. Polish has one form for 1,
// one for 2-4, 22-24, 32-34... (not 12-14) and one for the rest; English
// gives the last two the same text.
enum class CountForm { One, Few, Many };
CountForm CountFormOf(qint64 count);

// Fills "%s", "%d", "%x", "%1"... of a looked-up text with the arguments in
// order. A placeholder without an argument becomes empty and surplus
// arguments are ignored, so a text that does not match never crashes.
QString FormatText(const QString &format, const QStringList &args);
