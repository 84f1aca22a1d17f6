// Figures of the PLU download on a full machine-type-2 table: 9999 PLUs,
// each with a name, price, stock, main barcode and 100 extra barcodes.
//
// Build: the three download files (PLU file, extra-barcode file, delete
// list). The register's extra-barcode table holds 5120 records, so most of
// the 999 900 extra barcodes are counted as dropped; every one is still read
// and checked. Target: under 0.3 s.
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "editors/PluDownload.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPlus = 9999;
constexpr int kExtraBarcodes = 100;
constexpr int kRepeats = 5;

using Clock = std::chrono::steady_clock;

// The table as a text file, loaded the way the editor loads plu.txt.
bool fillTable(TdxMemData &plu, const QString &folder)
{
    QByteArray text = "PluNo\tBcode\tDepId\tName\tPrice\tUnit\tTaxIndex\tWEIGHT\tStock\tWarnStocks\tRecycle";
    for (int j = 1; j <= kExtraBarcodes; ++j)
        text += "\tbarcode" + QByteArray::number(j);
    text += "\r\n";
    for (int n = 1; n <= kPlus; ++n) {
        text += QByteArray::number(n) + '\t' + QByteArray::number(5900000000000LL + n) + '\t' +
                QByteArray::number(n % 99 + 1) + "\tPLUNAME_" + QByteArray::number(n) + '\t' + QByteArray::number(n) +
                ".99\tszt\t" + char('A' + n % 9) + "\t0\t1000.5\t10\t0";
        for (int j = 1; j <= kExtraBarcodes; ++j)
            text += '\t' + QByteArray::number(2000000000000LL + qint64(n) * 1000 + j);
        text += "\r\n";
    }
    const QString file = folder + QStringLiteral("/plu.txt");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    QString error;
    if (!plu.readTextFile(file, &error)) {
        std::fprintf(stderr, "cannot load the table: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Building the download files, best and median of kRepeats runs.
int benchBuild(TdxMemData &plu)
{
    std::vector<double> times;
    PluDownloadResult r;
    for (int i = 0; i < kRepeats; ++i) {
        int calls = 0;
        const auto t0 = Clock::now();
        r = Download(plu, 1, kPlus, [&](int, int, const QString &) { ++calls; });
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        if (!r.ok()) {
            std::fprintf(stderr, "build failed: %s\n", qPrintable(r.errors.join(QLatin1Char('\n'))));
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("build: %d PLUs, %d extra barcodes each (machine type 2)\n", kPlus, kExtraBarcodes);
    std::printf("  PLU file %lld bytes, extra-barcode file %lld bytes, %d extra barcodes dropped\n",
                QFile(r.pluFile).size(), QFile(r.barcodeFile).size(), r.droppedExtraBarcodes);
    std::printf("  time: best %.3f s, median %.3f s (target < 0.300 s)\n", times.front(), times[times.size() / 2]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppPath(dir.path());
    SetDataPaths();
    CreateDataFolders();
    MachineType = 2;
    ApplyAllLimits();

    TDM dm;
    dm.dxMDPLU.open();
    DisablePluFieldEvents(dm);
    if (!fillTable(dm.dxMDPLU, dir.path()))
        return 1;

    int failed = 0;
    failed |= benchBuild(dm.dxMDPLU);
    // Further sections (sending the files) go here.
    return failed;
}
