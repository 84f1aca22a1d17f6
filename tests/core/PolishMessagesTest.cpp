#include "core/DataModule.h"
#include "core/Language.h"
#include "core/Messages.h"
#include "core/Users.h"
#include "tests/support/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

// The program's own refusals speak the chosen language, whole: no English
// sentence inside a Polish message.
TEST(PolishMessages, RefusalsComeFromTheCatalogue)
{
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    ASSERT_TRUE(LanguageLibraryLoaded());
    ASSERT_TRUE(CreateDataModule());
    QStringList shown;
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
        EXPECT_FALSE(plu.fieldByName(QStringLiteral("Bcode")).setText(QString::fromLatin1(b.typed)));
        EXPECT_EQ(plu.lastError().toStdString(), b.expected.toStdString());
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
}

} // namespace
