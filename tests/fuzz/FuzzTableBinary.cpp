// The table binary loader on the program's own table layouts. A file that
// loads is written back, and that image must load to the same image.
#include "core/DataModule.h"
#include "core/table/TdxMemData.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDateTime>

#include <cstdlib>

namespace {

// One data module serves all inputs of a run, so the target closes its table before and after
// loading to keep rows from carrying over.
TDM &Tables()
{
    static TDM dm;
    return dm;
}

void Fill(TdxMemData &t, int rows)
{
    t.close();
    t.open();
    for (int r = 0; r < rows; ++r) {
        t.append();
        for (int f = 1; f < t.fieldCount(); ++f) {
            TdxField field = t.field(f);
            switch (t.fieldDef(f).kind) {
            case FieldKind::Text:
                field.setAsString(QStringLiteral("Łódź %1").arg(r));
                break;
            case FieldKind::DateTime:
                field.setAsDateTime(QDateTime(QDate(2024, 2, 29), QTime(12, r % 60)));
                break;
            case FieldKind::Boolean:
                field.setAsBoolean(r % 2);
                break;
            default:
                // Leaves fields 3, 6, 9 and so on unset when they are of a kind not listed above,
                // so the image holds unset values too; in row 0, such a field 4 gets "4".
                if (f % 3 != 0)
                    field.setAsString(QString::number(r + f));
                break;
            }
        }
        t.post();
    }
}

} // namespace

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    TDM &dm = Tables();
    for (TdxMemData *t : {&dm.dxMDUser, &dm.dxMDIpSet, &dm.dxMDDep}) {
        Fill(*t, 3);
        const QByteArray image = t->binaryImage();
        // The leading byte must agree with the order of the tables array in the target. The second
        // seed is the same image less its last 7 bytes, a file that stops early.
        seeds.push_back(QByteArray(1, char(t == &dm.dxMDUser ? 0 : t == &dm.dxMDIpSet ? 1 : 2)) + image);
        seeds.push_back(QByteArray(1, char(t == &dm.dxMDUser ? 0 : t == &dm.dxMDIpSet ? 1 : 2)) +
                        image.left(image.size() - 7));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    TDM &dm = Tables();
    TdxMemData *tables[] = {&dm.dxMDUser, &dm.dxMDIpSet, &dm.dxMDDep, &dm.dxMDPLU};
    TdxMemData &t = *tables[data[0] % 4];
    t.close();
    const QByteArray file = FuzzBytes(data + 1, size - 1);
    if (!t.readBinaryStream(file))
        return 0;
    for (int pos = 0; pos < t.storedRecordCount(); ++pos)
        for (int f = 0; f < t.fieldCount(); ++f)
            t.storedValue(f, pos);
    const QByteArray image = t.binaryImage();
    t.close();
    // Image is compared with image, not with the input, because a file may be accepted in a form
    // the writer would not produce. A partial load of the written image counts as a failure too.
    if (!t.readBinaryStream(image) || t.readCutShort() || t.binaryImage() != image)
        std::abort();
    t.close();
    return 0;
}
