#pragma once

// The register's electronic journal: answers the program's journal requests
// from a fixture journal (see README.md, "Electronic journal").

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace regsim {

constexpr uint8_t ClassJournal = 0x87;
constexpr uint8_t SubJournalByDate = 0x01;
constexpr uint8_t SubJournalByNumber = 0x02;

// The name of the fixture journal in the fixture folder.
QString journalFixtureName();

// The data of the reply to one journal request: the total length of the
// selected text (4 bytes, low first) and its piece at `block`, pieces of
// blockSize bytes. Nothing (the request is refused) when the request is
// malformed or there is no fixture journal; *why says which.
std::optional<QByteArray> answerJournal(const QString &fixtures, uint8_t sub, uint16_t block,
                                        const QByteArray &request, int blockSize, QString *why);

} // namespace regsim
