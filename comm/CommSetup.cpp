#include "comm/CommSetup.h"

#include "comm/CommSettings.h"
#include "comm/RegisterArrays.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"

#include <QFile>
#include <QFileInfo>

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
            QString error;
            if (!DM->dxMDIpSet.readBinaryFile(file, &error))
                problems << QStringLiteral("%1: %2").arg(file, error);
        }
        if (!DM->dxMDIpSet.isActive())
            DM->dxMDIpSet.open();
    }
    LoadCommSettings(ConfigIniPath());
    OpenRegisterPorts();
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
