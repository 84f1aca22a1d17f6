#pragma once

// The register's side of a program (firmware) download, shared by the
// transports that carry one: it keeps the received images in the folder,
// logs (command, parameter) of every frame, and answers the program
// information query. Also the builder of firmware files for tests and for
// trying the program by hand (regsim --write-firmware).
//
// Commands: 14 query or start, 15 program image block, 16 boot area block.
// Command 15 parameter 0 starts a transfer (data 66 FE), 1 ends it, any
// other carries the block at parameter x 256. Command 16 parameters 0..31
// carry the first 8K, 32 ends it. A command-15 transfer followed by a
// first-8K transfer was the updater: it is kept apart from the program.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace regsim {

struct FirmwareOptions {
    // UDP port of the program exchange; 0 = any free, negative = none. Off
    // unless asked for (in-process simulators run side by side); the
    // command line asks for 5001.
    int programPort = -1;
    QByteArray signature = "QS01";      // program signature the query answers with (4 characters)
    quint8 bootByte = 0xB1;             // first-8K state the query answers with
    int nakParameter = -1;              // the first block with this parameter is refused once (NAK)
    int queryReplySize = 259;           // UDP: bytes of the query's answer (shorter: a damaged answer)
};

// One received frame of a program download.
struct FirmwareFrame {
    int command = 0;
    int parameter = 0;
    bool refused = false; // answered with a NAK and not kept

    bool operator==(const FirmwareFrame &) const = default;
};

// Thread-safe: the simulator's thread writes, tests read.
class FirmwareStore {
public:
    // Where the images go: DIR/firmware-program.bin, firmware-boot.bin,
    // firmware-update.bin and the frame list firmware.log. Empty: memory only.
    void setFolder(const QString &folder);
    void setOptions(const FirmwareOptions &options);

    // One frame: logs it and keeps its block. False: refused (answer NAK).
    bool received(int command, int parameter, QByteArrayView data);

    // The 256 data bytes answering the program information query: the
    // first-8K state at 255, the signature at 242..245.
    QByteArray queryAnswer() const;
    FirmwareOptions options() const;

    QList<FirmwareFrame> frames() const;
    QByteArray program() const;
    QByteArray boot() const;
    QByteArray update() const;
    void clear();

private:
    void put(QByteArray &image, const QString &file, qsizetype offset, QByteArrayView data);
    void rewrite(const QString &file, const QByteArray &bytes) const;
    QString path(const QString &file) const;

    mutable QMutex m_mutex;
    QString m_folder;
    FirmwareOptions m_options;
    bool m_nakDone = false;
    bool m_seriesHasBlocks = false; // a command-15 transfer since the last first-8K block
    QList<FirmwareFrame> m_frames;
    QByteArray m_program;
    QByteArray m_boot;
    QByteArray m_update;
};

// The answer to one datagram of the UDP program exchange (type, packet
// number low first, 256 data bytes): 0x02 for a packet, a data datagram for
// a query, 0x55 for a refused block; empty for anything else.
QByteArray AnswerProgramDatagram(FirmwareStore &store, QByteArrayView datagram);

// ---- building firmware files ----

struct FirmwareImageSpec {
    int blocks = 160;                // n: the image is n x 256 bytes (at least 33)
    QByteArray id = "QTEST001";      // program id at 8274 (8 characters)
    QByteArray signature = "QS01";   // at 32754 when the image reaches it
    quint8 bootByte = 0xB1;          // byte 8191, the last of the first 8K
    quint32 seed = 1;                // the filler bytes
    bool zeroSum = false;            // leave the sum field 0 (the sender fills it in)
};

// A program image with a good sum (unless zeroSum); empty when blocks < 33.
QByteArray BuildFirmwareImage(const FirmwareImageSpec &spec);

// An update container: the tag, the updater length (or `length` when
// given), the updater and the program.
QByteArray BuildUpdateContainer(const QByteArray &updater, const QByteArray &program,
                                std::optional<qint32> length = std::nullopt, const QByteArray &tag = "UPDATE8K");

// regsim --write-firmware FILE [--firmware-blocks N] [--firmware-id ID]
// [--update8k]: these options are taken out of `arguments` (the signature
// and boot byte come from the register's own options). nullopt when
// --write-firmware is not there; an empty file with *error on a bad value.
struct FirmwareWriteRequest {
    QString file;
    FirmwareImageSpec image;
    bool container = false; // an update container with a 40-block updater
};
std::optional<FirmwareWriteRequest> TakeWriteFirmwareArguments(QStringList &arguments, QString *error);

// Writes the file the request asks for; false with the reason.
bool WriteFirmwareFile(const FirmwareWriteRequest &request, QString *error);

} // namespace regsim
