/*
 * Turns the stored register list into the arrays used for communication, and brings in the
 * settings and tax office codes beside it. At start the table in DM is filled first, because the
 * arrays are built from it, and the network check comes last of the register steps because it
 * looks through those arrays. A failing step leaves its text in the returned list and the next one
 * still runs. Building and clearing the arrays both happen under TaskLock, with the serial hooks
 * called while it is held.
 */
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
    // Cleared before the file is opened, so a failed load leaves an empty list, not the previous
    // one.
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
    // A final line break makes split return an extra empty entry: "a\nb\n" gives "a", "b" and "".
    // Only that one is dropped; blank lines elsewhere stay, and an empty file ends as an empty
    // list.
    if (!TaxOfficeList.isEmpty() && TaxOfficeList.last().isEmpty())
        TaxOfficeList.removeLast();
    return true;
}

QString RegisterListFile()
{
    return ResolveFileCase(SysInfo.DataPath + QStringLiteral("QelmCom.Bin"));
}

bool LoadRegisterList(UnreadableTableFile &unreadable, QString *error, QString *warning)
{
    if (warning)
        warning->clear();
    TdxMemData &list = DM->dxMDIpSet;
    const QString file = RegisterListFile();
    bool ok = true;
    QString why;
    // A missing file is no failure: the read is skipped and ok stays true.
    if (QFileInfo::exists(file) && !ReadTableFile(list, file, &why, warning)) {
        ok = false;
        if (error)
            *error = unreadable.setAside(file, why);
    }
    // Done after a failed read as well, so callers have an open table whatever the result.
    if (!list.isActive())
        list.open();
    return ok;
}

bool SaveRegisterList(UnreadableTableFile &unreadable, QString *error)
{
    // Asked before anything is written, so a refusal leaves the file as it is.
    if (!unreadable.readyToSave(error))
        return false;
    const QString file = RegisterListFile();
    QString why;
    if (DM->dxMDIpSet.writeBinaryFile(file, &why))
        return true;
    if (error)
        *error = FormatText(LangText(90024, "The register list could not be saved to %s: %s"), {file, why});
    return false;
}

QStringList InitCommunication()
{
    QStringList problems;
    if (DM) {
        // Only the register list form and the detection save the list;
        // each reads it again first.
        UnreadableTableFile unreadable;
        QString error, warning;
        if (!LoadRegisterList(unreadable, &error, &warning))
            problems << error;
        else if (!warning.isEmpty())
            problems << warning;
    }
    // Read before the ports open, so the configured values are in place when the serial hook runs.
    LoadCommSettings(ConfigIniPath());
    OpenRegisterPorts();
    // Without an ICMP socket every network task fails at its ping: say why once.
    QString why;
    // EcrArray was filled by OpenRegisterPorts just above. The socket is tried only if some entry
    // is a network register, so a purely serial set-up gets no message about ping.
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
    // Without a data module the arrays are emptied, so no entries from an earlier build remain.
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
    // An unset hook tests false and is skipped, here as in OpenRegisterPorts.
    if (SerialHooks().close)
        SerialHooks().close();
    ClearRegisterArrays();
}
