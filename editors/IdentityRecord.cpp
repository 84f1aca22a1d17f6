#include "editors/IdentityRecord.h"

#include <QFile>

#include <array>
#include <cstring>

namespace {

// A field up to its first NUL; control and non-ASCII bytes make it unfit,
// so they are kept and the length check refuses them.
QString Field(const char *bytes, int size)
{
    const int n = int(::strnlen(bytes, size_t(size)));
    return QString::fromLatin1(bytes, n);
}

bool Printable(const QString &s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

} // namespace

IdentityRead ReadIdentityRecord(const QString &fileName, IdentityPair *pair, QString *error)
{
    QFile f(fileName);
    if (!f.exists())
        return IdentityRead::Missing;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return IdentityRead::Unreadable;
    }
    // Zero-filled: a short file ends its fields early, so the length checks
    // name the first one it cuts.
    std::array<char, IdentityRecordSize> record{};
    if (f.read(record.data(), IdentityRecordSize) < 0) {
        if (error)
            *error = f.errorString();
        return IdentityRead::Unreadable;
    }
    IdentityPair p{Field(record.data(), IccidLength), Field(record.data() + IccidLength, ImeiLength)};
    if (p.iccid.size() != IccidLength || !Printable(p.iccid))
        return IdentityRead::BadIccid;
    if (p.imei.size() != ImeiLength || !Printable(p.imei))
        return IdentityRead::BadImei;
    if (pair)
        *pair = p;
    return IdentityRead::Ok;
}
