/*
 * Checks the exact Polish wording of messages from several parts of the program: field errors, the
 * first-password refusal, the type misfit, text file errors and the warning about a cut-short
 * table file. Each test that needs the data module writes the language setting into a fresh
 * program folder, activates it and only then creates the module, which it frees at the end. The
 * message handler and the password prompt are global hooks and are reset after use.
 */
#include "comm/EcrStatus.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/Messages.h"
#include "core/Users.h"
#include "core/WorkFiles.h"
#include "core/table/SystemText.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The program's own refusals speak the chosen language, whole: no English
// sentence inside a Polish message.
TEST(PolishMessages, RefusalsComeFromTheCatalogue)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    // Stops early when the catalogue is missing, as each text comparison below would then fail for
    // that one reason.
    ASSERT_TRUE(LanguageLibraryLoaded());
    ASSERT_TRUE(CreateDataModule());
    QStringList shown;
    // The handler holds a reference to the local list, so it has to be removed before this test
    // returns.
    SetCoreMessageHandler([&shown](MsgIcon, const QString &, const QString &text) { shown << text; });
    TdxMemData &plu = DM->dxMDPLU;
    ASSERT_TRUE(plu.open());
    ASSERT_TRUE(plu.append());
    ASSERT_TRUE(plu.fieldByName(QStringLiteral("PluNo")).setValue(1));
    const struct {
        const char *typed;
        QString expected;
    } barcodes[] = {
        {"123456789012345", QStringLiteral("Kod kreskowy 123456789012345 jest dłuższy niż 13 cyfr.")},
        {"12a", QStringLiteral("'12a' nie jest poprawnym kodem kreskowym: wpisz same cyfry (liczbę całkowitą).")},
    };
    for (const auto &b : barcodes) {
        // A refused text is reported twice: it stays in lastError() and goes to the message
        // handler. Both must carry the same sentence. The first case has 15 digits against a limit
        // of 13, the second a letter.
        EXPECT_FALSE(plu.fieldByName(QStringLiteral("Bcode")).setText(QString::fromLatin1(b.typed)));
        EXPECT_EQ(plu.lastError().toStdString(), b.expected.toStdString());
        // value() gives an empty string when nothing was shown, so the check fails cleanly where
        // an index of -1 would be out of range.
        EXPECT_EQ(shown.value(shown.size() - 1).toStdString(), b.expected.toStdString());
    }
    SetCoreMessageHandler(nullptr);
    plu.cancel();
    FreeDataModule();

    // Escape on the first-password dialog.
    SetInitialPasswordPrompt([](QString *, QString *) { return false; });
    QString master, guest, error;
    EXPECT_FALSE(InitialPasswords(&master, &guest, &error));
    EXPECT_EQ(error.toStdString(), "Nie wybrano pierwszych haseł kont użytkowników.");
    SetInitialPasswordPrompt(nullptr);

    // A register of another model than the program is set for.
    EXPECT_EQ(MachineTypeMisfitText(4, 0, 5).toStdString(),
              "Niezgodny typ kasy: kasa jest typu 0 (Tavix Vyx), a program jest ustawiony na typ 5 (TAVIX VYX ON_2). "
              "Typ programu wybiera się przy logowaniu lub w menu Ustawienia > Kasa.");
}

// A value a text file cannot give a field is told in the program's
// language, with the line and the field it is in.
TEST(PolishMessages, ValueErrorsOfATextFile)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    ASSERT_TRUE(CreateDataModule());
    const QString file = folder.file(QStringLiteral("plu.txt"));
    writeAll(file, "PluNo\r\n1\r\n2\r\nXX\r\n");
    QString error;
    EXPECT_FALSE(DM->dxMDPLU.readTextFile(file, &error));
    EXPECT_EQ(error.toStdString(),
              (file + QString::fromUtf8(": wiersz 4, pole PluNo: 'XX' nie jest poprawną liczbą całkowitą")).toStdString());
    EXPECT_FALSE(DM->dxMDPLU.readTextFile(folder.file(QStringLiteral("none.txt")), &error));
    EXPECT_EQ(error.toStdString(),
              QString::fromUtf8("Nie można otworzyć pliku \"%1\": %2")
                  .arg(folder.file(QStringLiteral("none.txt")), SystemErrorText(ENOENT))
                  .toStdString());
    // The check above builds its expected text with SystemErrorText itself and would accept any
    // wording, so the Polish wording is pinned down here.
    EXPECT_EQ(SystemErrorText(ENOENT), QString::fromUtf8("Nie ma takiego pliku ani katalogu"));
    FreeDataModule();
}

// The count of complete records in a cut-short file agrees with its noun in
// Polish: 1 rekord; 2-4, 22-24... rekordy (but 12-14 rekordów); else rekordów.
TEST(PolishMessages, CutShortRecordCountsAgreeWithTheirNoun)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    ASSERT_TRUE(CreateDataModule());
    const struct {
        int records;
        const char *phrase;
    } cases[] = {
        {0, "0 pełnych rekordów."}, {1, "1 pełny rekord."},      {2, "2 pełne rekordy."},
        {4, "4 pełne rekordy."},    {5, "5 pełnych rekordów."},  {12, "12 pełnych rekordów."},
        {14, "14 pełnych rekordów."}, {22, "22 pełne rekordy."}, {111, "111 pełnych rekordów."},
    };
    TdxMemData &plu = DM->dxMDPLU;
    const QString file = folder.file(QStringLiteral("plu.bin"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.records);
        plu.close();
        ASSERT_TRUE(plu.open());
        // Writes one row more than the case needs, because the last one is spoilt below. For 4
        // records, five rows are written, the fifth is cut and four can be read; for 0 the only
        // row is lost.
        for (int i = 0; i <= c.records; ++i) {
            ASSERT_TRUE(plu.append());
            ASSERT_TRUE(plu.fieldByName(QStringLiteral("PluNo")).setValue(i + 1));
            ASSERT_TRUE(plu.post()) << plu.lastError().toStdString();
        }
        QString error, warning;
        ASSERT_TRUE(plu.writeBinaryFile(file, &error)) << error.toStdString();
        writeAll(file, readAll(file).chopped(3)); // inside the last record
        // Removes the copy kept by the case before, so that each round can use the same name,
        // which the expected warning contains.
        QFile::remove(file + QStringLiteral(".damaged"));
        // A cut-short file is still a success: the complete records are loaded, error is not used,
        // and the loss is told through warning.
        ASSERT_TRUE(ReadTableFile(plu, file, &error, &warning)) << error.toStdString();
        EXPECT_EQ(plu.storedRecordCount(), c.records);
        const QString shown = QDir::toNativeSeparators(file);
        EXPECT_EQ(warning.toStdString(),
                  QString::fromUtf8("Plik %1 jest ucięty: odczytano z niego %2 Kopię uszkodzonego pliku zachowano jako "
                                    "%3; zapis zapisze tylko odczytan%4.")
                      .arg(shown, QString::fromUtf8(c.phrase), QDir::toNativeSeparators(file + QStringLiteral(".damaged")),
                           QString::fromUtf8(c.records == 1 ? "y rekord" : "e rekordy"))
                      .toStdString());
    }
    FreeDataModule();
}

} // namespace
