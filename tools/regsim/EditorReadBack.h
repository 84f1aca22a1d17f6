#pragma once
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace regsim {

// The register's answer to the upload of the currency table (80-40), the
// EFT parameters (80-41) and the PLU (80-2F) and general (80-30)
// descriptions when no fixture is given: what was last downloaded with
// 90-40, 90-41, 90-06 and 90-05, kept in the folder. The PLU descriptions
// end with a record numbered FFFF, as the register's do. Nothing for other
// commands or when nothing was downloaded.
std::optional<QByteArray> EditorReadBack(const QString &folder, uint8_t cls, uint8_t sub);

// Upload block size of those commands, or 0 when it is not one of them:
// the descriptions come in whole records (six of 40 bytes).
int EditorReadBackBlockSize(uint8_t cls, uint8_t sub);

} // namespace regsim
