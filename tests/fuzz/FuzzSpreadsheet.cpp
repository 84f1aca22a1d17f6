// The .xlsx reader and the legacy .xls reader on any file; the first byte
// picks the kind. The legacy reader hands files its own checks pass to
// libfreexl, whose known over-read on crafted files is left out of these
// runs (tests/fuzz/asan.supp).
#include "core/Spreadsheet.h"
#include "tests/fuzz/FuzzSupport.h"

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    const QString file = FuzzFolder() + QStringLiteral("seed.xlsx");
    QString error;
    if (WriteSpreadsheet(file, QStringLiteral("Arkusz1"),
                         {{QStringLiteral("PluNo"), QStringLiteral("Name"), QStringLiteral("Price")},
                          {QStringLiteral("1"), QStringLiteral("Łódź"), QStringLiteral("1.99")}},
                         {}, &error))
        seeds.push_back(QByteArray(1, '\0') + FuzzReadFile(file));
    seeds.push_back(QByteArray(1, '\1') + FuzzFixture(QStringLiteral("xls/short-sector.xls")));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QString name = data[0] % 2 ? QStringLiteral("in.xls") : QStringLiteral("in.xlsx");
    const QString file = FuzzFile(name, data + 1, size - 1);
    QVector<QStringList> rows;
    QString error;
    ReadSpreadsheet(file, QString(), &rows, &error);
    return 0;
}
