/*
 * Starts the program's language support in a temporary program folder and checks the texts it then
 * gives out. startWith() writes config.ini, points the global SysInfo at the folder and loads the
 * catalogue; GetLangString, LangKey and the error texts then read that global state, so it must
 * run before them and again after a change of language. Other tests read the shipped catalogues
 * and INI files directly and compare the two languages with each other and with the numbers used
 * in the sources. The last ones check system errors, plural forms and table file failures in the
 * chosen language.
 */
#include "core/Language.h"
#include "core/IniFile.h"
#include "core/SysInfo.h"
#include "core/table/SystemText.h"
#include "core/table/TdxMemData.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <cerrno>
#include <netdb.h>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// Folder names; the position of each is also the index into the pair of maps that the INI
// comparison fills.
const char *const kLanguages[] = {"english", "poland"};

// Repeats what the program does at start and returns the language folder it picked. The order
// matters: the configuration and the path must be in place before InitLanguage reads them.
QString startWith(const ProgramFolder &folder, const char *config, bool *ok = nullptr, QString *error = nullptr)
{
    // With nullptr nothing is written and nothing removed, so a config.ini from an earlier call in
    // the same folder stays in force.
    if (config)
        folder.writeConfig(config);
    SetAppPath(folder.path());
    // The flag is global and would otherwise carry over the language of the test before.
    LanguageFlag = 0;
    const bool loaded = InitLanguage(SysInfo.AppPath, error);
    if (ok)
        *ok = loaded;
    return SysInfo.LangPath;
}

// The placeholders FormatText fills, in order ("%%" is not one).
QStringList placeholders(const QString &text)
{
    // "%%" stands first among the alternatives so that both signs are consumed together. Otherwise
    // the second one in "100%%d" would be taken for the start of "%d".
    static const QRegularExpression re(QStringLiteral("%%|%[1-9]|%[-0.]*[0-9]*[sdiuxXfgen]"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QString p = it.next().captured();
        if (p != QLatin1String("%%"))
            out << p;
    }
    return out;
}

// number -> raw text of a shipped catalogue; fails the test on a line that
// is neither a comment nor "number=text", or on bytes that are not UTF-8.
QMap<int, QString> shippedCatalogue(const char *language)
{
    // Reads the catalogue from the source folder and not from a program folder, so the shipped
    // file itself is under test.
    const QString path = ProgramFolder::languageSource() + QLatin1Char('/') + QLatin1String(language) +
                         QLatin1Char('/') + QLatin1String(LanguageCatalogueName);
    const QByteArray bytes = readAll(path);
    EXPECT_FALSE(bytes.isEmpty()) << path.toStdString();
    // The decoder replaces bad bytes and carries on; hasError() is the way to learn that this
    // happened.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString content = utf8(bytes);
    EXPECT_FALSE(utf8.hasError()) << path.toStdString() << " is not UTF-8";
    QMap<int, QString> texts;
    // Splits at LF alone, so a CR would stay at the end of its text, and a line with nothing but a
    // CR would be reported as bad.
    for (const QString &line : content.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool ok = false;
        // The first "=" ends the number and later ones belong to the text, so "12=a=b" gives 12
        // and "a=b". A line without "=", or starting with it, leaves ok false.
        const int id = eq > 0 ? line.left(eq).toInt(&ok) : 0;
        EXPECT_TRUE(ok) << language << ": bad line " << line.toStdString();
        if (ok) {
            // Checked before the insert, because QMap would silently replace the earlier text.
            EXPECT_FALSE(texts.contains(id)) << language << ": " << id << " twice";
            // Stored as written, with \n and similar escapes still in place, unlike what
            // GetLangString returns.
            texts.insert(id, line.mid(eq + 1));
        }
    }
    return texts;
}

// ---------------------------------------------------------------------------
// Choosing the language at start

struct StartCase {
    const char *name;
    const char *config; // nullptr: no config.ini
    // Relative to the program folder and with its closing slash, as the language path carries it.
    const char *folder;
    // ServiceManName is set at start along with the texts and differs by language.
    const char *serviceMan;
    // The expected text of number 10105, in UTF-16 so that the Polish letters need no decoding.
    const char16_t *error10105;
};

// GoogleTest finds this by the type's namespace and prints the case name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class LanguageStart : public ::testing::TestWithParam<StartCase> {};

// Checks the three things a start sets: the folder, the service name and the catalogue. It then
// checks that a keyed look-up leaves the first two alone.
TEST_P(LanguageStart, PicksFolderAndLoadsItsTexts)
{
    const StartCase &c = GetParam();
    ProgramFolder folder;
    // Starts as the opposite of what is expected, so a start that never sets it fails the test.
    bool ok = false;
    const QString langPath = startWith(folder, c.config, &ok);

    EXPECT_TRUE(ok);
    EXPECT_EQ(langPath, folder.path() + QLatin1String(c.folder));
    EXPECT_EQ(ServiceManName, QLatin1String(c.serviceMan));
    EXPECT_EQ(GetLangString(10105), QString::fromUtf16(c.error10105));
    // A keyed lookup reads the same folder and changes neither.
    EXPECT_FALSE(LangKey(QStringLiteral("L14"), QStringLiteral("default")).isEmpty());
    EXPECT_EQ(ServiceManName, QLatin1String(c.serviceMan));
    EXPECT_TRUE(SysInfo.LangPath.endsWith(QLatin1String(c.folder)));
}

// A missing config.ini, the value 0 and a value that is no number give Polish; 1 and 2 give
// English. Section and key are found regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Flags, LanguageStart,
    ::testing::Values(StartCase{"NoConfig", nullptr, "poland/", "SERWIS", u"Błąd"},
                      StartCase{"Polish", "[LANGUAGE]\r\ndefault=0\r\n", "poland/", "SERWIS", u"Błąd"},
                      StartCase{"English", "[LANGUAGE]\r\ndefault=1\r\n", "english/", "SERVICE MAN", u"Error"},
                      StartCase{"TwoIsEnglishToo", "[LANGUAGE]\r\ndefault=2\r\n", "english/", "SERVICE MAN", u"Error"},
                      StartCase{"KeysIgnoreCase", "[language]\r\nDEFAULT=1\r\n", "english/", "SERVICE MAN", u"Error"},
                      StartCase{"NotANumber", "[LANGUAGE]\r\ndefault=abc\r\n", "poland/", "SERWIS", u"Błąd"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LanguageCatalogue, MissingCatalogueGivesEmptyTextsAndTheStartMessage)
{
    // With false the folder comes without the shipped language files, so the start finds no
    // catalogue to load.
    ProgramFolder folder(false);
    bool ok = true;
    // Filled by InitLanguage with the message for the operator; the start itself goes on without
    // texts.
    QString error;
    startWith(folder, "[LANGUAGE]\r\ndefault=1\r\n", &ok, &error);

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, QStringLiteral("Can not load QelmLang.txt,use default language!"));
    EXPECT_FALSE(LanguageLibraryLoaded());
    EXPECT_TRUE(GetLangString(10105).isEmpty());
    // Forms keep their design captions.
    EXPECT_EQ(LangCaption(10105, QStringLiteral("Error")), QStringLiteral("Error"));
}

TEST(LanguageCatalogue, LoadReadsNumberedLinesAndReplacesTheOneBefore)
{
    ProgramFolder folder(false);
    // Mixes good lines with ones to be skipped: a comment, a blank line, no "=", no number and a
    // number with a letter before it. The last literal is split because a hex escape has no fixed
    // length and would swallow the "d" after \xB3.
    folder.writeFile(QStringLiteral("a.txt"), "# comment\r\n"
                                              "\r\n"
                                              "100=First line\\nSecond\\tTabbed \\\\ end\r\n"
                                              "101= a=b \r\n"
                                              "not a line\r\n"
                                              "=no number\r\n"
                                              "x7=bad number\r\n"
                                              "102=\xC5\x81\xC3\xB3"
                                              "d\xC5\xBA\n");
    folder.writeFile(QStringLiteral("b.txt"), "200=Other\n");

    QString error;
    ASSERT_TRUE(LoadLanguageLibrary(folder.file(QStringLiteral("a.txt")), &error));
    // The file holds the escapes as two characters each; loading turns \n, \t and a doubled
    // backslash into a line feed, a tab and a single backslash.
    EXPECT_EQ(GetLangString(100), QStringLiteral("First line\nSecond\tTabbed \\ end"));
    // Blanks on both sides of the text are kept, and the second "=" is part of it.
    EXPECT_EQ(GetLangString(101), QStringLiteral(" a=b "));
    EXPECT_EQ(GetLangString(102), QString::fromUtf16(u"Łódź"));
    // The line "x7=" must not be read as number 7.
    EXPECT_TRUE(GetLangString(7).isEmpty());
    EXPECT_TRUE(GetLangString(999).isEmpty());
    // Differs from the case without a catalogue: once one is loaded, a missing number gives an
    // empty caption and the design text is not used.
    EXPECT_EQ(LangCaption(999, QStringLiteral("Design")), QString()) << "a loaded catalogue lacking the number";

    // The second file replaces the first entirely; nothing is merged, so number 100 is gone.
    ASSERT_TRUE(LoadLanguageLibrary(folder.file(QStringLiteral("b.txt")), &error));
    EXPECT_TRUE(GetLangString(100).isEmpty());
    EXPECT_EQ(GetLangString(200), QStringLiteral("Other"));

    EXPECT_FALSE(LoadLanguageLibrary(folder.file(QStringLiteral("missing.txt")), &error));
    EXPECT_EQ(error, QStringLiteral("Can not load ") + folder.file(QStringLiteral("missing.txt")));
    EXPECT_TRUE(GetLangString(200).isEmpty()) << "a failed load leaves no catalogue behind";
}

// ---------------------------------------------------------------------------
// Keyed texts

class KeyedTexts : public ::testing::Test {
protected:
    // Writes both language files before the start, since the catalogue is loaded during it. The
    // INI has L1 in two sections and uses lower case for the section and key, so a match by key
    // alone or by exact case would fail.
    void SetUp() override
    {
        folder.writeFile(QStringLiteral("poland/QelmLang.txt"), "10105=B\xC5\x82\xC4\x85"
                                                                "d\n");
        // Windows-1250: "Zaj\xEAta" is "Zajęta".
        folder.writeFile(QStringLiteral("poland/Language.ini"),
                         "[Other]\r\nL1=wrong section\r\n[language]\r\nl1=One\r\nL770=EFT\r\nL2=Zaj\xEAta\r\nL3=\r\n");
        // Without a config.ini the start picks Polish, which is why the files lie under poland.
        startWith(folder, nullptr);
    }
    // Built anew for each test, so a test may delete or rewrite its files without touching the
    // next.
    ProgramFolder folder{false};
};

TEST_F(KeyedTexts, PresentKeyMissingKeyAndEmptyValue)
{
    EXPECT_EQ(LangKey(QStringLiteral("L1"), QStringLiteral("def")), QStringLiteral("One"));
    EXPECT_EQ(LangKey(QStringLiteral("L2"), QString()), QString::fromUtf16(u"Zajęta"));
    EXPECT_EQ(LangKey(QStringLiteral("L3"), QStringLiteral("def")), QString()) << "an empty value is a value";
    // The default is used when the key is absent, which is not the same as present but empty.
    EXPECT_EQ(LangKey(QStringLiteral("L99"), QStringLiteral("Machine Type inconsistent")),
              QStringLiteral("Machine Type inconsistent"));
    EXPECT_EQ(LangKey(QStringLiteral("L99"), QString()), QString());
    // The EFT download name is looked up with a trailing blank.
    EXPECT_EQ(LangKey(QStringLiteral("L770 "), QStringLiteral("Download EFT PARA")), QStringLiteral("EFT"));
    // ReadIniStr takes the section as an argument and reaches the same key outside the one LangKey
    // uses.
    EXPECT_EQ(ReadIniStr(QStringLiteral("Other"), QStringLiteral("L1"), QString()), QStringLiteral("wrong section"));
}

TEST_F(KeyedTexts, MissingIniGivesEmptyTextsEvenWithADefault)
{
    // Removed after the start, so what was loaded then is still there and the keyed look-ups alone
    // notice the loss.
    QFile::remove(folder.file(QStringLiteral("poland/Language.ini")));

    // A missing file ignores the default, whereas a missing key in an existing file returns it.
    EXPECT_EQ(LangKey(QStringLiteral("L1"), QStringLiteral("def")), QString());
    EXPECT_EQ(LangKey(QStringLiteral("L99"), QStringLiteral("Machine Type inconsistent")), QString());
    // Numbered texts do not depend on it.
    EXPECT_EQ(GetLangString(10105), QString::fromUtf16(u"Błąd"));
    EXPECT_EQ(ServiceManName, QStringLiteral("SERWIS"));
    EXPECT_TRUE(SysInfo.LangPath.endsWith(QLatin1String("poland/")));
}

// The file is parsed once and again only when its time or size changed on
// disk: an edit takes effect at the next look-up as an INI file's does. The
// same time and size keep the texts parsed before, which shows no look-up
// reads the file again.
TEST_F(KeyedTexts, FileIsReadAgainOnlyWhenItsTimeOrSizeChanged)
{
    const QString path = folder.file(QStringLiteral("poland/Language.ini"));
    // Sets the time after the write, because writing moves it to the present. An ASSERT inside the
    // lambda leaves the lambda alone, not the test.
    const auto rewrite = [&](const QByteArray &content, const QDateTime &modified) {
        writeAll(path, content);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    // A fixed moment in whole seconds, so a file system with coarse time stamps stores it
    // unchanged.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000);
    rewrite("[Language]\r\nL1=aa\r\n", t0);
    // This first look-up fills the cache that the steps below are measured against.
    EXPECT_EQ(LangKey(QStringLiteral("L1"), QString()), QStringLiteral("aa"));
    // Each step builds on the one before. "bb" has the size and time of "aa", so the old text is
    // still seen; "cc" changes the time alone, "dddd" the size alone. The last step sets the time
    // back, which shows that a different time counts and not just a later one.
    const struct {
        const char *change;
        QByteArray content;
        QDateTime modified;
        const char *seen;
    } steps[] = {
        {"same time and size", "[Language]\r\nL1=bb\r\n", t0, "aa"},
        {"later time", "[Language]\r\nL1=cc\r\n", t0.addSecs(60), "cc"},
        {"other size, same time", "[Language]\r\nL1=dddd\r\n", t0.addSecs(60), "dddd"},
        {"earlier time", "[Language]\r\nL1=eeee\r\n", t0, "eeee"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.change);
        rewrite(s.content, s.modified);
        EXPECT_EQ(LangKey(QStringLiteral("L1"), QString()), QLatin1String(s.seen));
        // The other spelling, in lower case with a trailing blank, must see the same state of the
        // file.
        EXPECT_EQ(LangKey(QStringLiteral("l1 "), QString()), QLatin1String(s.seen));
    }
    QFile::remove(path);
    // A deleted file gives an empty text at once; the texts parsed earlier are not used in its
    // place.
    EXPECT_EQ(LangKey(QStringLiteral("L1"), QStringLiteral("def")), QString());
}

// ---------------------------------------------------------------------------
// Formatting looked-up texts

struct FormatCase {
    const char *name;
    const char *format;
    // Arguments arrive already as text, so a placeholder's letter cannot clash with their type.
    QStringList args;
    const char *expected;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormatTextCases : public ::testing::TestWithParam<FormatCase> {};

// Format texts come from catalogues that can be edited, so a wrong number or type of placeholders
// must still give a usable text.
TEST_P(FormatTextCases, NeverCrashesOnAMismatch)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
}

// Placeholders without an argument become empty and surplus arguments are dropped. Width and
// precision are accepted but have no effect: "%4.4x" with "ab" gives "ab". An unknown letter stays
// and uses up no argument, so in "%q and %s" the "a" goes to %s. Inserted text is not searched
// again, so an argument "%s" appears as it is.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatTextCases,
    ::testing::Values(
        FormatCase{"Matching", "Register %d is busy, %s", {"3", "wait"}, "Register 3 is busy, wait"},
        FormatCase{"MoreThanArgs", "%s and %s and %d", {"a"}, "a and  and "},
        FormatCase{"NoArgs", "Logo %d downloaded!", {}, "Logo  downloaded!"},
        FormatCase{"FewerThanArgs", "Task done: %s", {"a", "b", "c"}, "Task done: a"},
        FormatCase{"NumberTakesText", "%d items", {"many"}, "many items"},
        FormatCase{"Percent", "100%% of %s", {"x"}, "100% of x"}, FormatCase{"OnlyPercent", "50%%", {"x"}, "50%"},
        FormatCase{
            "WidthAndPrecision", "len=%d CRC:%4.4x<>%-4.4X %6.3f", {"9", "ab", "cd", "1.5"}, "len=9 CRC:ab<>cd 1.5"},
        FormatCase{"Positional", "%2 before %1, %1 again", {"a", "b"}, "b before a, a again"},
        FormatCase{"PositionalMissing", "[%3]", {"a"}, "[]"}, FormatCase{"TrailingPercent", "rate %", {"a"}, "rate %"},
        FormatCase{"UnknownLetter", "%q and %s", {"a"}, "%q and a"},
        FormatCase{"ArgWithPercent", "%s %s", {"%s", "b"}, "%s b"}, FormatCase{"Empty", "", {"a"}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The shipped language folders

TEST(ShippedCatalogues, SameNumbersAndPlaceholdersInBothLanguages)
{
    const QMap<int, QString> english = shippedCatalogue("english");
    const QMap<int, QString> polish = shippedCatalogue("poland");
    ASSERT_FALSE(english.isEmpty());
    // Equal key lists are needed first; the loop below then looks up each English number in the
    // Polish map.
    EXPECT_EQ(english.keys(), polish.keys());
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        // Five digits, the same form the search through the sources looks for.
        EXPECT_GE(it.key(), 10000);
        EXPECT_LE(it.key(), 99999);
        const QString pl = polish.value(it.key());
        EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key();
        EXPECT_FALSE(pl.trimmed().isEmpty()) << it.key();
        // The order counts as well as the kind: FormatText fills from left to right, so a
        // translation that swaps %s and %d would show the arguments in the wrong places.
        EXPECT_EQ(placeholders(it.value()), placeholders(pl))
            << it.key() << ": " << it.value().toStdString() << " / " << pl.toStdString();
    }
    // Texts the program itself adds.
    for (int id : {90001, 90002, 90003})
        EXPECT_TRUE(english.contains(id)) << id;
}

// A numbered text the code asks for but the catalogues lack shows its
// English fallback in the Polish program.
TEST(ShippedCatalogues, HoldEveryNumberedTextTheCodeAsksFor)
{
    const QMap<int, QString> english = shippedCatalogue("english");
    // The parent of the language folder, which is where the source areas listed below lie.
    const QDir source = QFileInfo(ProgramFolder::languageSource()).dir();
    // The catalogue's look-ups and the files' own small wrappers around them.
    static const QRegularExpression asked(QStringLiteral(
        R"(\b(?:LangText|TableText|GetLangString|LangCaption|AccountText|Numbered|numbered|numberedText|Said|Text|)"
        R"(text|langText|caption|mnemonic|report|Failed|Step)\(\s*(\d{5})\s*[,)])"));
    // Guards against a hollow success: with a wrong path the loops would find nothing and the test
    // would pass unnoticed.
    int files = 0;
    // A new source area has to be added here, or its numbers go unchecked.
    for (const char *area : {"core", "comm", "editors", "params", "reports", "app"}) {
        QDirIterator it(source.filePath(QLatin1String(area)), {QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            // The file is searched as one text, so a call with its number on the next line is
            // found too. Numbers that are computed or held in a variable are not seen.
            const QString text = QString::fromUtf8(readAll(path));
            for (auto m = asked.globalMatch(text); m.hasNext();) {
                const int id = m.next().captured(1).toInt();
                // EXPECT lets the search go on, so one run lists the missing numbers together.
                EXPECT_TRUE(english.contains(id)) << source.relativeFilePath(path).toStdString() << ": " << id;
            }
        }
    }
    EXPECT_GT(files, 0) << "no sources beside " << ProgramFolder::languageSource().toStdString();
}

TEST(ShippedCatalogues, LoadedTextsOfBothLanguages)
{
    ProgramFolder folder;
    startWith(folder, nullptr);
    EXPECT_EQ(GetLangString(10105), QString::fromUtf16(u"Błąd"));
    EXPECT_EQ(GetLangString(13406), QString::fromUtf16(u"Błąd"));
    EXPECT_EQ(GetLangString(22023), QString::fromUtf16(u"Środa"));
    // The code passes one text here and one number to 23003, so the loaded texts must still hold
    // exactly that placeholder.
    EXPECT_EQ(placeholders(GetLangString(13462)), QStringList{QStringLiteral("%s")});
    EXPECT_EQ(placeholders(GetLangString(23003)), QStringList{QStringLiteral("%d")});

    // A second start in the same folder: the English texts must replace the Polish ones still in
    // memory.
    startWith(folder, "[LANGUAGE]\r\ndefault=1\r\n");
    EXPECT_EQ(GetLangString(10105), QStringLiteral("Error"));
    EXPECT_EQ(GetLangString(10107), QStringLiteral("Information"));
    EXPECT_EQ(GetLangString(10115), QStringLiteral("Question"));
    EXPECT_EQ(GetLangString(13405), QStringLiteral("Done"));
    EXPECT_EQ(GetLangString(13406), QStringLiteral("Failed"));
    EXPECT_EQ(GetLangString(13407), QStringLiteral("Running"));
}

TEST(ShippedLanguageIni, SameKeysValidWindows1250AndCrLf)
{
    QMap<QString, QString> values[2];
    for (int i = 0; i < 2; ++i) {
        const QString path = ProgramFolder::languageSource() + QLatin1Char('/') + QLatin1String(kLanguages[i]) +
                             QStringLiteral("/Language.ini");
        const QByteArray bytes = readAll(path);
        ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
        // With the CR LF pairs taken out, a line feed that remains stood alone. The next line does
        // the same for CR.
        EXPECT_EQ(QByteArray(bytes).replace("\r\n", "").count('\n'), 0) << kLanguages[i] << ": a bare LF";
        EXPECT_EQ(QByteArray(bytes).replace("\r\n", "").count('\r'), 0) << kLanguages[i] << ": a bare CR";
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        // Bytes that Windows-1250 leaves undefined, and UTF-8 lead bytes
        // of Polish letters, would both show up here.
        QStringDecoder decode("windows-1250");
        const QString text = decode(bytes);
        EXPECT_FALSE(decode.hasError()) << kLanguages[i];
        QStringEncoder encode("windows-1250");
        // Encoding back must give the very same bytes, which catches a character that decodes
        // without an error but loses its original code.
        EXPECT_EQ(QByteArray(encode(text)), bytes) << kLanguages[i] << ": does not round-trip";
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));

        IniFile ini(path);
        // The key list is walked instead of a map, so a key that is listed twice can still be
        // noticed below.
        const QStringList keys = ini.keys(QStringLiteral("Language"));
        EXPECT_EQ(ini.sectionNames(), QStringList{QStringLiteral("Language")});
        for (const QString &k : keys) {
            // Keys are an L followed by digits, the form in which the code asks for them.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^L[0-9]+$")).match(k).hasMatch()) << k.toStdString();
            EXPECT_FALSE(values[i].contains(k)) << k.toStdString() << " twice";
            values[i].insert(k, ini.readString(QStringLiteral("Language"), k));
        }
    }
    // Compared before the texts, as the loop below takes its keys from the first language.
    EXPECT_EQ(values[0].keys(), values[1].keys());
    for (auto it = values[0].cbegin(); it != values[0].cend(); ++it)
        EXPECT_EQ(placeholders(it.value()), placeholders(values[1].value(it.key()))) << it.key().toStdString();
}

TEST(ShippedLanguageIni, KeyedTextsThroughTheLookup)
{
    ProgramFolder folder;
    startWith(folder, nullptr);
    EXPECT_EQ(LangKey(QStringLiteral("L183"), QString()), QString::fromUtf16(u"KASA JEST W TRAKCIE SPRZEDAŻY"));
    // The trailing blank belongs to the key as the program asks for it; the file holds plain L770.
    EXPECT_EQ(LangKey(QStringLiteral("L770 "), QString()), QString::fromUtf16(u"Wyślij parametry EFT"));

    startWith(folder, "[LANGUAGE]\r\ndefault=1\r\n");
    // The English file carries the built-in defaults as they stand.
    EXPECT_EQ(LangKey(QStringLiteral("L34"), QString()), QStringLiteral("Erase && download All PLU"));
    EXPECT_EQ(LangKey(QStringLiteral("L164"), QString()), QStringLiteral("Upload Messagaes Report"));
    EXPECT_EQ(LangKey(QStringLiteral("L770 "), QString()), QStringLiteral("Download EFT PARA"));
    EXPECT_EQ(LangKey(QStringLiteral("L15"), QString()), QStringLiteral("IP Addrress"));
}

// A hot-key table read back from a register names its key types with the
// numbered texts; it downloads again only when they equal the keyed names.
TEST(ShippedLanguageIni, HotkeyTypeNamesAgreeWithTheNumberedTexts)
{
    // Both languages are tested, since the names have to agree within each one and not between
    // them.
    for (const char *config : {"[LANGUAGE]\r\ndefault=0\r\n", "[LANGUAGE]\r\ndefault=1\r\n"}) {
        ProgramFolder folder;
        startWith(folder, config);
        // Each pair comes from two different files, the catalogue and the INI, so changing one of
        // them alone breaks the match.
        EXPECT_EQ(GetLangString(11500), LangKey(QStringLiteral("L363"), QString())) << config;
        EXPECT_EQ(GetLangString(11501), LangKey(QStringLiteral("L364"), QString())) << config;
        EXPECT_EQ(GetLangString(11502), LangKey(QStringLiteral("L365"), QString())) << config;
    }
}

// For machine types 5 to 7 the download builder reads the function code
// from the two-digit entry number every report and other-function name
// begins with.
TEST(ShippedLanguageIni, FunctionNamesBeginWithTheirEntryNumber)
{
    QList<QPair<QString, int>> names; // key, entry number
    // L550 to L571 carry the entries 1 to 22.
    for (int n = 550; n <= 571; ++n)
        names.append({QStringLiteral("L%1").arg(n), n - 549});
    // A second list that starts again at 1: L600 to L616 are the entries 1 to 17.
    for (int n = 600; n <= 616; ++n)
        names.append({QStringLiteral("L%1").arg(n), n - 599});
    // Continues that second list under other keys: L6160 is entry 18 and L6167 entry 25.
    for (int n = 6160; n <= 6167; ++n)
        names.append({QStringLiteral("L%1").arg(n), n - 6142});
    for (const char *config : {"[LANGUAGE]\r\ndefault=0\r\n", "[LANGUAGE]\r\ndefault=1\r\n"}) {
        ProgramFolder folder;
        startWith(folder, config);
        for (const auto &[key, entry] : names) {
            const QString text = LangKey(key, QString());
            // Pads to two digits and adds a blank, so entry 7 needs "07 " and a text starting with
            // "7 " or "071" fails.
            EXPECT_TRUE(text.startsWith(QStringLiteral("%1 ").arg(entry, 2, 10, QLatin1Char('0'))))
                << config << key.toStdString() << ": " << text.toStdString();
        }
    }
}

} // namespace

// The system's reasons reach the operator in the program's language; a code
// the catalogues do not name keeps the system's own text.
TEST(ShippedCatalogues, SystemReasonsInTheProgramsLanguage)
{
    ProgramFolder folder;
    startWith(folder, nullptr);
    // ENOSPC and the codes below are translated by number, so the system's wording does not matter
    // here.
    EXPECT_EQ(SystemErrorText(ENOSPC), QString::fromUtf16(u"Brak miejsca na urządzeniu"));
    EXPECT_EQ(SystemErrorText(EIO), QString::fromUtf16(u"Błąd wejścia/wyjścia"));
    // As Qt words it in a file's or a port's errorString().
    EXPECT_EQ(SystemReasonText(SystemErrorTextRaw(ELOOP)),
              QString::fromUtf16(u"Zbyt wiele poziomów dowiązań symbolicznych"));
    // The raw text is the expected value because this code has no entry in the catalogue.
    EXPECT_EQ(SystemErrorText(ENOEXEC), SystemErrorTextRaw(ENOEXEC));
    // A reason that does not match a system text is passed through unchanged.
    EXPECT_EQ(SystemReasonText(QStringLiteral("writing cancelled")), QStringLiteral("writing cancelled"));
    // The English text is a fallback and must not appear while the catalogue has the number.
    EXPECT_EQ(TableText(10105, "Error"), QString::fromUtf16(u"Błąd"));
    // The resolver's reasons the same.
    EXPECT_EQ(ResolverErrorText(EAI_NONAME), QString::fromUtf16(u"Nieznana nazwa lub usługa"));
    EXPECT_EQ(ResolverErrorText(EAI_AGAIN), QString::fromUtf16(u"Tymczasowy błąd odnajdywania nazwy"));
    // EAI_SYSTEM means that the real reason is in errno. It is set directly before the call, and
    // the result is stored first, so nothing in between can overwrite it.
    errno = EIO;
    const QString systemReason = ResolverErrorText(EAI_SYSTEM);
    EXPECT_EQ(systemReason, QString::fromUtf16(u"Błąd wejścia/wyjścia"));

    startWith(folder, "[LANGUAGE]\r\ndefault=1\r\n");
    EXPECT_EQ(ResolverErrorText(EAI_NONAME), QStringLiteral("Name or service not known"));
    // In English the system's own text is used. The next line fixes its wording too, which depends
    // on the C library and its message language.
    EXPECT_EQ(SystemErrorText(ENOSPC), SystemErrorTextRaw(ENOSPC));
    EXPECT_EQ(SystemErrorText(ENOSPC), QStringLiteral("No space left on device"));
}

// Which of the three texts a count takes.
TEST(CountForms, FollowThePolishRule)
{
    // The sign is ignored and 1 alone is One. A last digit of 2 to 4 is Few, unless the last two
    // digits are 12 to 14: 22 and 102 are Few, 12 and 112 are Many. 21 is Many although it ends in
    // 1.
    const struct {
        qint64 count;
        CountForm form;
    } cases[] = {
        {0, CountForm::Many},   {1, CountForm::One},    {2, CountForm::Few},     {3, CountForm::Few},
        {4, CountForm::Few},    {5, CountForm::Many},   {11, CountForm::Many},   {12, CountForm::Many},
        {13, CountForm::Many},  {14, CountForm::Many},  {21, CountForm::Many},   {22, CountForm::Few},
        {24, CountForm::Few},   {25, CountForm::Many},  {101, CountForm::Many},  {102, CountForm::Few},
        {112, CountForm::Many}, {1004, CountForm::Few}, {-1, CountForm::One},    {-3, CountForm::Few},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountFormOf(c.count), c.form) << c.count;
}

// A table file that cannot be opened or written is named with the system's
// reason, both in the program's language.
TEST(ShippedCatalogues, TableFileFailuresInTheProgramsLanguage)
{
    ProgramFolder folder;
    const QString missing = folder.file(QStringLiteral("missing.Bin"));
    const QString saved = folder.file(QStringLiteral("QelmCom.Bin"));
    const struct {
        const char *config;
        // Both keep %1 for the path, which is filled in at the comparison because the temporary
        // folder has a new name in each run.
        QString cannotOpen, cannotWrite;
    } languages[] = {
        {nullptr, QString::fromUtf16(u"Nie można otworzyć pliku „%1”: Nie ma takiego pliku ani katalogu"),
         QString::fromUtf16(u"Nie można zapisać pliku „%1”: Plik jest za duży")},
        {"[LANGUAGE]\r\ndefault=1\r\n", QStringLiteral("Cannot open file \"%1\": No such file or directory"),
         QStringLiteral("Cannot write file \"%1\": File too large")},
    };
    for (const auto &l : languages) {
        SCOPED_TRACE(l.config ? l.config : "Polish");
        startWith(folder, l.config);
        // A new table for each language, so the failed read and write of one round cannot affect
        // the next.
        TdxMemData t;
        t.addField(QStringLiteral("QELMNAME"), FieldKind::Text, 30);
        ASSERT_TRUE(t.open());
        // The field must exist before open(), and a value can be set between append() and post().
        // The row gives the later write something to store.
        ASSERT_TRUE(t.append());
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Kasa"));
        ASSERT_TRUE(t.post());
        QString error;
        EXPECT_FALSE(t.readBinaryFile(missing, &error));
        EXPECT_EQ(str(error), str(l.cannotOpen.arg(missing)));
        bool written = true;
        {
            // While this lives a growing file fails with the system's "File too large". The result
            // is checked after the scope, when normal writing works again.
            NoFileGrowth full;
            written = t.writeBinaryFile(saved, &error);
        }
        EXPECT_FALSE(written);
        // The same error variable served the failed read, so this also shows that the write put
        // its own message there.
        EXPECT_EQ(str(error), str(l.cannotWrite.arg(saved)));
    }
}
