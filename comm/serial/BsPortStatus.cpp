// The register status check that decides whether, and as what, a command
// starts, and the serial commands that run through more than one command
// code: the PLU erase before the records, the settings read-modify-write and
// the SD card back-up walk. All of it runs on the pool's I/O thread with the
// channel's lock held, like the rest of the session.

#include "comm/serial/BsPort.h"

#include "comm/EcrStatus.h"
#include "comm/SdCardNames.h"
#include "core/Language.h"

#include <QDir>
#include <QStringEncoder>

namespace {

QString Text(int id, const char *english)
{
    return LangText(id, english);
}

QString Keyed(const char *key, const char *def)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(def));
    return t.isEmpty() ? QString::fromLatin1(def) : t;
}

QString OnSaleText()
{
    return Keyed("L183", "ECR IS ON SALE");
}

QString OpenSalesText()
{
    return EcrStatusCheckText(EcrStatusCheck::OpenSales);
}

bool PluTypeOneOrTwo(int machineType)
{
    return machineType == 1 || machineType == 2;
}

} // namespace

// --- status check ---

void TBsPort::refuseCommand(const QString &text, bool pluChain)
{
    if (pluChain)
        m_pluChainState = 2;
    endSession(2, text);
}

void TBsPort::startPacket(TCmdType cmd)
{
    m_bytesSent = 0;
    m_curCmd = cmd;
    m_packetState = 0;
}

void TBsPort::statusReply(const Frame &f)
{
    // The command's sequence numbers keep rising past the status request's.
    TCmdTableEntry &own = entry(m_enumCmd);
    m_nextSeq = std::max<quint16>(quint16(m_nextSeq + 1), own.SeqNo);
    own.SeqNo = std::max<quint16>(m_nextSeq, entry(ctUpEcrStatus).SeqNo);

    // Only this reply's bytes count: a field past its data reads 0.
    const int ecrId = m_cfg.task.arrQelmId;
    const TEcrStatus s = EcrStatus.store(ecrId, ReadEcrStatus(f.data));
    if (m_incomingCall) {
        // A register that called in: its status is all that was asked (the
        // end of the session puts the call down).
        m_state = '0';
        endSession(3, QString());
        return;
    }
    const int type = m_cfg.machineType;
    const bool fits = MachineTypeFits(s.ModelKind, s.ModelSub, type);
    const QString misfit = fits ? QString() : MachineTypeMisfitText(s.ModelKind, s.ModelSub, type);
    const TCmdType cmd = m_enumCmd;
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();

    switch (cmd) {
    case ctDnEPLU:
    case ctDnUPLU: {
        if (!fits)
            return refuseCommand(misfit, true);
        if (cmd == ctDnUPLU && PluTypeOneOrTwo(type) && !s.FirstDeviceText.isEmpty() &&
            (s.DeviceText != s.FirstDeviceText || s.StatusFlag21)) {
            EcrStatus.clearDeviceTexts(ecrId);
            return refuseCommand(Keyed("L219", "Need to Upload afresh"), true);
        }
        if (s.OnSale)
            return refuseCommand(OnSaleText(), true);
        if (cmd == ctDnUPLU && !PluTypeOneOrTwo(type) && s.StatusValue > 0 && !s.StatusFlag11)
            return refuseCommand(OpenSalesText(), true);
        if (s.StatusValue > 0) {
            if (!(cmd == ctDnUPLU && PluTypeOneOrTwo(type)))
                return refuseCommand(OpenSalesText(), true);
            if (m_pluChainState != 3)
                return refuseCommand(QString(), true);
        } else if (type == 1 && m_pluChainState != 3) {
            return refuseCommand(QString(), true);
        }
        if (cmd == ctDnEPLU) {
            m_bytesSent = 0;
            sendErase();
            return;
        }
        startPacket(cmd);
        break;
    }
    case ctDnPSetting:
    case ctDnLogo:
    case ctDnPrg64K:
    case ctDnPrg60K:
    case ctDnEcrPrg:
        if (!fits)
            return refuseCommand(misfit, false);
        if (s.OnSale)
            return refuseCommand(OnSaleText(), false);
        if (!s.Ready)
            return refuseCommand(EcrStatusCheckText(EcrStatusCheck::NotReady), false);
        if (cmd == ctDnPSetting) {
            // The register's own block is read first; only the task's part
            // of it is changed before it goes back.
            m_settingsPatch = true;
            m_enumCmd = m_curCmd = ctUpPSetting;
            m_steps = SerialStepsOf(ctUpPSetting);
            m_requestState = 0;
            break;
        }
        startPacket(cmd);
        break;
    case ctUpPSetting:
    case ctUpPluRealData:
        if (!fits)
            return refuseCommand(misfit, false);
        m_curCmd = cmd;
        m_requestState = 0;
        break;
    case ctDnDep:
    case ctDnGroup:
    case ctDnHotkey:
    case ctDnFiscalPara:
    case ctDnEFTPara:
    case ctDnCurrencyMsg:
        if (!fits)
            return refuseCommand(misfit, false);
        startPacket(cmd);
        break;
    case ctDnMPlu:
        if (m_pluChainState != 3)
            return refuseCommand(QString(), false);
        if (s.OnSale)
            return refuseCommand(OnSaleText(), false);
        if (s.StatusValue > 0)
            return refuseCommand(OpenSalesText(), false);
        startPacket(cmd);
        break;
    case ctDeletePLU:
        if (!fits)
            return refuseCommand(misfit, false);
        if (s.StatusValue > 0 && !s.StatusFlag11)
            return refuseCommand(OpenSalesText(), false);
        own.SeqNo = 0;
        startPacket(cmd);
        break;
    default:
        // A command whose status was asked again (the register announced
        // another id) goes on as it started.
        if (!m_steps)
            return;
        m_curCmd = cmd;
        if (m_fileMode == 1)
            startPacket(cmd);
        else
            m_requestState = 0;
        break;
    }
    sendNextStep();
}

// --- settings read-modify-write ---

void TBsPort::settingsBlockEnd()
{
    const QString file = m_out.fileName();
    QString unwritten;
    if (!closeFiles(&unwritten)) {
        endSession(2, unwritten);
        return;
    }
    // The block read is whole and stays, whatever becomes of the download.
    if (!ReceivedFiles::commit(file, &unwritten)) {
        endSession(2, unwritten);
        return;
    }
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    // The patch carries the settings as they were when the task started; it
    // runs here and never waits on the forms' thread.
    if (!m_cfg.settingsPatch) {
        endSession(2, Text(91005, "The settings were not sent: they can be changed only while the parameter dialog "
                                  "is open."));
        return;
    }
    QString why;
    if (!m_cfg.settingsPatch(file, m_cfg.task.arrSettingsPart, &why)) {
        // The uploaded block stays in the file; nothing goes to the register.
        endSession(2, why.isEmpty() ? Text(91006, "The settings block could not be prepared; nothing was sent.") : why);
        return;
    }
    m_in.setFileName(file);
    if (!m_in.open(QIODevice::ReadOnly)) {
        endSession(2, QStringLiteral("%1: %2").arg(file, m_in.errorString()));
        return;
    }
    m_fileMode = 1;
    m_settingsPatch = false;
    m_enumCmd = m_curCmd = ctDnPSetting;
    m_steps = SerialStepsOf(ctDnPSetting);
    entry(ctDnPSetting).SeqNo = quint16(m_recordNo + 1);
    m_recordNo = 0;
    m_requestState = -1;
    m_bytesSent = 0;
    m_packets = 0; // the progress counts the packets of the block sent back
    m_packetState = 0;
}

// --- SD card back-up walk ---

bool TBsPort::prepareSdWalk(QString *error)
{
    m_backupDirs.clear();
    m_backupFiles.clear();
    m_dirIndex = 0;
    m_fileIndex = 0;
    m_sdPath.clear();
    const QString &folder = m_cfg.task.arrBackupDir;
    if (folder.isEmpty()) {
        *error = Text(91007, "No back-up folder was chosen for the SD card copy.");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = FormatText(Text(91008, "The back-up folder \"%s\" cannot be created."), {folder});
        return false;
    }
    return true;
}

QByteArray TBsPort::sdRequestData() const
{
    QStringEncoder cp1250("windows-1250");
    return cp1250.isValid() ? QByteArray(cp1250.encode(m_sdPath)) : m_sdPath.toLatin1();
}

void TBsPort::sdRequestDue()
{
    if (pastLimit())
        return;
    m_retriesLeft = 5;
    m_sentTick = m_clock.nowMs();
    if (m_requestState == 1)
        m_requestState = 0;
}

void TBsPort::sdBlock(const Frame &f)
{
    ++m_upReplies;
    if (f.cmdClass == 0x85 && m_curCmd == ctBackUpPath)
        sdListing(f);
    else if (f.cmdClass == 0x86 && m_curCmd == ctBackUpFile && m_fileMode == 2)
        sdFileBlock(f);
}

void TBsPort::sdListing(const Frame &f)
{
    if (!f.data.isEmpty()) {
        if (f.seq != m_lastBlockSeq) {
            m_lastBlockSeq = f.seq;
            ++m_recordNo;
            const SdEntry e = ParseSdEntry(f.data);
            const QString parent = m_dirIndex == 0 ? QString() : m_backupDirs.value(m_dirIndex - 1);
            const QString path = parent + QLatin1Char('\\') + e.name;
            const QString local =
                IsSafeSdEntryName(e.name, e.isDir) ? SdLocalPath(m_cfg.task.arrBackupDir, path) : QString();
            if (local.isEmpty()) {
                // A name from the card that could leave the back-up folder: skipped, the rest is copied.
                addLog(FormatText(Text(91012, "SD card entry \"%s\" in \"%s\" refused: not a plain name."),
                                  {e.isDir ? e.name + QStringLiteral(" D") : e.name,
                                   parent.isEmpty() ? QStringLiteral("\\") : parent}));
            } else if (e.isDir) {
                if (QDir().mkpath(local))
                    m_backupDirs << path;
                else
                    emitEvent(SerialEvent::WriteError,
                              FormatText(Text(91011, "The folder \"%s\" cannot be created."), {local}));
            } else {
                // Only its part until it is copied whole: a task that fails keeps none such.
                QString why;
                if (ReceivedFiles::reserve(local, m_cfg.task.TaskID, &why))
                    m_backupFiles << path;
                else
                    emitEvent(SerialEvent::WriteError, QStringLiteral("%1: %2").arg(local, why));
            }
        }
        sdRequestDue();
        return;
    }
    // An empty block already seen ended this listing once: it moves nothing again.
    if (f.seq == m_lastBlockSeq)
        return;
    m_lastBlockSeq = f.seq;
    ++m_recordNo;
    if (m_dirIndex < m_backupDirs.size()) {
        m_sdPath = m_backupDirs.at(m_dirIndex++);
        sdRequestDue();
        return;
    }
    if (m_backupFiles.isEmpty()) {
        sdWalkDone();
        return;
    }
    m_enumCmd = m_curCmd = ctBackUpFile;
    m_steps = SerialStepsOf(ctBackUpFile);
    entry(ctBackUpFile).SeqNo = m_recordNo;
    openNextSdFile();
}

void TBsPort::openNextSdFile()
{
    m_sdPath = m_backupFiles.at(m_fileIndex++);
    const QString local = SdLocalPath(m_cfg.task.arrBackupDir, m_sdPath);
    if (!m_out.open(local, m_cfg.task.TaskID)) {
        endSession(2, QStringLiteral("%1: %2").arg(local, m_out.reason()));
        return;
    }
    // The limit holds for each file of the card.
    m_upBytes = 0;
    m_upReplies = 0;
    m_fileMode = 2;
    sdRequestDue();
}

void TBsPort::sdFileBlock(const Frame &f)
{
    if (!f.data.isEmpty()) {
        if (writeBlock(f))
            ++m_recordNo;
        sdRequestDue();
        return;
    }
    if (f.seq == m_lastBlockSeq)
        return;
    m_lastBlockSeq = f.seq;
    QString unwritten;
    if (!closeFiles(&unwritten)) {
        endSession(2, unwritten);
        return;
    }
    // This file of the card is whole, whatever becomes of the rest.
    if (!ReceivedFiles::commit(m_out.fileName(), &unwritten)) {
        endSession(2, unwritten);
        return;
    }
    if (m_fileIndex < m_backupFiles.size()) {
        openNextSdFile();
        return;
    }
    sdWalkDone();
}

void TBsPort::sdWalkDone()
{
    m_dirIndex = 0;
    done(Text(16123, "Upload finished!"));
}
