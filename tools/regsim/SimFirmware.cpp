/*
 * Plays the register's part in a program download and builds files to try one with.
 * AnswerProgramDatagram splits a datagram and passes it to received, which logs the frame, sorts
 * its block into the program or boot image and mirrors it to the folder; a refusal comes back as
 * NAK. m_mutex guards the whole store and is not recursive, so put, rewrite and path take no lock
 * and received must hold it around them. The builders at the end share no state with the store.
 */
#include "tools/regsim/SimFirmware.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace regsim {

namespace {

constexpr int Block = 256;
constexpr int CmdQuery = 14;
constexpr int CmdProgram = 15;
constexpr int CmdBoot = 16;
constexpr char Ack = 0x02;
constexpr char Nak = 0x55;

const QString ProgramFile = QStringLiteral("firmware-program.bin");
const QString BootFile = QStringLiteral("firmware-boot.bin");
const QString UpdateFile = QStringLiteral("firmware-update.bin");
const QString LogFile = QStringLiteral("firmware.log");

} // namespace

void FirmwareStore::setFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

void FirmwareStore::setOptions(const FirmwareOptions &options)
{
    QMutexLocker lock(&m_mutex);
    m_options = options;
    // New options arm the single refusal again.
    m_nakDone = false;
}

QString FirmwareStore::path(const QString &file) const
{
    return QDir(m_folder).filePath(file);
}

void FirmwareStore::rewrite(const QString &file, const QByteArray &bytes) const
{
    if (m_folder.isEmpty())
        return;
    // QSaveFile puts the new content in place only at commit, so a reader finds the old file or
    // the new one, not a part.
    QSaveFile out(path(file));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(bytes);
        out.commit();
    }
}

void FirmwareStore::put(QByteArray &image, const QString &file, qsizetype offset, QByteArrayView data)
{
    // Blocks may come in any order: a gap before the offset is filled with zeros.
    if (image.size() < offset + data.size())
        image.resize(offset + data.size(), '\0');
    image.replace(offset, data.size(), data.data(), data.size());
    if (m_folder.isEmpty())
        return;
    // Only the block itself is written: a whole image per block would be slow.
    QFile out(path(file));
    // ReadWrite keeps what the file holds, where WriteOnly would empty it at each block.
    if (out.open(QIODevice::ReadWrite) && out.seek(offset))
        out.write(data.data(), data.size());
}

bool FirmwareStore::received(int command, int parameter, QByteArrayView data)
{
    QMutexLocker lock(&m_mutex);
    // Command 15 parameters 0 and 1 and command 16 parameters from 32 on carry no block, so
    // nakParameter cannot refuse them.
    const bool block = (command == CmdProgram && parameter >= 2) || (command == CmdBoot && parameter < 32);
    FirmwareFrame frame{command, parameter, false};
    if (block && parameter == m_options.nakParameter && !m_nakDone) {
        m_nakDone = true;
        frame.refused = true;
    }
    m_frames.append(frame);
    if (!m_folder.isEmpty()) {
        QFile log(path(LogFile));
        if (log.open(QIODevice::Append))
            log.write(QStringLiteral("%1 %2%3\n")
                          .arg(command)
                          .arg(parameter)
                          .arg(frame.refused ? QStringLiteral(" refused") : QString())
                          .toLatin1());
    }
    // A refused frame is listed but changes no image, so the sender's repeat of it is taken as if
    // it were the first.
    if (frame.refused)
        return false;
    const QByteArrayView blockData = data.first(qMin<qsizetype>(data.size(), Block));
    if (command == CmdProgram) {
        if (parameter == 0) {
            // A new transfer starts the program image afresh.
            m_program.clear();
            rewrite(ProgramFile, {});
            m_seriesHasBlocks = false;
        } else if (parameter >= 2) {
            // Parameter 32 lands at 32 x 256 = 8192. As blocks begin at parameter 2, the first 512
            // bytes stay zero.
            put(m_program, ProgramFile, qsizetype(parameter) * Block, blockData);
            m_seriesHasBlocks = true;
        }
    } else if (command == CmdBoot && parameter < 32) {
        if (m_seriesHasBlocks) {
            // The transfer before a first-8K one was the updater.
            m_update = m_program;
            m_program.clear();
            rewrite(UpdateFile, m_update);
            rewrite(ProgramFile, {});
            // Cleared so that the move happens once: the next first-8K block would otherwise copy
            // the emptied program over the updater.
            m_seriesHasBlocks = false;
        }
        if (parameter == 0) {
            m_boot.clear();
            rewrite(BootFile, {});
        }
        put(m_boot, BootFile, qsizetype(parameter) * Block, blockData);
    }
    return true;
}

QByteArray FirmwareStore::queryAnswer() const
{
    QMutexLocker lock(&m_mutex);
    QByteArray data(Block, '\0');
    const QByteArray sig = m_options.signature.left(4);
    data.replace(242, sig.size(), sig);
    data[255] = char(m_options.bootByte);
    return data;
}

FirmwareOptions FirmwareStore::options() const
{
    QMutexLocker lock(&m_mutex);
    return m_options;
}

QList<FirmwareFrame> FirmwareStore::frames() const
{
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

QByteArray FirmwareStore::program() const
{
    QMutexLocker lock(&m_mutex);
    return m_program;
}

QByteArray FirmwareStore::boot() const
{
    QMutexLocker lock(&m_mutex);
    return m_boot;
}

QByteArray FirmwareStore::update() const
{
    QMutexLocker lock(&m_mutex);
    return m_update;
}

void FirmwareStore::clear()
{
    // Only what is in memory goes: files, folder and options stay, and the refusal is armed again.
    QMutexLocker lock(&m_mutex);
    m_frames.clear();
    m_program.clear();
    m_boot.clear();
    m_update.clear();
    m_seriesHasBlocks = false;
    m_nakDone = false;
}

QByteArray AnswerProgramDatagram(FirmwareStore &store, QByteArrayView datagram)
{
    if (datagram.size() < 3)
        return {};
    const int type = quint8(datagram[0]);
    // The bytes 0F 20 00 are command 15 with parameter 32.
    const int number = quint8(datagram[1]) | quint8(datagram[2]) << 8;
    const QByteArrayView data = datagram.sliced(3);
    if (type != CmdQuery && type != CmdProgram && type != CmdBoot)
        return {};
    if (!store.received(type, number, data))
        return QByteArray(1, Nak);
    if (type == CmdQuery && number == 16) {
        QByteArray reply;
        reply.append(char(CmdQuery)).append(char(16)).append(char(0));
        reply.append(store.queryAnswer());
        // A whole answer is 3 + 256 = 259 bytes. A smaller size cuts it, but at least one byte is
        // left, since an empty result means no answer.
        return reply.left(qMax(1, store.options().queryReplySize));
    }
    return QByteArray(1, Ack);
}

QByteArray BuildFirmwareImage(const FirmwareImageSpec &spec)
{
    // 33 blocks are 8448 bytes, enough for the fields just past the first 8K; up to 32767 the
    // count fits the two bytes at 8192.
    if (spec.blocks < 33 || spec.blocks > 32767)
        return {};
    const qsizetype size = qsizetype(spec.blocks) * Block;
    QByteArray image(size, '\0');
    // A small linear congruential filler: varied bytes, the same for a seed.
    quint32 x = spec.seed * 2654435761u + 12345u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = char(x >> 16);
    }
    image[8191] = char(spec.bootByte);
    // High byte first, unlike the sum at the end: 160 blocks give 00 A0.
    image[8192] = char(spec.blocks >> 8);
    image[8193] = char(spec.blocks & 0xFF);
    const QByteArray id = spec.id.leftJustified(8, '\0', true);
    image.replace(8274, 8, id);
    // True from 128 blocks (32768 bytes) on; the extra 2 keeps the signature clear of the sum
    // field.
    if (size >= 32754 + 4 + 2)
        image.replace(32754, 4, spec.signature.leftJustified(4, '\0', true));
    quint16 sum = 0;
    // The sum leaves out the first 8K and its own two bytes. It covers the fields set above, so it
    // must come after them.
    for (qsizetype i = 8192; i < size - 2; ++i)
        sum = quint16(sum + quint8(image[i]));
    image[size - 2] = char(spec.zeroSum ? 0 : sum & 0xFF);
    image[size - 1] = char(spec.zeroSum ? 0 : sum >> 8);
    return image;
}

QByteArray BuildUpdateContainer(const QByteArray &updater, const QByteArray &program, std::optional<qint32> length,
                                const QByteArray &tag)
{
    QByteArray head(Block, '\0');
    head.replace(0, qMin<qsizetype>(tag.size(), 16), tag.left(16));
    const quint32 l = quint32(length.value_or(qint32(updater.size())));
    // High byte first: a 40-block updater is 10240 bytes, 00 00 28 00, and the program then starts
    // at 256 + 10240 = 10496. A given length changes only this field, not the data.
    head[18] = char(l >> 24);
    head[19] = char(l >> 16);
    head[20] = char(l >> 8);
    head[21] = char(l);
    return head + updater + program;
}

std::optional<FirmwareWriteRequest> TakeWriteFirmwareArguments(QStringList &arguments, QString *error)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--write-firmware"));
    if (at < 0)
        return std::nullopt;
    FirmwareWriteRequest r;
    r.file = arguments.value(at + 1);
    arguments.remove(at, qMin<qsizetype>(2, arguments.size() - at));
    if (r.file.isEmpty() || r.file.startsWith(QLatin1String("--"))) {
        *error = QStringLiteral("--write-firmware needs a file name");
        // An empty file name is how the caller tells an error from a good request.
        r.file.clear();
        return r;
    }
    // Takes an option and its value out of the list, so the caller can parse what is left; an
    // option standing last yields an empty value.
    const auto take = [&](const char *name) -> std::optional<QString> {
        const qsizetype i = arguments.indexOf(QLatin1String(name));
        if (i < 0)
            return std::nullopt;
        const QString value = arguments.value(i + 1);
        arguments.remove(i, qMin<qsizetype>(2, arguments.size() - i));
        return value;
    };
    if (const std::optional<QString> blocks = take("--firmware-blocks")) {
        bool ok = false;
        r.image.blocks = blocks->toInt(&ok);
        if (!ok || r.image.blocks < 33 || r.image.blocks > 32767) {
            *error = QStringLiteral("bad firmware blocks \"%1\" (33..32767)").arg(*blocks);
            r.file.clear();
            return r;
        }
    }
    if (const std::optional<QString> id = take("--firmware-id"))
        r.image.id = id->toLatin1().left(8);
    const qsizetype container = arguments.indexOf(QStringLiteral("--update8k"));
    if (container >= 0) {
        r.container = true;
        arguments.remove(container);
    }
    return r;
}

bool WriteFirmwareFile(const FirmwareWriteRequest &request, QString *error)
{
    QByteArray bytes = BuildFirmwareImage(request.image);
    if (bytes.isEmpty()) {
        *error = QStringLiteral("bad firmware blocks %1").arg(request.image.blocks);
        return false;
    }
    if (request.container) {
        FirmwareImageSpec updater = request.image;
        updater.blocks = 40;
        // Another seed gives the updater other filler than the program, so the two can be told
        // apart.
        updater.seed = request.image.seed + 1000;
        bytes = BuildUpdateContainer(BuildFirmwareImage(updater), bytes);
    }
    QSaveFile out(request.file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        *error = QStringLiteral("%1: %2").arg(request.file, out.errorString());
        return false;
    }
    return true;
}

} // namespace regsim
