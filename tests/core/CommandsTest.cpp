/*
 * Pins down the command vocabulary: ordinals, table positions and frame fields, packet sizes,
 * display names and line speed codes. Most tests run a table of cases through a lookup and print
 * the failing case. Packet sizes and display names also depend on the globals MachineType and
 * CurrentModelName, which two fixtures save and restore. The name tests first write a program
 * folder with a text catalogue and, if wanted, a Language.ini, then activate it before asking for
 * names.
 */
#include "core/Commands.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// ---- Command vocabulary and table ----

TEST(CmdType, OrdinalsOutsideTheEnumBecomeNull)
{
    EXPECT_EQ(IntToCmdType(0), ctNull);
    EXPECT_EQ(IntToCmdType(193), ctDeletePLU);
    // 201 is the last ordinal; anything outside 0 to 201 turns into ctNull.
    EXPECT_EQ(IntToCmdType(201), ctUpCurrencyMsg);
    EXPECT_EQ(IntToCmdType(202), ctNull);
    EXPECT_EQ(IntToCmdType(255), ctNull);
    EXPECT_EQ(IntToCmdType(-1), ctNull);
    EXPECT_STREQ(CmdTypeName(ctDnEPLU), "ctDnEPLU");
    EXPECT_STREQ(CmdTypeName(ctUpCurrencyMsg), "ctUpCurrencyMsg");
    // An ordinal outside the enum gives an empty string, not a null pointer, so the result can be
    // streamed into messages.
    EXPECT_STREQ(CmdTypeName(static_cast<TCmdType>(202)), "");
}

TEST(CommandTable, FindCommandIndex)
{
    struct Case {
        TCmdType cmd;
        int index;
    };
    // The index is a place in the table, not the ordinal: ctDeletePLU has ordinal 193 but index
    // 86. Commands without an entry give -1, which a caller must rule out before it indexes
    // CommandTable.
    const Case cases[] = {{ctDnPSetting, 0},     {ctUpCurrencyMsg, 94}, {ctNull, -1},
                          {ctDnFont, -1},        {ctSetBaud, 20},       {ctDnIdentificationCode, 81},
                          {ctUpPluRealData, 55}, {ctDeletePLU, 86},     {ctDnPrg8K, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(FindCommandIndex(c.cmd), c.index) << CmdTypeName(c.cmd);
}

TEST(CommandTable, TemplateEntries)
{
    struct Case {
        int index;
        TCmdType cmd;
        int cmdClass, subCmd, paramHigh;
    };
    const Case cases[] = {
        {0, ctDnPSetting, 0x90, 0, 0},
        {9, ctDnFtpPluKey, 0x90, 79, 0},
        {19, ctUpEcrId, 0x91, 4, 0},
        {20, ctSetBaud, 0x80, 0, 1},
        {21, ctOffLine, 0x80, 1, 0},
        {46, ctUpRAM, 0x81, 0, 0},
        {47, ctUpROM, 0x82, 0, 0},
        {48, ctUpEPROM, 0x83, 0, 0},
        {49, ctUpNANDFLASH, 0x84, 0, 0},
        {73, ctUpPluChangeReport, 0x80, 47, 0},
        {81, ctDnIdentificationCode, 0x80, 46, 0},
        {86, ctDeletePLU, 0x90, 48, 0},
        {87, ctBackUpPath, 0x85, 0, 0},
        {88, ctBackUpFile, 0x86, 0, 0},
        {94, ctUpCurrencyMsg, 0x80, 64, 0},
    };
    for (const Case &c : cases) {
        const TCmdTableEntry &e = CommandTable[c.index];
        EXPECT_EQ(e.Cmd, c.cmd) << c.index;
        EXPECT_EQ(e.CmdClass, c.cmdClass) << c.index;
        EXPECT_EQ(e.SubCmd, c.subCmd) << c.index;
        EXPECT_EQ(e.ParamHigh, c.paramHigh) << c.index;
    }
}

TEST(CommandTable, EveryEntryIsItsCommandsOnlyEntry)
{
    QSet<int> seen;
    for (int i = 0; i < CommandTableSize; ++i) {
        const TCmdTableEntry &e = CommandTable[i];
        // A duplicate would hide behind the first match of a search by command, so uniqueness is
        // checked along with the way back from command to index.
        EXPECT_FALSE(seen.contains(e.Cmd)) << "duplicate " << CmdTypeName(e.Cmd);
        seen.insert(e.Cmd);
        EXPECT_EQ(FindCommandIndex(e.Cmd), i) << CmdTypeName(e.Cmd);
        EXPECT_EQ(e.IdByte1, 0) << i;
        EXPECT_EQ(e.IdByte2, 0) << i;
        EXPECT_EQ(e.IdByte3, 0) << i;
        EXPECT_EQ(e.IdByte4, 1) << i;
        EXPECT_EQ(e.ParamLow, 0) << i;
        EXPECT_EQ(e.SeqNo, 0) << i;
        // Entry 20 is ctSetBaud, the only one with a high parameter byte other than 0.
        EXPECT_EQ(e.ParamHigh, i == 20 ? 1 : 0) << i;
    }
    EXPECT_NE(CommandTable[0].Cmd, ctNull);
}

// ---- Packet data size ----

class PacketSize : public ::testing::Test {
protected:
    // PacketDataSize() goes by the global MachineType, so the value found here is put back after
    // the test.
    void SetUp() override { m_saved = MachineType; }
    void TearDown() override { MachineType = m_saved; }

private:
    int m_saved = 0;
};

TEST_F(PacketSize, DependsOnCommandAndMachineType)
{
    // No size in the table is 77, so a result of 77 can only be the default passed in.
    constexpr int Default = 77;
    const int machineTypes[] = {0, 2, 5, 9};
    struct Case {
        TCmdType cmd;
        // Matched by position: sizes[m] belongs to machineTypes[m], so both arrays must grow
        // together.
        int sizes[4]; // for the machine types above
    };
    const Case cases[] = {
        {ctDnEPLU, {240, 180, 256, Default}},        {ctDnUPLU, {240, 180, 256, Default}},
        {ctUpPluRealData, {252, 188, 252, Default}}, {ctDnErPLU, {252, 252, 252, 252}},
        {ctDnPluDescription, {240, 240, 240, 240}},  {ctDeletePLU, {2, 2, 2, 2}},
        {ctDnCurrencyMsg, {288, 288, 288, 288}},     {ctUpPSetting, {256, 256, 256, 256}},
    };
    for (const Case &c : cases) {
        for (int m = 0; m < 4; ++m) {
            MachineType = machineTypes[m];
            EXPECT_EQ(PacketDataSize(c.cmd, Default), c.sizes[m])
                << CmdTypeName(c.cmd) << " machine type " << machineTypes[m];
        }
    }
    // Types without a rule of their own, such as -1 and 9, fall back to the default, while 7 gets
    // the same 256 as 5.
    MachineType = -1;
    EXPECT_EQ(PacketDataSize(ctDnUPLU, Default), Default);
    MachineType = 7;
    EXPECT_EQ(PacketDataSize(ctDnUPLU, Default), 256);
}

// ---- Display names ----

class KindNames : public ::testing::Test {
protected:
    void SetUp() override { m_savedModel = CurrentModelName; }
    void TearDown() override { CurrentModelName = m_savedModel; }

    // An English program folder with the given catalogue and, unless null,
    // the given Language.ini.
    void makeFolder(const QByteArray &catalogue, const char *languageIni)
    {
        m_folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        m_folder.writeFile(QStringLiteral("english/QelmLang.txt"), catalogue);
        // With null the file stays absent, which is a different case from a Language.ini without
        // entries.
        if (languageIni)
            m_folder.writeFile(QStringLiteral("english/Language.ini"), languageIni);
        // Comes after the files are written, so that nothing is looked up in a half-filled folder.
        m_folder.activate();
    }

    ProgramFolder m_folder{false};

private:
    QString m_savedModel;
};

TEST_F(KindNames, NumberedKeyedFixedAndUnnamed)
{
    makeFolder("13452=Download PLU\n13462=Status of %s\n13149=Time\n",
               "[Language]\r\nL34=Erase all\r\nL770=EFT out\r\n");
    CurrentModelName = QStringLiteral("XR-5");

    struct Case {
        TCmdType cmd;
        const char *name;
    };
    // The names come from three sources: the catalogue by number, Language.ini by key, and
    // built-in texts. The last four rows are in neither file, so they show built-in texts. Two
    // commands may share one number, as both time rows do, and %s takes the current model name.
    const Case cases[] = {
        {ctDnUPLU, "Download PLU"},
        {ctDnFirstTime, "Time"},
        {ctDnScendTime, "Time"},
        {ctUpEcrStatus, "Status of XR-5"},
        {ctDnTax, ""}, // numbered, not in the catalogue
        {ctDnEPLU, "Erase all"},
        {ctDnEFTPara, "EFT out"}, // key "L770 " finds "L770"
        {ctUpEFTPara, "Upload EFT PARA"},
        {ctDnIdentificationCode, "Download Identification Code"},
        {ctBackUpPath, "SD BACK-UP"},
        {ctUpIMEI, "UPLOAD ICCI &IMEI"},
    };
    for (const Case &c : cases) {
        // The starting text tells two outcomes apart: ctDnTax has a number without a text and
        // empties it, while the commands in the second loop have no name at all and leave it
        // alone.
        QString text = QStringLiteral("before");
        TaskKindName(c.cmd, text);
        EXPECT_EQ(text, QString::fromLatin1(c.name)) << CmdTypeName(c.cmd);
    }
    for (TCmdType cmd : {ctNull, ctDnPrg8K, ctOffLine, ctUpPluRealData, ctBackUpFile, ctDnEcrPrgOk}) {
        QString text = QStringLiteral("before");
        TaskKindName(cmd, text);
        EXPECT_EQ(text, QStringLiteral("before")) << CmdTypeName(cmd);
        EXPECT_EQ(TaskKindName(cmd), QString()) << CmdTypeName(cmd);
    }
}

TEST_F(KindNames, StatusFormatThatDoesNotMatchTheModelName)
{
    makeFolder("13462=%s %d of %s\n", "[Language]\r\n");
    CurrentModelName = QStringLiteral("XR-5");
    // Only one argument is supplied. The first %s takes XR-5, the %d and the second %s yield
    // nothing, and the blanks around them stay, hence the two spaces.
    EXPECT_EQ(TaskKindName(ctUpEcrStatus), QStringLiteral("XR-5  of "));
}

TEST_F(KindNames, KeyedNamesAreEmptyWithoutLanguageIni)
{
    // Without Language.ini a keyed name becomes empty and replaces the old text, while numbered
    // names still come from the catalogue.
    makeFolder("13452=Download PLU\n", nullptr);
    QString text = QStringLiteral("before");
    TaskKindName(ctDnEFTPara, text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(TaskKindName(ctDnHotkey), QString());
    EXPECT_EQ(TaskKindName(ctDnUPLU), QStringLiteral("Download PLU"));
}

// The exported lists name every text the display names use: with all of
// them present, exactly the unnamed commands have no name.
TEST_F(KindNames, ListedTextsCoverEveryNamedCommand)
{
    // Each text carries its source in its first letter, T for the catalogue and K for
    // Language.ini, so a name shows where it was found.
    QByteArray catalogue;
    for (int id : CommandNumberedTextIds())
        catalogue += QByteArray::number(id) + "=T" + QByteArray::number(id) + "\n";
    QByteArray ini = "[Language]\r\n";
    // Keys may end in a blank, as "L770 " does; it is trimmed because the file has the key without
    // it.
    for (const auto &[key, def] : CommandKeyedTexts())
        ini += key.trimmed().toLatin1() + "=K" + key.trimmed().toLatin1() + "\r\n";
    makeFolder(catalogue, ini.constData());

    const QSet<int> unnamed = {ctNull,           ctDnUpFdTaskOk,         ctDnPrg8K,
                               ctOffLine,        ctDnLimitSaleTmpTable,  ctDnLimitSaleCfm,
                               ctDnMemCardInfo,  ctDnClearClerkLoginRec, ctUpRFIDRtnCfm,
                               ctDnRFIDRtnCfm,   ctDnMemCumExCfm,        ctDnEcrPrgOk,
                               ctUpLaybyTradeOK, ctUpBillwiseOK,         ctUpPluRealData,
                               ctBackUpFile};
    int keyed = 0;
    for (int i = 0; i < CmdTypeCount; ++i) {
        const QString name = TaskKindName(IntToCmdType(i));
        // Works both ways: a named command whose text is not in the exported lists fails, and so
        // does an unnamed one that gains a name.
        EXPECT_EQ(name.isEmpty(), unnamed.contains(i)) << CmdTypeName(IntToCmdType(i));
        // Adds 1 for each name taken from Language.ini. The total must equal the number of listed
        // keys, so a listed key that no command uses shows up as a shortfall.
        keyed += name.startsWith(QLatin1Char('K'));
    }
    EXPECT_EQ(keyed, CommandKeyedTexts().size());
    EXPECT_TRUE(CommandKeyedTexts().contains(qMakePair(QStringLiteral("L770 "), QStringLiteral("Download EFT PARA"))));

    const int commTypeIds[] = {13314, 13315, 13316, 13317};
    for (int t = 0; t < 4; ++t) {
        QString text = QStringLiteral("before");
        CommTypeName(t, text);
        EXPECT_EQ(text, QStringLiteral("T%1").arg(commTypeIds[t]));
    }
    // Types outside 0 to 3 leave the caller's text as it was.
    for (int t : {-1, 4}) {
        QString text = QStringLiteral("before");
        CommTypeName(t, text);
        EXPECT_EQ(text, QStringLiteral("before"));
    }
}

// ---- Line speeds ----

TEST(BaudRate, CodesAndValues)
{
    struct Case {
        int baud, code;
    };
    // A speed without a code of its own, 0 and negative values included, gets the code for 9600.
    const Case cases[] = {{1200, tbr1200},   {2400, tbr2400},   {4800, tbr4800},   {9600, tbr9600},
                          {19200, tbr19200}, {38400, tbr38400}, {57600, tbr57600}, {115200, tbr115200},
                          {14400, tbr9600},  {0, tbr9600},      {-1, tbr9600}};
    for (const Case &c : cases)
        EXPECT_EQ(BaudRateCode(c.baud), c.code) << c.baud;
    // Relies on the codes from tbr1200 to tbr115200 being consecutive, and checks that each one
    // survives the way to its speed and back.
    for (int r = tbr1200; r <= tbr115200; ++r)
        EXPECT_EQ(BaudRateCode(BaudRateValue(TBaudRate(r))), r);
}

} // namespace
