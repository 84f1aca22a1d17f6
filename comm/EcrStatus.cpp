#include "comm/EcrStatus.h"

#include "core/FieldCodec.h"
#include "core/Language.h"

namespace {

int ByteAt(QByteArrayView data, int index)
{
    return index < data.size() ? int(std::uint8_t(data[index])) : 0;
}

} // namespace

TEcrStatus ReadEcrStatus(QByteArrayView data)
{
    TEcrStatus s;
    s.Ready = ByteAt(data, 1) == 0;
    QByteArray value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[i] = char(ByteAt(data, 7 + i));
    s.StatusValue = DecodeField(2, value, 0, 4, 0).toDouble();
    s.ModelSub = ByteAt(data, 12);
    s.ModelKind = ByteAt(data, 13);
    return s;
}

bool MachineTypeFits(int modelKind, int modelSub, int machineType)
{
    switch (modelKind) {
    case 4:
        if (modelSub == 1)
            return machineType == 3;
        if (modelSub == 0)
            return machineType == 0;
        return true;
    case 7:
        return machineType == 5 || machineType == 7;
    case 8:
        return machineType == 6;
    case 9:
        return machineType == 1;
    case 10:
        return machineType == 4;
    default:
        return true;
    }
}

EcrStatusCheck CheckEcrStatus(QByteArrayView replyData, TCmdType cmd, int machineType)
{
    if (replyData.isEmpty())
        return EcrStatusCheck::Passed;
    const TEcrStatus s = ReadEcrStatus(replyData);
    if (!MachineTypeFits(s.ModelKind, s.ModelSub, machineType))
        return EcrStatusCheck::MachineTypeInconsistent;
    switch (cmd) {
    case ctDnEPLU:
    case ctDnUPLU:
    case ctDnErPLU:
    case ctDnMPlu:
    case ctDeletePLU:
        if (s.StatusValue > 0)
            return EcrStatusCheck::OpenSales;
        break;
    case ctDnPSetting:
    case ctDnLogo:
    case ctDnPrg64K:
    case ctDnPrg60K:
    case ctDnGroup:
    case ctDnEcrPrg:
        if (!s.Ready)
            return EcrStatusCheck::NotReady;
        break;
    default:
        break;
    }
    return EcrStatusCheck::Passed;
}

QString EcrStatusCheckText(EcrStatusCheck check)
{
    switch (check) {
    case EcrStatusCheck::Passed:
        return {};
    case EcrStatusCheck::MachineTypeInconsistent: {
        const QString t = LangKey(QStringLiteral("L14"), QStringLiteral("Machine Type inconsistent"));
        return t.isEmpty() ? QStringLiteral("Machine Type inconsistent") : t;
    }
    case EcrStatusCheck::OpenSales: {
        const QString t = GetLangString(50014);
        return t.isEmpty() ? QStringLiteral("The register has sales not closed by a daily report.") : t;
    }
    case EcrStatusCheck::NotReady: {
        const QString t = GetLangString(50013);
        return t.isEmpty() ? QStringLiteral("The register is not ready.") : t;
    }
    }
    return {};
}

std::atomic<bool> PluCancelled{false};

bool CancelSetsPluCancelled(TCmdType cmd)
{
    return cmd == ctDnEPLU || cmd == ctDnUPLU || cmd == ctUpXPluRpt || cmd == ctUpPluData;
}
