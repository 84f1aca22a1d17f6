#include "comm/CommSettings.h"

#include "core/IniFile.h"

CommSettings &CommSettings::instance()
{
    static CommSettings settings;
    return settings;
}

void CommSettings::reset()
{
    const CommSettings defaults;
    DnMsgTimeout = defaults.DnMsgTimeout.load();
    NandFlashTimeout = defaults.NandFlashTimeout.load();
    ReadableTimeout = defaults.ReadableTimeout.load();
    TransTimeout = defaults.TransTimeout.load();
    ShowMode = defaults.ShowMode.load();
    schedulerPeriod = defaults.schedulerPeriod.load();
    pingTimeout = defaults.pingTimeout.load();
    pingTries = defaults.pingTries.load();
    statusTries = defaults.statusTries.load();
    eraseTries = defaults.eraseTries.load();
    packetSends = defaults.packetSends.load();
    udpReplyTimeout = defaults.udpReplyTimeout.load();
    tcpReplyTimeout = defaults.tcpReplyTimeout.load();
    replyPause = defaults.replyPause.load();
    settingsPatchPause = defaults.settingsPatchPause.load();
    programSends = defaults.programSends.load();
    programStartPause = defaults.programStartPause.load();
    programBootPause = defaults.programBootPause.load();
    serialLinkTimeout = defaults.serialLinkTimeout.load();
    serialAckPause = defaults.serialAckPause.load();
    serialOffLinePause = defaults.serialOffLinePause.load();
    serialReopenPause = defaults.serialReopenPause.load();
    serialIdPause = defaults.serialIdPause.load();
}

void LoadCommSettings(const QString &configIni)
{
    const IniFile ini(configIni);
    CommSettings &s = CommSettings::instance();
    s.DnMsgTimeout = ini.readInteger(QStringLiteral("DNMSG"), QStringLiteral("ITIMEOUT"), 5000);
    s.NandFlashTimeout = ini.readInteger(QStringLiteral("TIMEOUT"), QStringLiteral("CNANDFLASH"), 5000);
    s.ReadableTimeout = ini.readInteger(QStringLiteral("TIMEOUT"), QStringLiteral("READABLE"), 5000);
    s.TransTimeout = ini.readInteger(QStringLiteral("TIMEOUT"), QStringLiteral("TRANS"), 5000);
    s.ShowMode = ini.readBool(QStringLiteral("DEBUG"), QStringLiteral("SHOWMODE"), false);
}
