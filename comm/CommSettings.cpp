/*
 * One macro list is expanded here into the reset and copy of each setting, so a line added to it
 * reaches both without edits in this file.
 */
#include "comm/CommSettings.h"

#include "core/IniFile.h"

CommSettings &CommSettings::instance()
{
    static CommSettings settings;
    return settings;
}

void CommSettings::reset()
{
    // A fresh CommValues carries the list's defaults through its member initialisers.
    const CommValues defaults;
#define QELM_COMM_RESET(type, name, value) name = defaults.name;
    QELM_COMM_SETTINGS(QELM_COMM_RESET)
#undef QELM_COMM_RESET
}

// Each member is loaded on its own, so a concurrent write can leave old and new settings mixed in
// one copy.
CommValues CommSettings::values() const
{
    CommValues v;
#define QELM_COMM_COPY(type, name, value) v.name = name.load();
    QELM_COMM_SETTINGS(QELM_COMM_COPY)
#undef QELM_COMM_COPY
    return v;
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
