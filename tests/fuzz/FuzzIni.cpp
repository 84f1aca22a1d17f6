// The INI reader and writer on any file: every key read, one written back.
#include "core/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

// Runs an arbitrary file through IniFile's listing, four typed readers, write, delete and flush.
// No result is checked, so only a crash, a hang or a sanitizer report fails a run.
std::vector<QByteArray> FuzzSeeds()
{
    return {FuzzReadFile(QStringLiteral(QELM_SOURCE_DIR "/lang/poland/Language.ini")).left(4000),
            QByteArray("[Set]\r\nCommType=1\r\n[Password]\r\nMasterInitialPassword=x\r\n ; note\r\n[set]\r\nk = v \r\n"),
            QByteArray("\xEF\xBB\xBF[Ticket mode]\nTime14=12:30\nFlag53=1\n")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString file = FuzzFile(QStringLiteral("in.ini"), data, size);
    IniFile ini(file);
    const QStringList sections = ini.sectionNames();
    for (const QString &section : sections)
        for (const QString &key : ini.keys(section)) {
            ini.readString(section, key);
            ini.readInteger(section, key, 0);
            ini.readFloat(section, key, 0);
            ini.readBool(section, key, false);
        }
    // A file without sections gets the key under Set. The list was taken before this write, so
    // with a single section the delete below removes the key just written.
    ini.writeString(sections.value(0, QStringLiteral("Set")), QStringLiteral("Fuzz"), QStringLiteral("1"));
    if (!sections.isEmpty())
        ini.deleteKey(sections.last(), QStringLiteral("Fuzz"));
    ini.flush();
    return 0;
}
