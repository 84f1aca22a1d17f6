/*
 * Carries a whole program download over a bus link and reports its course through a callback. The
 * file's ID, size and sum are examined first, then the link is configured and opened, and only
 * then do frames go out, so a bad file never occupies the port. Once the port is open, all
 * protocol steps run inside one lambda, so that success, failure and cancel meet at the same
 * hang-up and close. The link's data buffer is shared by all frames: each step fills it just
 * before the call that sends it.
 */
#include "comm/serial/SerialProgramDownload.h"

#include "comm/FirmwareFiles.h"
#include "comm/Scheduler.h"
#include "comm/TaskTypes.h"
#include "comm/TaskWorker.h"
#include "comm/serial/PrgTaskThd.h"
#include "core/Language.h"

#include <QFile>

namespace {

constexpr int Block = 256;
constexpr int BootAddress = 1234;
// 32 blocks of 256 bytes make the 8192 bytes of the first 8K.
constexpr int First8KBlocks = 32;

QString Step(int id, const char *english)
{
    return LangText(id, english);
}

// The failure mark is a text of its own, so one step text serves both the running and the failed
// state, as in "Downloading program" and "Downloading program: failed!".
QString Failed(int id, const char *english)
{
    return Step(id, english) + LangText(19133, ": failed!");
}

} // namespace

quint32 FileByteSum(QIODevice &stream)
{
    // Unsigned, so a very large sum wraps instead of overflowing. The bytes are added as quint8
    // because a plain char may be signed and would subtract for values from 0x80 up.
    quint32 sum = 0;
    if (!stream.seek(0))
        return 0;
    for (;;) {
        const QByteArray piece = stream.read(Block);
        // An empty piece means the end of the stream or a read error; both end the sum with what
        // was added so far.
        if (piece.isEmpty())
            return sum;
        for (const char c : piece)
            sum += quint8(c);
    }
}

bool SendProgramFile(IBusLink &link, const ProgramDownload &job, const ProgramReport &report)
{
    // The callback may be unset, in which case the job cannot be cancelled. It is asked again
    // before each exchange with the register, ahead of the call in the same condition, so a cancel
    // keeps the next frame from going out.
    const auto stopped = [&] { return job.cancelled && job.cancelled(); };
    // A step that failed because of a cancel says so.
    const auto fail = [&](const QString &text) {
        report(lkStatus, stopped() ? StoppedByUserText() : text, 0);
        report(lkFailed, TaskStatusText(TaskFailed), 0);
        return false;
    };
    report(lkEnd, TaskStatusText(TaskRunning), 0);

    // The file is checked before the line is touched: nothing half-valid goes out.
    QString why;
    const std::optional<QByteArray> id = ReadProgramId(job.fileName, &why);
    QFile file(job.fileName);
    if (!id || !file.open(QIODevice::ReadOnly)) {
        // An empty reason means that the ID was read but the file did not open, so the file's own
        // error text is used.
        report(lkStatus, why.isEmpty() ? QStringLiteral("%1: %2").arg(job.fileName, file.errorString()) : why, 0);
        return fail(Failed(19129, "Downloading program"));
    }
    const qint64 size = file.size();
    const quint8 command = job.first8K ? 16 : 15;
    // A normal download runs from startBlock to the end of the file: 65536 bytes with startBlock
    // 32 give 256 - 32 = 224 blocks. The first 8K always takes 32 blocks, whatever the file's
    // length.
    const int blocks = job.first8K ? First8KBlocks : int(size / Block) - job.startBlock;
    // The size must be a whole number of blocks and the range must lie inside the file. The
    // product is taken in 64 bits so that a large start block cannot overflow it. With first8K and
    // startBlock 0 the file needs at least 8192 bytes.
    bool sound = size % Block == 0 && blocks > 0 && job.startBlock >= 0 &&
                 qint64(job.startBlock + (job.first8K ? First8KBlocks : blocks)) * Block <= size;
    if (sound && !job.first8K) {
        // A file whose sum field is empty gets its sum on the way; any other
        // must carry a good one.
        const QByteArray bytes = file.readAll();
        const bool sumToFill = bytes.endsWith(QByteArray(2, '\0'));
        sound = sumToFill || CheckFirmwareBytes(bytes);
    }
    if (!sound) {
        report(lkStatus, FormatText(LangText(91950, "%s is not a valid program file; nothing was sent."), {job.fileName}),
               0);
        return fail(Failed(19129, "Downloading program"));
    }
    // Taken over the whole file even when startBlock skips part of it. An empty sum field adds
    // nothing, so the result is already the value to put there.
    const quint32 byteSum = FileByteSum(file);

    QByteArray ownSignature;
    // The signature may come from another file than the one sent; the ID that shapes the request
    // must then come from that file too.
    std::optional<QByteArray> checkId = id;
    if (job.checkProgram) {
        const QString signatureFile = job.signatureFile.isEmpty() ? job.fileName : job.signatureFile;
        QFile source(signatureFile);
        if (signatureFile != job.fileName)
            checkId = ReadProgramId(signatureFile, &why);
        if (!checkId || !source.open(QIODevice::ReadOnly)) {
            report(lkStatus, why.isEmpty() ? QStringLiteral("%1: %2").arg(signatureFile, source.errorString()) : why,
                   0);
            return fail(Failed(19128, "Program information check"));
        }
        ownSignature = ProgramSignature(source.read(Firmware::SignatureOffset + Firmware::SignatureSize));
    }

    link.setTracing(true);
    link.setCommName(job.port);
    link.setIsModem(job.isModem);
    link.setPhoneNumber(job.phoneNumber);
    link.setBaudRateCode(job.speedCode);
    link.setDataMode(false);
    // Nothing is open yet, so this exit and the failed opening below return without closing the
    // link.
    if (stopped())
        return fail(Failed(19130, "Port opened"));
    if (!link.SetActive(1, &why)) {
        if (!why.isEmpty())
            report(lkStatus, why, 0);
        return fail(Failed(19130, "Port opened"));
    }

    bool ok = false;
    const auto run = [&]() -> bool {
        report(lkStatus, Step(19130, "Port opened"), 0);
        // The text already says that dialling failed, so it goes without the failure mark.
        if (stopped() || (job.isModem && !link.Dial()))
            return fail(Step(19134, "Dialling failed."));
        if (stopped() || !link.WakeUpTwice())
            return fail(Failed(19131, "Connecting to the register"));
        report(lkStatus, Step(19131, "Connecting to the register") + QStringLiteral("..."), 0);
        if (stopped() || !link.Connect(BootAddress, true))
            return fail(Failed(19131, "Connecting to the register"));
        auto &data = link.data();
        if (job.checkProgram) {
            // Clears what earlier frames left in the shared buffer, so that only the two bytes set
            // below differ from zero in the request.
            data.fill(0);
            const bool zero = IsZeroProgramId(*checkId);
            data[0] = zero ? 0x5F : 0x7F;
            data[1] = zero ? 1 : 0;
            if (stopped() || !link.RequestData(14, 16))
                return fail(Failed(19128, "Program information check"));
            const QByteArray &own = ownSignature;
            const QByteArray theirs =
                ProgramSignature(QByteArrayView(reinterpret_cast<const char *>(data.data()), Block), 242);
            if (own != theirs)
                return fail(FormatText(Step(19142, "Program ID mismatch: file %s, register %s"),
                                       {QString::fromLatin1(own), QString::fromLatin1(theirs)}));
        }
        if (!job.first8K) {
            data[0] = 0x66;
            data[1] = 0xFE;
            if (stopped() || !link.SendCommand(command, 0))
                return fail(Failed(19129, "Downloading program"));
        }
        // The sum left the file at its end, so the position has to be set even for start block 0.
        if (!file.seek(qint64(job.startBlock) * Block))
            return fail(Failed(19129, "Downloading program"));
        report(lkStatus, Step(19129, "Downloading program") + QStringLiteral("..."), 0);
        for (int count = 0; count < blocks; ++count) {
            // Progress counts from 1 within this transfer, while the frame carries the block's
            // place in the file: with startBlock 32, "Packet 1" goes out as block 32.
            report(lkProgress, FormatText(Step(19028, "Packet %d"), {QString::number(count + 1)}), count + 1);
            const QByteArray block = file.read(Block);
            // A short block would leave bytes of the previous one at the end of the buffer, so it
            // ends the transfer.
            if (block.size() != Block)
                return fail(Failed(19129, "Downloading program"));
            std::copy(block.begin(), block.end(), data.begin());
            // Fills the empty sum field in the outgoing copy only; the file on disk stays as it
            // is. The low byte goes first and the upper 16 bits are dropped: a sum of 0x12345 is
            // sent as 0x45, 0x23.
            if (!job.first8K && count == blocks - 1 && data[254] == 0 && data[255] == 0) {
                data[254] = quint8(byteSum & 0xFF);
                data[255] = quint8((byteSum >> 8) & 0xFF);
            }
            if (stopped() || !link.SendCommand(command, quint16(job.startBlock + count)))
                return fail(Failed(19129, "Downloading program"));
        }
        // A cancel after the last block still keeps the closing frame from being sent.
        if (stopped())
            return fail(Failed(19132, "Finishing the transfer"));
        bool closed = false;
        if (job.first8K) {
            data[0] = 0x66;
            data[1] = 0xFE;
            closed = link.SendCommand(command, First8KBlocks);
        } else {
            closed = link.SendCommand(command, 1);
        }
        if (!closed)
            return fail(Failed(19132, "Finishing the transfer"));
        report(lkDone, TaskStatusText(TaskDone), 0);
        return true;
    };
    ok = run();
    // Hanging up needs the port, so it comes before the closing. It is done after a failed dial as
    // well.
    if (job.isModem)
        link.HangUp();
    link.SetActive(0);
    return ok;
}

void RegisterSerialProgramDownload()
{
    SetDownloadProgramFile(SendProgramFile);
    // The same "COM" name is registered with false for the ordinary serial tasks; the flag keeps
    // the two factories apart.
    RegisterWorkerFactory(QStringLiteral("COM"), true, [](const TArrTask &task, const TArrPP &ecr) -> TaskWorker * {
        return new TPrgTaskThd(task, ecr);
    });
}
