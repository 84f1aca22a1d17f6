// The report block reader: any bytes at every line width a register has.
#include "reports/ReportBlockFile.h"
#include "tests/fuzz/FuzzSupport.h"

// Cuts report bytes into text lines at a width picked by the first byte, then turns the lines into
// file bytes; neither result is checked.
std::vector<QByteArray> FuzzSeeds()
{
    QByteArray block(2 * ReportBlockSize, ' ');
    for (int i = 0; i < block.size(); i += 32)
        block.replace(i, 10, "Z RAPORT  ");
    block[block.size() - 1] = char(ReportEndMarker);
    return {QByteArray(1, '\0') + block, QByteArray(1, '\1') + block.left(300)};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Eight entries to match the modulo below: a first byte of 9 picks 40.
    static const int widths[] = {32, 40, 42, 48, 1, 256, 300, 0};
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    const ReportBlockText text = ParseReportBlockFile(bytes, widths[data[0] % 8]);
    ReportTextFileBytes(text.lines);
    return 0;
}
