#include "comm/CommSetup.h"

#include "comm/CommSettings.h"
#include "comm/Pinger.h"
#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/Cp1250.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

QStringList TaxOfficeList;

SerialPortHooks &SerialHooks()
{
    static SerialPortHooks hooks;
    return hooks;
}

bool LoadTaxOfficeList(const QString &fileName, QString *error)
{
    TaxOfficeList.clear();
    QFile f(ResolveFileCase(fileName));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = FormatText(LangText(92111, "The tax office list %s cannot be read (%s). Save the list of tax "
                                                "office codes there to look offices up; codes can still be typed."),
                                {fileName, f.errorString()});
        return false;
    }
    QString text = fromCp1250(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    TaxOfficeList = text.split(QLatin1Char('\n'));
    if (!TaxOfficeList.isEmpty() && TaxOfficeList.last().isEmpty())
        TaxOfficeList.removeLast();
    return true;
}

QStringList InitCommunication()
{
    QStringList problems;
    if (DM) {
        const QString file = ResolveFileCase(SysInfo.DataPath + QStringLiteral("QelmCom.Bin"));
        if (QFileInfo::exists(file)) {
            QString error, warning;
            if (!ReadTableFile(DM->dxMDIpSet, file, &error, &warning))
                problems << QStringLiteral("%1: %2").arg(file, error);
            else if (!warning.isEmpty())
                problems << warning;
        }
        if (!DM->dxMDIpSet.isActive())
            DM->dxMDIpSet.open();
    }
    LoadCommSettings(ConfigIniPath());
    OpenRegisterPorts();
    // Without an ICMP socket every network task fails at its ping: say why once.
    QString why;
    if (std::any_of(EcrArray.cbegin(), EcrArray.cend(), [](const TArrPP &pp) { return pp.isNetwork(); }) &&
        !CurrentPinger().canPing(&why)) {
        const QString t = GetLangString(91031);
        problems << FormatText(t.isEmpty() ? QStringLiteral(
                                                 "No ICMP socket can be opened here (%s). Registers reached over the "
                                                 "network cannot be pinged, so their tasks fail. The system setting "
                                                 "net.ipv4.ping_group_range permits one.")
                                           : t,
                               {why});
    }
    QString error;
    if (!LoadTaxOfficeList(SysInfo.AppPath + QStringLiteral("KodyUS.csv"), &error))
        problems << error;
    return problems;
}

void FreeCommunication()
{
    CloseRegisterPorts();
    TaxOfficeList.clear();
}

void OpenRegisterPorts()
{
    QMutexLocker lock(&TaskLock);
    if (DM)
        BuildRegisterArrays(DM->dxMDIpSet);
    else
        ClearRegisterArrays();
    if (SerialHooks().open)
        SerialHooks().open();
}

void CloseRegisterPorts()
{
    QMutexLocker lock(&TaskLock);
    if (SerialHooks().close)
        SerialHooks().close();
    ClearRegisterArrays();
}
