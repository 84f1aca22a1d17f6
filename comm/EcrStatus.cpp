/*
 * Decodes a register's status reply and decides from it whether a command may go ahead. The raw
 * bytes become a TEcrStatus, which is tested first against the program's machine type and then
 * against the needs of the command; a refusal is turned into a text to show. Separately, a
 * mutex-guarded store keeps the latest status of whichever register reported last, plus the first
 * device text seen for each register id.
 */
#include "comm/EcrStatus.h"

#include "core/FieldCodec.h"
#include "core/Language.h"
#include "core/ModelLimits.h"

namespace {

// Bytes past the end read as 0, so a short reply still decodes. The unsigned cast keeps high bytes
// positive: 0xFF gives 255, not -1. The index must not be negative.
int ByteAt(QByteArrayView data, int index)
{
    return index < data.size() ? int(std::uint8_t(data[index])) : 0;
}

} // namespace

TEcrStatus ReadEcrStatus(QByteArrayView data)
{
    TEcrStatus s;
    // Zero means ready, so a reply too short to hold this byte also counts as ready.
    s.Ready = ByteAt(data, 1) == 0;
    // Copied into a buffer of fixed size, so DecodeField gets four bytes even when the reply ends
    // early.
    QByteArray value(4, '\0');
    for (int i = 0; i < 4; ++i)
        value[i] = char(ByteAt(data, 7 + i));
    s.StatusValue = DecodeField(2, value, 0, 4, 0).toDouble();
    s.StatusFlag11 = ByteAt(data, 11) == 1;
    s.ModelSub = ByteAt(data, 12);
    s.ModelKind = ByteAt(data, 13);
    s.OnSale = ByteAt(data, 19) == 1;
    s.StatusFlag20 = ByteAt(data, 20) == 1;
    s.StatusFlag21 = ByteAt(data, 21) > 0;
    QByteArray text(13, '\0');
    for (int i = 0; i < 13; ++i)
        text[i] = char(ByteAt(data, 22 + i));
    s.DeviceText = DecodeField(3, text, 0, 13, 0).toString();
    return s;
}

TSharedEcrStatus EcrStatus;

TEcrStatus TSharedEcrStatus::store(int ecrId, const TEcrStatus &status)
{
    QMutexLocker lock(&m_lock);
    // Creates an empty entry for a new id. The first text that is not empty then stays: if a
    // register sends "A" and later "B", DeviceText is "B" while FirstDeviceText remains "A".
    QString &first = m_firstDeviceText[ecrId];
    if (first.isEmpty())
        first = status.DeviceText;
    m_last = status;
    // Set after the assignment above, which overwrites the whole record including this field.
    m_last.FirstDeviceText = first;
    return m_last;
}

TEcrStatus TSharedEcrStatus::last() const
{
    QMutexLocker lock(&m_lock);
    return m_last;
}

QString TSharedEcrStatus::firstDeviceText(int ecrId) const
{
    QMutexLocker lock(&m_lock);
    return m_firstDeviceText.value(ecrId);
}

void TSharedEcrStatus::clearDeviceTexts(int ecrId)
{
    QMutexLocker lock(&m_lock);
    m_firstDeviceText.remove(ecrId);
    // m_last is one record for all registers, so its texts are cleared whichever register it came
    // from. First texts of other ids are kept.
    m_last.DeviceText.clear();
    m_last.FirstDeviceText.clear();
}

void TSharedEcrStatus::reset()
{
    QMutexLocker lock(&m_lock);
    m_last = TEcrStatus();
    m_firstDeviceText.clear();
}

// Kinds not listed, and kind 4 with a sub-model other than 0 or 1, fit every machine type, so an
// unknown model is not refused here.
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
    // With no data there is nothing to judge, and the command passes.
    if (replyData.isEmpty())
        return EcrStatusCheck::Passed;
    const TEcrStatus s = ReadEcrStatus(replyData);
    // Tested before the command, so a misfit is reported even when sales are open or the register
    // is not ready.
    if (!MachineTypeFits(s.ModelKind, s.ModelSub, machineType))
        return EcrStatusCheck::MachineTypeInconsistent;
    switch (cmd) {
    case ctDnEPLU:
    case ctDnUPLU:
    case ctDnErPLU:
    case ctDnMPlu:
    case ctDeletePLU:
        // These commands look only at the sales value and the next group only at readiness: with
        // StatusValue 12 and Ready true, ctDnEPLU is refused but ctDnLogo passes.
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

QString EcrStatusRefusal(QByteArrayView replyData, TCmdType cmd, int machineType)
{
    const EcrStatusCheck check = CheckEcrStatus(replyData, cmd, machineType);
    if (check == EcrStatusCheck::MachineTypeInconsistent) {
        // The check returns only its verdict, so the reply is decoded again to get the model
        // numbers for the longer text.
        const TEcrStatus s = ReadEcrStatus(replyData);
        return MachineTypeMisfitText(s.ModelKind, s.ModelSub, machineType);
    }
    return EcrStatusCheckText(check);
}

QString MachineTypeMisfitText(int modelKind, int modelSub, int machineType)
{
    const QString misfit = EcrStatusCheckText(EcrStatusCheck::MachineTypeInconsistent);
    const auto named = [](int type) {
        const QString name = MachineTypeStatusName(type);
        return name.isEmpty() ? QString::number(type) : QStringLiteral("%1 (%2)").arg(type).arg(name);
    };
    QString registerTypes;
    // Collects the fitting types by trying each one, so the text follows MachineTypeFits without a
    // second table. Kind 8 yields type 6 alone; several matches are chained with "or".
    for (int type = 0; type < MachineTypeCount; ++type) {
        if (!MachineTypeFits(modelKind, modelSub, type))
            continue;
        registerTypes = registerTypes.isEmpty() ? named(type)
                                                : FormatText(LangText(93331, "%1 or %2"), {registerTypes, named(type)});
    }
    // No known type fits, so there is none to name and the short text is returned.
    if (registerTypes.isEmpty())
        return misfit;
    return FormatText(LangText(93330, "%1: the register is machine type %2, the program is set for machine type %3. "
                                      "The program's type is chosen at the login or in Set > ECR."),
                      {misfit, registerTypes, named(machineType)});
}

TLockedFlag PluCancelled{false};

// Not the same set as the PLU commands in CheckEcrStatus: ctDnErPLU, ctDnMPlu and ctDeletePLU give
// false here, while two upload commands give true.
bool CancelSetsPluCancelled(TCmdType cmd)
{
    return cmd == ctDnEPLU || cmd == ctDnUPLU || cmd == ctUpXPluRpt || cmd == ctUpPluData;
}
