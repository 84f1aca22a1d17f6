// The editors' blocks read back into config.ini and built again (currency
// and EFT), the fiscal record built from config.ini with its sealed service
// password and the tax office list, and the modem identity record. The first
// byte chooses.
#include "core/IniFile.h"
#include "core/SysInfo.h"
#include "editors/BlockFile.h"
#include "editors/CurrencyBlock.h"
#include "editors/EftParaBlock.h"
#include "editors/FiscalPara.h"
#include "editors/IdentityRecord.h"
#include "editors/ServicePassword.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

// Feeds arbitrary bytes to the editors' read and build functions and aborts as soon as a result
// breaks a size or status rule. The entry point takes the first byte modulo KindCount and hands
// the rest to block(), fiscal() or the identity reader, which work on files written from it. A
// builder may refuse its input; only its successes are held to a length. FuzzSeeds() puts the same
// selector byte before each starting body, and shares one key file with fiscal() so that the
// sealed password matches.
enum Kind { Currency, Eft, Fiscal, Identity, KindCount };

// Ends the process on a broken rule, which the fuzzer reports as a crash; unlike assert, it also
// works in builds with NDEBUG.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// One key for every run, so that a sealed password of a seed opens.
QString KeyFile()
{
    // Written once per process, at the first call, whether that comes from FuzzSeeds() or
    // fiscal(). The bytes are fixed (1, 8, 15 and so on up to 218), so a password sealed in one
    // process opens in another.
    static const QString file = [] {
        const QString name = ServicePasswordKeyFile();
        QFile f(name);
        QByteArray key(32, '\0');
        for (int i = 0; i < key.size(); ++i)
            key[i] = char(i * 7 + 1);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(key) != key.size()) {
            std::fprintf(stderr, "cannot write the key file\n");
            std::abort();
        }
        return name;
    }();
    return file;
}

// The kind's value is below KindCount, so the modulo in the entry point gives it back unchanged.
QByteArray seed(Kind kind, const QByteArray &body)
{
    return QByteArray(1, char(kind)) + body;
}

// A block as read back, into a config.ini of its own, then built again.
void block(Kind kind, const std::uint8_t *data, std::size_t size)
{
    const int blockSize = kind == Currency ? CurrencyBlockSize : EftParaBlockSize;
    const QString file = FuzzFile(QStringLiteral("block.hex"), data, size);
    QByteArray read;
    bool exists = false, empty = true;
    QString error;
    check(ReadBlockFile(file, blockSize, &read, &exists, &empty, &error), "block file not read");
    // A file of any length has to come back as exactly blockSize bytes, with empty true only for a
    // file of no bytes; an input of the selector byte alone gets here with size 0.
    check(exists && read.size() == blockSize && empty == (size == 0), "block file read wrong");
    const QString iniName = FuzzFolder() + QStringLiteral("config.ini");
    // Removed before the import, or keys left by an earlier input could enter this block and a
    // crash would not repeat from its input alone.
    QFile::remove(iniName);
    IniFile ini(iniName);
    QByteArray built;
    if (kind == Currency) {
        ImportUploadedCurrency(read, ini);
        QDate date;
        QTime time;
        ParseChangeDateTime(ini.readString(CurrencyIni::Change, QStringLiteral("DateTime")), &date, &time);
        if (BuildCurrencyBlock(ini, &built, &error))
            check(built.size() == CurrencyBlockSize, "currency block of the wrong size");
    } else {
        ImportUploadedEFTPara(read, ini);
        if (BuildEFTParaBlock(ini, &built, &error))
            check(built.size() == EftParaBlockSize, "EFT block of the wrong size");
    }
}

// config.ini as the fiscal editor reads it; its lines also stand for the tax
// office list.
void fiscal(const std::uint8_t *data, std::size_t size)
{
    const QString keyFile = KeyFile();
    const QString iniName = FuzzFile(QStringLiteral("config.ini"), data, size);
    IniFile ini(iniName);
    QByteArray record;
    QString error;
    if (BuildFiscalParaRecord(ini, keyFile, &record, &error))
        check(record.size() == FiscalParaRecordSize, "fiscal record of the wrong size");
    using namespace FiscalKeys;
    const auto read = [&](const QString &key) { return ini.readString(Section, key); };
    const QString reference = read(Reference);
    // The reference number goes in as two parts, its first four characters and the rest:
    // 1234123456789 from the seed becomes 1234 and 123456789. A shorter one leaves the second part
    // empty.
    CheckFiscalPara({read(NipName), read(TaxNip), read(ServiceId), read(ServiceName), read(ServiceNip),
                     read(TaxOfficeCode), reference.left(4), reference.mid(4)});
    const QStringList lines = QString::fromLatin1(FuzzBytes(data, size)).split(QLatin1Char('\n'));
    for (const QString &line : SearchTaxOffices(lines, read(TaxOfficeCode)))
        TaxOfficeCodeOfLine(line);
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    QByteArray currency(CurrencyBlockSize, '\0');
    currency[0] = char(0x10);
    currency[1] = char(0x27);
    currency.replace(5, 3, "EUR");
    currency.replace(80, 3, "PLN");
    currency[110] = char(0x24);
    currency[111] = char(0x02);
    currency[112] = char(0x29);
    currency[113] = char(0xA5);
    currency[114] = char(0x12);
    currency[115] = char(0x30);
    currency.replace(116, 7, "GOTOWKA");
    currency[116 + 15] = char(1);
    seeds.push_back(seed(Currency, currency));
    // Cut before offset 110, this one tries the rule that a short file still reads as a full
    // block.
    seeds.push_back(seed(Currency, currency.left(100)));

    QByteArray eft(EftParaBlockSize, '\0');
    eft[3] = char(192);
    eft[4] = char(168);
    eft[6] = char(7);
    eft[7] = char(0x10);
    eft[8] = char(0x27);
    eft[19] = char(0x80);
    eft[20] = char(0x25);
    eft[23] = char(8);
    eft[24] = char(1);
    seeds.push_back(seed(Eft, eft));

    QString error;
    const QString sealed = SealServicePassword(QStringLiteral("1234"), KeyFile(), &error);
    seeds.push_back(seed(Fiscal, "[Default]\r\nType of ownership=1\r\nREFERENCE NUMBER=1234123456789\r\n"
                                 "SERVICE NIP=1234567890\r\nServiceID=12\r\nName of ServiceMan=Jan\r\n"
                                 "EXPIRY DATE=20241231\r\nService PASSWORD=" +
                                     sealed.toLatin1() +
                                     "\r\nTaxOfficeCode=1207\r\ntaxpayer NIP=5260250274\r\n"
                                     "NIP;Kraków;1207;Urząd Skarbowy;Kraków\r\n"));
    // Twenty digits, thirteen digits and two zero bytes make 35; the explicit length keeps the
    // zeros, at which a plain string would end.
    seeds.push_back(seed(Identity, QByteArray("89480000000000000001" "3566000000000" "\0\0", 35)));
    seeds.push_back(seed(Identity, QByteArray(33, 'A')));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    switch (Kind(data[0] % KindCount)) {
    case Currency:
    case Eft:
        block(Kind(data[0] % KindCount), data + 1, size - 1);
        break;
    case Fiscal:
        fiscal(data + 1, size - 1);
        break;
    case Identity: {
        IdentityPair pair;
        const IdentityRead r = ReadIdentityRecord(FuzzFile(QStringLiteral("imei.hex"), data + 1, size - 1), &pair);
        // Ok promises both texts in full length. Other results are allowed except Missing, since
        // the file was written just before the read.
        check(r == IdentityRead::Ok ? pair.iccid.size() == IccidLength && pair.imei.size() == ImeiLength
                                    : r != IdentityRead::Missing,
              "identity read wrong");
        break;
    }
    case KindCount:
        break;
    }
    return 0;
}
