// The blocks of the currency, EFT and fiscal-parameter editors, byte by byte,
// and their read-back into config.ini.

#include "comm/CommSetup.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/table/Cp1250.h"
#include "core/table/SystemText.h"
#include "editors/BlockFile.h"
#include "editors/CurrencyBlock.h"
#include "editors/EftParaBlock.h"
#include "editors/FiscalPara.h"
#include "editors/ServicePassword.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Blanks between the hex pairs are for reading only and are removed before the decoding.
QByteArray bytes(const char *hexText)
{
    return QByteArray::fromHex(QByteArray(hexText).replace(' ', ""));
}

// An INI file holding the given text.
class IniText {
public:
    // The file lives in a temporary folder that is deleted together with this object, so path is
    // good only as long as the IniText exists.
    explicit IniText(const QByteArray &text)
    {
        path = dir.filePath(QStringLiteral("config.ini"));
        writeAll(path, text);
    }
    QTemporaryDir dir;
    QString path;
};

struct BlockCase {
    const char *name;
    const char *ini;
    // Where the expected bytes start in the block; only as many bytes as are expected get
    // compared.
    int offset;
    const char *expected; // hex; the whole block when empty ("") means all zero
};

// ---------------------------------------------------------------- currency

TEST(CurrencyBlock, FieldsAreWrittenByteExact)
{
    // Five currencies take 15 bytes each: a rate of four bytes, a flag byte and a code of ten. The
    // rate is stored times 10000, so 4.3215 is 43215, or A8CF hex, and goes out as CF A8 00 00. In
    // the flag byte 80 goes with a rate and 40 with the rest, together C0. The conversion follows
    // at 75, the reference change at 94, its date at 110. Payments start at 116 with 17 bytes
    // each: a name of 15, the form and the currency. After ten of them the PLAT bytes stand at
    // 286.
    const BlockCase cases[] = {
        {"rate, rest and code", "[Currency Definition]\r\nCurrency1=EUR\r\nCurrency Rate1=4.3215\r\nCurrency Rest1=1\r\n",
         0, "CF A8 00 00 C0 45 55 52 00 00 00 00 00 00 00"},
        {"rate typed with a comma", "[Currency Definition]\r\nCurrency Rate2=4,3215\r\n", 15, "CF A8 00 00 80"},
        {"rate 0 with rest keeps only the rest bit", "[Currency Definition]\r\nCurrency Rate3=0\r\nCurrency Rest3=1\r\n",
         30, "00 00 00 00 40"},
        {"a rate that is no number is no rate", "[Currency Definition]\r\nCurrency Rate4=abc\r\n", 45, "00 00 00 00 00"},
        {"ten-letter code fills its field without NUL", "[Currency Definition]\r\nCurrency5=ABCDEFGHIJKL\r\n", 65,
         "41 42 43 44 45 46 47 48 49 4A"},
        {"conversion", "[Information conversion]\r\nCurrency Name=PLN\r\nCurrency Rate=1\r\nPrint Exchange=yes\r\n", 75,
         "10 27 00 00 7F 50 4C 4E 00 00 00 00 00 00 00 01 00 00 00"},
        {"date of change", "[CHANGING STANDARD CURRENCY]\r\nDateTime=202612311530\r\n", 110, "26 12 31 A5 15 30"},
        {"reference change", "[CHANGING STANDARD CURRENCY]\r\nChange of REF Curname=EUR\r\nChange of REF Rate=0.5\r\n"
                             "Change PLU Price=YES\r\n",
         94, "88 13 00 00 7F 45 55 52 00 00 00 00 00 00 00 01 00 00 00 00 00 00"},
        {"payment", "[PAYMENTS]\r\nName of PayMent1=CARD\r\nForm of PayMent1=1\r\nCurrency PayMent1=2\r\n", 116,
         "43 41 52 44 00 00 00 00 00 00 00 00 00 00 00 01 02"},
        {"form 10 deletes the payment", "[PAYMENTS]\r\nName of PayMent2=CARD\r\nForm of PayMent2=10\r\n"
                                        "Currency PayMent2=2\r\n",
         133, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"no form chosen counts as form 10", "[PAYMENTS]\r\nName of PayMent3=CARD\r\nForm of PayMent3=-1\r\n", 150,
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"no currency chosen counts as currency 0", "[PAYMENTS]\r\nName of PayMent4=X\r\nForm of PayMent4=0\r\n"
                                                   "Currency PayMent4=-1\r\n",
         167, "58 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"no PLAT chosen counts as PLAT 0", "[PAYMENTS]\r\nPLAT.1=-1\r\nPLAT.2=9\r\n", 286, "00 09"},
        {"defaults only", "", 0, ""},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, so every key it doesn't give falls back to its
        // default.
        IniText ini(c.ini);
        QByteArray block;
        QString error;
        ASSERT_TRUE(BuildCurrencyBlock(IniFile(ini.path), &block, &error)) << str(error);
        ASSERT_EQ(block.size(), CurrencyBlockSize);
        // An empty expectation stands for the whole block in zeros, which is what an empty
        // configuration must give.
        const QByteArray want = *c.expected ? bytes(c.expected) : QByteArray(CurrencyBlockSize, '\0');
        // For the ten-letter code the offset is 65: four currencies of 15 bytes, then rate and
        // flag of the fifth. All ten bytes are letters, with K and L cut off.
        EXPECT_EQ(hex(block.mid(c.offset, want.size())), hex(want));
    }
}

TEST(CurrencyBlock, ARateTheRegisterCannotHoldStopsTheBuildNamingIt)
{
    // "nan" is refused, whereas a text such as "abc" above simply counts as no rate. 10000 times
    // 10000 would still fit into four bytes, so it is the size of the rate that is refused and not
    // an overflow.
    for (const char *rate : {"10000", "-1", "nan"}) {
        IniText ini(QByteArray("[Information conversion]\r\nCurrency Rate=") + rate + "\r\n");
        QByteArray block;
        QString error;
        EXPECT_FALSE(BuildCurrencyBlock(IniFile(ini.path), &block, &error)) << rate;
        // A failed build hands out no half-filled block that could be sent by mistake.
        EXPECT_TRUE(block.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String("Currency Rate"))) << str(error);
    }
}

TEST(CurrencyBlock, ReadBackThenBuiltAgainGivesTheSameBlock)
{
    // Two of the five currencies and two of the ten payments are filled, so the read-back has to
    // deal with empty entries as well.
    IniText source("[Currency Definition]\r\nCurrency1=EUR\r\nCurrency Rate1=4.3215\r\nCurrency Rest1=1\r\n"
                   "Currency2=USD\r\nCurrency Rate2=3.9\r\n"
                   "[Information conversion]\r\nCurrency Name=PLN\r\nCurrency Rate=1\r\nPrint Exchange=YES\r\n"
                   "[CHANGING STANDARD CURRENCY]\r\nChange of REF Curname=EUR\r\nChange of REF Rate=4.3\r\n"
                   "DateTime=202612311530\r\nChange PLU Price=YES\r\n"
                   "[PAYMENTS]\r\nName of PayMent1=GOTOWKA\r\nForm of PayMent1=0\r\nCurrency PayMent1=0\r\n"
                   "Name of PayMent2=EURO\r\nForm of PayMent2=2\r\nCurrency PayMent2=1\r\nPLAT.1=1\r\nPLAT.2=0\r\n");
    QByteArray sent;
    QString error;
    ASSERT_TRUE(BuildCurrencyBlock(IniFile(source.path), &sent, &error));

    // A third payment that the block does not have, to see that reading back overwrites old
    // entries and doesn't just add new ones.
    IniText target("[PAYMENTS]\r\nName of PayMent3=OLD\r\nForm of PayMent3=4\r\n");
    {
        // flush puts the values on disk; the scope then ends this IniFile before the next one
        // reads the same path.
        IniFile ini(target.path);
        ImportUploadedCurrency(sent, ini);
        ASSERT_TRUE(ini.flush());
    }
    IniFile back(target.path);
    EXPECT_EQ(str(back.readString(CurrencyIni::Change, QStringLiteral("DateTime"))), "202612311530");
    // The rate comes back as text with four decimals, the number 43215 divided by 10000.
    EXPECT_EQ(str(back.readString(CurrencyIni::Definition, QStringLiteral("Currency Rate1"))), "4.3215");
    // The register's empty third payment deletes the old one.
    EXPECT_EQ(back.readInteger(CurrencyIni::Payments, QStringLiteral("Form of PayMent3"), -5), PaymentFormDelete);
    // -5 is a default that no import writes, so a missing key would show up here.
    EXPECT_EQ(back.readInteger(CurrencyIni::Payments, QStringLiteral("Currency PayMent3"), -5), 0);
    QByteArray again;
    ASSERT_TRUE(BuildCurrencyBlock(back, &again, &error));
    // Texts may come back in another form, 3.9 as 3.9000 for one, so the bytes of the two blocks
    // are compared and not the INI files.
    EXPECT_EQ(hex(again), hex(sent));
}

TEST(CurrencyBlock, AShortBlockReadsAsZerosAndKeepsTheDateWithoutItsMarker)
{
    IniText target("[CHANGING STANDARD CURRENCY]\r\nDateTime=202501020304\r\n");
    IniFile ini(target.path);
    // Nine bytes of a block: a rate, its flags and the start of a code. All that follows is taken
    // as zero.
    ImportUploadedCurrency(bytes("CF A8 00 00 C0 45 55 52 00"), ini);
    // The date is taken over only with its A5 marker. Here the marker is missing, so the date
    // already in the file stays.
    EXPECT_EQ(str(ini.readString(CurrencyIni::Change, QStringLiteral("DateTime"))), "202501020304");
    EXPECT_EQ(str(ini.readString(CurrencyIni::Definition, QStringLiteral("Currency1"))), "EUR");
    // A zero rate is written out as 0.0000, and the key is not left away.
    EXPECT_EQ(str(ini.readString(CurrencyIni::Definition, QStringLiteral("Currency Rate2"))), "0.0000");
    // An empty payment is stored with the form that deletes it, down to the tenth and last.
    EXPECT_EQ(ini.readInteger(CurrencyIni::Payments, QStringLiteral("Form of PayMent10"), -5), PaymentFormDelete);
}

// ---------------------------------------------------------------- EFT

TEST(EftParaBlock, AnEmptySectionGivesTheDefaultBlock)
{
    // The section is there but has no keys, so each value in the block is the builder's own
    // default.
    IniText ini("[EFTPara]\r\n");
    QByteArray block;
    QString error;
    ASSERT_TRUE(BuildEFTParaBlock(IniFile(ini.path), &block, &error)) << str(error);
    // Starts with zeros, so the bytes not replaced below, 25 and 26 for example, are checked to be
    // zero. Each replacement is as long as what it replaces, which keeps the other offsets in
    // place. Numbers go low byte first: port 5020 is 139C hex and becomes 9C 13.
    QByteArray want(EftParaBlockSize, '\0');
    want.replace(3, 4, bytes("C0 A8 01 64"));             // the form's own default address
    want.replace(7, 2, bytes("9C 13"));                   // port 5020
    want.replace(9, 4, bytes("70 17 00 00"));             // connection 6000
    want.replace(13, 4, bytes("E8 03 00 00"));            // answer 1000
    want.replace(17, 2, bytes("04 00"));                  // com_num 4
    want.replace(19, 4, bytes("00 C2 01 00"));            // 115200
    want.replace(23, 2, bytes("08 01"));                  // 8 data bits, 1 stop bit
    // Four numbers of four bytes each: 3000, 60000, 1000 and 500.
    want.replace(27, 16, bytes("B8 0B 00 00 60 EA 00 00 E8 03 00 00 F4 01 00 00"));
    EXPECT_EQ(hex(block), hex(want));
}

TEST(EftParaBlock, AnIpReadBackIsStoredWithThreeDigitPartsAndSentAsDecimal)
{
    QByteArray uploaded(EftParaBlockSize, '\0');
    uploaded.replace(3, 4, bytes("0A 00 00 05"));
    uploaded.replace(19, 4, bytes("00 96 00 00")); // 38400
    // Byte 23 holds the data bits and 24 the stop bits, both different from the defaults 8 and 1,
    // so a default can't pass for a value read back.
    uploaded[23] = 7;
    uploaded[24] = 2;
    uploaded[88] = 45;
    uploaded[92] = 2; // any non-zero divides the printouts
    IniText target("");
    IniFile ini(target.path);
    ImportUploadedEFTPara(uploaded, ini);
    // Each part is filled up to three digits: the byte 0A is stored as 010. The build below has to
    // read that as ten again.
    EXPECT_EQ(str(ini.readString(EftSection, QStringLiteral("IP Address"))), "010.000.000.005");
    // The file keeps the position in a list of choices, not the value: 38400 becomes 2, and 7 data
    // bits become 3. The build turns them back into the values.
    EXPECT_EQ(ini.readInteger(EftSection, QStringLiteral("Speed"), -5), 2);
    EXPECT_EQ(ini.readInteger(EftSection, QStringLiteral("Data Bits"), -5), 3);
    QByteArray block;
    QString error;
    // Built from the same IniFile without a flush, so the values just imported are taken from
    // memory.
    ASSERT_TRUE(BuildEFTParaBlock(ini, &block, &error)) << str(error);
    EXPECT_EQ(hex(block.mid(3, 4)), "0A 00 00 05");
    EXPECT_EQ(hex(block.mid(19, 6)), "00 96 00 00 07 02");
    EXPECT_EQ(quint8(block[88]), 45);
    // The 2 that came in goes out as 1: only yes or no survives the read-back.
    EXPECT_EQ(quint8(block[92]), 1);
    EXPECT_EQ(quint8(block[17]), 4); // com_num is not read back; the register's is 4
}

TEST(EftParaBlock, ANumberOutsideItsFieldStopsTheBuildNamingTheField)
{
    struct Case {
        const char *line;
        const char *field; // empty: the build goes through
    };
    // The limits are tried from both sides where there are two: port 65535 passes and 65536 does
    // not; a period of 30 and of 99 passes, 25 and 100 do not. 2147483648 is one more than a
    // signed 32-bit number can hold. A value that is refused must not be cut down to fit its
    // field.
    const Case cases[] = {
        {"IP Address=10.0.0.300", "IP Address"},
        {"IP Address=10.0.x.5", "IP Address"},
        {"IP Address=10.0.5", ""}, // not four parts: four zero bytes
        {"Port=65536", "Port"},
        {"Port=65535", ""},
        {"T1 TO CONNECT EFT=70000", "T1 TO CONNECT EFT"},
        {"EftPeriod=25", "EftPeriod"},
        {"EftPeriod=30", ""},
        {"EftPeriod=99", ""},
        {"EftPeriod=100", "EftPeriod"},
        {"Read TimeOut=-1", "Read TimeOut"},
        {"Answer TimeOut=12a", "Answer TimeOut"},
        {"Connection Timeout=2147483648", "Connection Timeout"},
        {"Speed=-1", "Speed"},
        {"Parity=5", "Parity"},
        {"ENCRYPTED TRANSMISSION=2", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        IniText ini(QByteArray("[EFTPara]\r\n") + c.line + "\r\n");
        QByteArray block;
        QString error;
        const bool built = BuildEFTParaBlock(IniFile(ini.path), &block, &error);
        if (!*c.field) {
            // Values that pass must still give a block of full size.
            EXPECT_TRUE(built) << str(error);
            EXPECT_EQ(block.size(), EftParaBlockSize);
            continue;
        }
        EXPECT_FALSE(built);
        // As with the currencies, a refused value leaves no block, and the message names the key
        // to look at.
        EXPECT_TRUE(block.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.field))) << str(error);
    }
}

TEST(EftParaBlock, PartsWithLeadingZerosAreDecimalNotOctal)
{
    qint64 v = 0;
    // Read as octal, 010 would be 8 and 009 no number at all. Addresses are stored with such
    // leading zeros, so the base has to be ten.
    ASSERT_TRUE(ParseDecimal(QStringLiteral("010"), &v));
    EXPECT_EQ(v, 10);
    ASSERT_TRUE(ParseDecimal(QStringLiteral("009"), &v));
    EXPECT_EQ(v, 9);
    // A hex prefix and an empty text are both refused and not read as 0.
    EXPECT_FALSE(ParseDecimal(QStringLiteral("0x1"), &v));
    EXPECT_FALSE(ParseDecimal(QString(), &v));
}

// ---------------------------------------------------------------- fiscal

TEST(FiscalPara, IsValidNip)
{
    // The last digit checks the nine before it, which are weighted 6, 5, 7, 2, 3, 4, 5, 6, 7. For
    // 123456321 the sum is 118, and 118 modulo 11 is 8, the tenth digit. For 123456789 the sum is
    // 230 with remainder 10, which no single digit can equal. The other cases are one digit short,
    // one too long, a letter and no text.
    const std::pair<const char *, bool> cases[] = {
        {"1234563218", true},  {"1234563217", false}, {"1234567890", false}, // remainder 10 never matches
        {"123456321", false},  {"12345632180", false}, {"123456321A", false},
        {"", false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(IsValidNip(QLatin1String(text)), valid) << text;
}

TEST(FiscalPara, ChecksComeInTheirOrderAndTheReferenceNumberLast)
{
    // The service NIP here is one that IsValidNip refuses, and the entries still pass: the check
    // digit counts only for the taxpayer's NIP.
    const FiscalParaEntries good{QStringLiteral("NIP"),  QStringLiteral("1234563218"), QStringLiteral("12"),
                                 QStringLiteral("JAN"),  QStringLiteral("1234567890"), QStringLiteral("1435"),
                                 QStringLiteral("0012"), QStringLiteral("000000034")};
    EXPECT_TRUE(CheckFiscalPara(good).isEmpty()) << str(CheckFiscalPara(good));
    struct Case {
        const char *name;
        std::function<void(FiscalParaEntries &)> change;
        const char *message;
    };
    // Two cases spoil two entries at once and expect the message of the earlier check: the NIP
    // name comes before the NIP, the service id before the service name. Both halves of the
    // reference number may be empty, but a half of the wrong length is refused.
    const Case cases[] = {
        {"NIP name before the NIP", [](FiscalParaEntries &e) { e.nipName.clear(); e.taxNip = "1"; },
         "the data of NIP Name is error."},
        {"NIP", [](FiscalParaEntries &e) { e.taxNip = "1234563217"; }, "the data of taxpayer NIP is error."},
        {"service id", [](FiscalParaEntries &e) { e.serviceId.clear(); e.serviceName.clear(); },
         "the data of ServiceID is error."},
        {"service name", [](FiscalParaEntries &e) { e.serviceName.clear(); },
         "the data of Name of ServiceMan is error."},
        {"service NIP", [](FiscalParaEntries &e) { e.serviceNip = "123"; }, "the data of SERVICE NIP is error."},
        {"office code length", [](FiscalParaEntries &e) { e.taxOfficeCode = "143"; },
         "the length of TaxOfficeCode is between 4 and 10"},
        {"office code digits", [](FiscalParaEntries &e) { e.taxOfficeCode = "14A5"; },
         "the data of TaxOfficeCode error"},
        {"reference 3 + 9", [](FiscalParaEntries &e) { e.reference1 = "012"; },
         "the REFERENCE NUMBER is 4 and 9 digits, or empty."},
        {"reference 4 + 8", [](FiscalParaEntries &e) { e.reference2 = "00000034"; },
         "the REFERENCE NUMBER is 4 and 9 digits, or empty."},
        {"reference empty", [](FiscalParaEntries &e) { e.reference1.clear(); e.reference2.clear(); }, ""},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so a spoiled entry doesn't reach the next one.
        FiscalParaEntries e = good;
        c.change(e);
        EXPECT_EQ(str(CheckFiscalPara(e)), c.message) << c.name;
    }
}

class FiscalRecord : public ::testing::Test {
protected:
    // Only the name is set; there is no key file until a password is sealed.
    void SetUp() override { keyFile = keys.filePath(QStringLiteral("ServicePassword.key")); }
    QTemporaryDir keys;
    QString keyFile;
};

TEST_F(FiscalRecord, FieldsAreWrittenByteExact)
{
    // Each value differs from its neighbours, so two fields that changed places would be noticed.
    IniText ini("[Default]\r\nType of ownership=2\r\nWAY OF USE=3\r\nREFERENCE NUMBER=0012000000034\r\n"
                "WALUTA EWIIDENCY JNA=PLN\r\nSERVICE NIP=1234567890\r\nServiceID=12\r\n"
                "Name of ServiceMan=JAN KOWALSKI\r\nEXPIRY DATE=20271231\r\nService PASSWORD=SECRET\r\n"
                "TaxOfficeCode=1435\r\nNIP Name=NIPNIPNIPNIP\r\ntaxpayer NIP=1234563218\r\n");
    QByteArray record;
    QString error;
    ASSERT_TRUE(BuildFiscalParaRecord(IniFile(ini.path), keyFile, &record, &error)) << str(error);
    ASSERT_EQ(record.size(), FiscalParaRecordSize);
    // Fills a text up with NULs to the width of its field. The text must not be longer than that,
    // which is why the NIP name below is given already cut.
    const auto text = [](const char *t, int width) {
        QByteArray b(t);
        return b + QByteArray(width - b.size(), '\0');
    };
    QByteArray want;
    want += bytes("02 03");
    // The 13 digits are split after the fourth by a slash.
    want += text("0012/000000034", 16);
    want += text("PLN", 10);
    want += text("1234567890", 11);
    // The service id 12 is filled up to four digits behind the letters APO.
    want += text("APO0012", 8);
    want += text("JAN KOWALSKI", 40);
    // The date as plain binary numbers: year 27, month 12, day 31. The currency block writes its
    // date differently, with the decimal digits as hex.
    want += bytes("1B 0C 1F");
    want += text("SECRET", 11); // an older clear value is still sent
    want += text("1435", 11);
    want += text("NIPNIPNIPNI", 11); // cut to 11
    want += text("1234563218", 22);
    EXPECT_EQ(hex(record), hex(want));
}

TEST_F(FiscalRecord, EmptyValuesAndBadNumbers)
{
    QByteArray record;
    QString error;
    // The service id is the one entry the build can't do without; the rest may be missing.
    IniText plain("[Default]\r\nServiceID=7\r\n");
    ASSERT_TRUE(BuildFiscalParaRecord(IniFile(plain.path), keyFile, &record, &error)) << str(error);
    // An empty reference number gives 16 zero bytes, without the slash on its own.
    EXPECT_EQ(hex(record.mid(2, 16)), hex(QByteArray(16, '\0')));
    EXPECT_EQ(hex(record.mid(87, 3)), "00 00 00");
    EXPECT_EQ(hex(record.mid(112, 4)), "4E 49 50 00"); // NIP Name defaults to NIP
    // No service id, one with more than four digits, and a date with letters in it.
    for (const char *line : {"ServiceID=\r\n", "ServiceID=12345\r\n", "ServiceID=7\r\nEXPIRY DATE=2027AB31\r\n"}) {
        IniText bad(QByteArray("[Default]\r\n") + line);
        // Still holds the good record from above, so it is emptied first; after that the check
        // shows that a failed build has put nothing into it.
        record.clear();
        EXPECT_FALSE(BuildFiscalParaRecord(IniFile(bad.path), keyFile, &record, &error)) << line;
        EXPECT_TRUE(record.isEmpty());
    }
}

TEST_F(FiscalRecord, ASealedPasswordIsSentInClearAndNeedsItsKey)
{
    QString error;
    // Sealing makes the key file if there is none yet; the test has not created one.
    const QString sealed = SealServicePassword(QStringLiteral("TAJNE123"), keyFile, &error);
    ASSERT_FALSE(sealed.isEmpty()) << str(error);
    EXPECT_FALSE(sealed.contains(QLatin1String("TAJNE")));
    EXPECT_TRUE(IsSealedServicePassword(sealed));
    // Neither the group nor others may read or write the key file; the masked permissions must
    // come out empty.
    EXPECT_EQ(QFile(keyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    IniText ini(QByteArray("[Default]\r\nServiceID=1\r\nService PASSWORD=") + sealed.toLatin1() + "\r\n");
    QByteArray record;
    ASSERT_TRUE(BuildFiscalParaRecord(IniFile(ini.path), keyFile, &record, &error)) << str(error);
    // The password field starts at 90 and is 11 wide: eight characters and three NULs. The length
    // is given to QByteArray, which would otherwise stop at the first NUL.
    EXPECT_EQ(record.mid(90, 11), QByteArray("TAJNE123\0\0\0", 11));

    // Another installation's key does not open it, nor does a damaged value.
    QTemporaryDir other;
    const QString otherKey = other.filePath(QStringLiteral("k"));
    // Sealing any text is enough to get a second key file, one that doesn't belong to the sealed
    // value.
    ASSERT_FALSE(SealServicePassword(QStringLiteral("X"), otherKey, &error).isEmpty());
    QString clear;
    EXPECT_FALSE(OpenServicePassword(sealed, otherKey, &clear, &error));
    EXPECT_FALSE(OpenServicePassword(sealed.left(sealed.size() - 4), keyFile, &clear, &error));
    // With the wrong key the build must fail with a reason and not send the sealed text as if it
    // were the password.
    EXPECT_FALSE(BuildFiscalParaRecord(IniFile(ini.path), otherKey, &record, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TaxOffices, SearchOverTheListBesideTheProgram)
{
    const QString fixture = QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/KodyUS.csv");
    // The list is in code page 1250 and must be converted before the split, or the Polish letters
    // in the searches would not match.
    QStringList list = fromCp1250(readAll(fixture)).split(QStringLiteral("\r\n"));
    // A line break at the end of the file leaves an empty last piece, which is no line of the
    // list.
    list.removeAll(QString());
    ASSERT_EQ(list.size(), 5);
    struct Case {
        const char *typed;
        // Positions in list; 0 is the header, so the offices start at 1.
        QList<int> lines;
    };
    // The typed text is looked for in a key made of the line without blanks and without regard to
    // case. A code may be typed in part: "14" finds two offices, "1435" one of them. An empty
    // search finds nothing, not the whole list.
    const Case cases[] = {
        {"1435", {1}},
        {"14", {1, 3}},                // the three-field line never matches
        {"wzorc", {2}},                // lower case finds upper-case keys
        {"urządskarbowyw", {1, 2, 3}}, // the blanks are gone from the key
        {"Lp", {}},                    // the header is no office
        {"1499", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        QStringList want;
        for (int i : c.lines)
            want << list[i];
        EXPECT_EQ(SearchTaxOffices(list, QString::fromUtf8(c.typed)), want) << c.typed;
    }
    // The code is the third field of a line; a line with only two fields gives an empty text.
    EXPECT_EQ(str(TaxOfficeCodeOfLine(list[2])), "0271");
    EXPECT_EQ(str(TaxOfficeCodeOfLine(QStringLiteral("1;A"))), "");
    // A list of nothing but its header has no office to find.
    EXPECT_TRUE(SearchTaxOffices({list[0]}, QStringLiteral("14")).isEmpty());
}

TEST(TaxOffices, TheListBesideTheProgramIsReadAsItIsOrMissedWithAMessage)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("KodyUS.csv"));
    QString error;
    EXPECT_FALSE(LoadTaxOfficeList(file, &error));
    // The list is shared by the whole program; after a failed load it is empty, and the message
    // names the file that was looked for.
    EXPECT_TRUE(TaxOfficeList.isEmpty());
    EXPECT_TRUE(error.contains(file)) << str(error);
    writeAll(file, readAll(QStringLiteral(QELM_SOURCE_DIR "/tests/fixtures/KodyUS.csv")));
    ASSERT_TRUE(LoadTaxOfficeList(file, &error)) << str(error);
    ASSERT_EQ(TaxOfficeList.size(), 5);
    EXPECT_EQ(str(TaxOfficeList[2]), "2;URZĄD SKARBOWY W WZORCOWIE;0271;WZORCOWO");
    EXPECT_EQ(SearchTaxOffices(TaxOfficeList, QStringLiteral("0271")), QStringList{TaxOfficeList[2]});
    // Emptied again, because the list outlives this test.
    TaxOfficeList.clear();
}

} // namespace

// A block file on a disk that fills while it is written: the write is cut
// short (a block larger than the write buffer) or the final flush is (a
// small one). Either way the task file is removed and the reason is the
// system's, not "Unknown error".
TEST(BlockFile, ADiskFillingDuringTheWriteGivesTheSystemsReasonAndLeavesNoFile)
{
    // The private flag goes to WriteBlockFile as its third argument; the clean-up after a failed
    // write must be the same with it and without it.
    const struct {
        const char *what;
        qsizetype size;
        bool privateFile;
    } cases[] = {
        {"large block", 64 * 1024, false},
        {"small block", 300, false},
        {"small private block", 300, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("block.bin"));
        writeAll(file, QByteArray()); // made when the task was queued
        QString error;
        // Starts as true, so only a write that really reports its failure can pass the check
        // below.
        bool written = true;
        {
            // The limit of 100 is below the smallest block, so no case can be written whole. It is
            // lifted at the end of the scope, before the checks.
            NoFileGrowth filling(100);
            written = WriteBlockFile(file, QByteArray(c.size, 'b'), c.privateFile, &error);
        }
        EXPECT_FALSE(written);
        // Built from the same message text and the system's wording for EFBIG, the error a write
        // gets when the file may not grow.
        EXPECT_EQ(str(error), str(FormatText(LangText(92100, "The file %s could not be written: %s"),
                                             {file, SystemErrorText(EFBIG)})));
        // The empty file from the queueing must be gone too, not only the part just written.
        EXPECT_FALSE(QFile::exists(file));
    }
}
