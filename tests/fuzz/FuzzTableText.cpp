// The table text loader (plu.txt and the other tables' text files), read
// from a file as the program reads them, then written back.
#include "core/DataModule.h"
#include "core/table/TdxMemData.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

TDM &Tables()
{
    static TDM dm;
    return dm;
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    return {
        QByteArray("\x00PluNo\tName\tPrice\tTaxIndex\tWEIGHT\tStock\r\n1\tPLU\xa5\t1.99\tA\t1\t2.5\r\n2\tB\t3,5\tB\t0\t1\r\n", 70),
        QByteArray("\x01QELMID\tQELMNAME\tIP\tPORT\tTRANSTYPE\r\n1\tKasa\t127.0.0.1\t5000\tUDP\r\n", 60),
        QByteArray("\x02"
                   "DepId\tName\tFlag\r\n1\tDzia\xb3\tTrue\r\n"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    TDM &dm = Tables();
    TdxMemData *tables[] = {&dm.dxMDPLU, &dm.dxMDIpSet, &dm.dxMDDep, &dm.dxMDUser};
    TdxMemData &t = *tables[data[0] % 4];
    const QString file = FuzzFile(QStringLiteral("table.txt"), data + 1, size - 1);
    if (t.readTextFile(file)) {
        for (int pos = 0; pos < t.storedRecordCount(); ++pos)
            for (int f = 0; f < t.fieldCount(); ++f)
                t.storedValue(f, pos);
        t.writeTextFile(FuzzFolder() + QStringLiteral("back.txt"));
    }
    t.close();
    return 0;
}
