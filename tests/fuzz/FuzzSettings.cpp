// The settings block: import of any block on every machine type, then each
// part patched with the values imported and with hand-typed ones.
#include "params/SettingsPatch.h"
#include "tests/fuzz/FuzzSupport.h"

std::vector<QByteArray> FuzzSeeds()
{
    std::vector<QByteArray> seeds;
    for (int type : {0, 2, 5}) {
        QByteArray block(SettingsBlockSize, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 37 + type) & 0xFF);
        SettingsValues values;
        values.setMachineType(type);
        for (int part = 0; part < 6; ++part)
            PatchSettingsBlock(block, part, type, values);
        seeds.push_back(QByteArray(1, char(type)) + QByteArray("Time14=12:30\n") + block);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int type = data[0] % 8;
    QByteArray rest = FuzzBytes(data + 1, size - 1);
    // Up to the first line break: one typed "key=value" of [Ticket mode] or [Default].
    const qsizetype nl = rest.indexOf('\n');
    const QByteArray typed = nl >= 0 && nl < 80 ? rest.left(nl) : QByteArray();
    QByteArray block = nl >= 0 && nl < 80 ? rest.mid(nl + 1) : rest;
    if (block.size() > SettingsBlockSize + 16)
        block.truncate(SettingsBlockSize + 16);
    SettingsValues values;
    ImportSettingsBlock(block, type, &values);
    const qsizetype eq = typed.indexOf('=');
    if (eq > 0) {
        const QString key = QString::fromLatin1(typed.left(eq)), value = QString::fromLatin1(typed.mid(eq + 1));
        values.set(SettingsFileKind::Config, QStringLiteral("Ticket mode"), key, value);
        values.set(SettingsFileKind::Config, QStringLiteral("Default"), key, value);
    }
    for (int part = -1; part <= 6; ++part) {
        QByteArray patched = block;
        PatchSettingsBlock(patched, part, type, values);
    }
    return 0;
}
