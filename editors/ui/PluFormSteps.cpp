// The PLU editor's steps behind its hidden buttons: Upload and the import
// of the read, the duplicate checks with the register comparison, and the
// two dialogs.
#include "editors/ui/PluForm.h"

#include "comm/EcrStatus.h"
#include "comm/NetworkCommands.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/TaskQueue.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"
#include "core/ui/LogViewer.h"
#include "core/ui/ProgressPanel.h"
#include "editors/PluDuplicates.h"
#include "editors/PluReadBack.h"
#include "editors/PluRecord.h"
#include "editors/PluTable.h"
#include "editors/ui/DeletePluForm.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/ExtraBarcodeForm.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Returns an empty array both for an empty file and for a failed open; only *error tells the two
// apart. It is left untouched on success, so callers pass an empty string and test whether it was
// filled.
QByteArray readFile(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return {};
    }
    return f.readAll();
}

void showMissingFile(QWidget *parent)
{
    Dialogs()->message(parent, QMessageBox::Information, LangCaption(10106, QStringLiteral("Message")),
                       LangText(10315, "The file does not exist."), QMessageBox::Ok, QMessageBox::Ok);
}

// The page control of the main window, off while a check runs.
class PagesOff {
public:
    // Looks for the tab widget from the form's top-level window downwards. A form that is not
    // inside a window with a pgcMain child leaves m_pages null, and the guard then does nothing.
    explicit PagesOff(QWidget *form)
    {
        if (QWidget *top = form->window())
            m_pages = top->findChild<QTabWidget *>(QStringLiteral("pgcMain"));
        if (m_pages)
            m_pages->setEnabled(false);
    }
    ~PagesOff()
    {
        // The QPointer turns null if the tab widget is destroyed while the check runs its event
        // loops, so this never touches a deleted widget.
        if (m_pages)
            m_pages->setEnabled(true);
    }
    // A copy would enable the pages again when it is destroyed, while the first guard still wants
    // them off.
    PagesOff(const PagesOff &) = delete;
    PagesOff &operator=(const PagesOff &) = delete;

private:
    QPointer<QTabWidget> m_pages;
};

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope keeps that balance on every way out.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// [Debug] ShowTime: the check shows how long each of its steps took.
class StepTimes {
public:
    explicit StepTimes(QWidget *parent)
        : m_parent(parent), m_on(IniFile(ConfigIniPath()).readBool(QStringLiteral("Debug"), QStringLiteral("ShowTime"), false))
    {
        m_clock.start();
    }
    // Shows the seconds since the previous call with three decimals: 1234 ms after the label reads
    // 1.234.
    void show(const char *label)
    {
        if (m_on)
            ShowInfo(m_parent, QString::fromLatin1(label) + QString::number(m_clock.elapsed() / 1000.0, 'f', 3));
        // Restarted after the message box has closed, so the time the box stays open is not
        // counted in the next step.
        m_clock.restart();
    }

private:
    QWidget *m_parent;
    bool m_on;
    QElapsedTimer m_clock;
};

} // namespace

// ---------------------------------------------------------------- Upload

bool TfrmPLU::uploadRange(int ecrId, int from, int to)
{
    // Equal bounds pass and read a single PLU.
    if (from > to) {
        ShowInfo(this, FormatText(LangText(91500, "PLU No From (%s) is above To (%s): nothing was read."),
                                  {QString::number(from), QString::number(to)}));
        return false;
    }
    if (ecrId < 0)
        return false;
    TfrmDUSck *scheduler = frmDUSck;
    // Held from here until both tasks are queued and their receivers registered. Each path that
    // opens a message or another window unlocks first, because a message box runs its own event
    // loop.
    QMutexLocker lock(&TaskLock);
    PluCancelled = false;
    const PluReadPackets packets = PluUploadPackets(from, to, PluRecsPerPacket);
    const QString tag = QStringLiteral("_%1_").arg(ecrId);
    QString why;
    const QString pluFile = MakeReportFileName(QStringLiteral("upPlu") + tag, &why);
    // Only tried when the first name could be made, so why keeps the reason of the first failure.
    const QString barcodeFile = pluFile.isEmpty() ? QString() : MakeReportFileName(QStringLiteral("upMPlu") + tag, &why);
    TArrTask plus;
    plus.arrCmd = ctUpPluData;
    plus.arrQelmId = ecrId;
    plus.arrFileName = pluFile;
    // The task's logo index field carries the first packet of the range here, and the total packet
    // count carries how many follow from it.
    plus.arrLogoIndex = packets.start;
    plus.arrTotalPackCnt = packets.count;
    plus.arrIsPrn = false;
    TArrTask barcodes;
    barcodes.arrCmd = ctUpMPlu;
    barcodes.arrQelmId = ecrId;
    barcodes.arrFileName = barcodeFile;
    barcodes.arrIsPrn = false;
    // The pair is queued whole or not at all, and leaves no file when not.
    const bool plusQueued = !barcodeFile.isEmpty() && AddTask(plus, &why);
    if (!plusQueued || !AddTask(barcodes, &why)) {
        // The PLU task is withdrawn only if it had been queued; both file names are handed over in
        // either case. The lock is still held, so the half-queued pair is taken back before
        // TaskLock is released.
        WithdrawRequest(plusQueued ? QList<TArrTask>{plus} : QList<TArrTask>{}, {pluFile, barcodeFile});
        lock.unlock();
        ShowError(this, FormatText(LangText(91501, "The read could not be queued: %s"), {why}));
        return false;
    }
    edtPluData = pluFile;
    edtMplu = barcodeFile;
    // Keeps the range together with the task numbers and files, since the operator may change From
    // and To before the reads end. Both states start at 0, not ended yet.
    m_read = UploadRead{plus.TaskID, barcodes.TaskID, from, to, pluFile, barcodeFile};
    m_reads.append(m_read);
    if (scheduler) {
        scheduler->receiveTask(plus.TaskID, this, [this](const TaskOutcome &o) { readEnded(o); });
        scheduler->receiveTask(barcodes.TaskID, this, [this](const TaskOutcome &o) { readEnded(o); });
    }
    lock.unlock();
    if (frmMain)
        frmMain->ShowTaskHistory();
    return true;
}

// Only this editor's Uploads import, each when its PLU read and its
// extra-barcode read have both ended done. At the first run the PLU read
// ends first; either may be run again from the history later.
void TfrmPLU::readEnded(const TaskOutcome &o)
{
    // A task number belongs to at most one pair here. Outcomes of tasks that no Upload of this
    // editor queued find nothing and are ignored.
    const auto it = std::find_if(m_reads.begin(), m_reads.end(), [&o](const UploadRead &r) {
        return o.taskId == r.pluTask || o.taskId == r.barcodeTask;
    });
    if (it == m_reads.end())
        return;
    const bool pluRead = o.taskId == it->pluTask;
    (pluRead ? it->pluState : it->barcodeState) = o.done ? 1 : 2;
    // This also holds back the message for a failed PLU read until the barcode read has ended, so
    // one Upload gives one message at its first run.
    if (pluRead && it->barcodeState == 0)
        return; // its extra barcodes are still to come
    // The states stay in m_reads, so a repeat can complete a pair. If the PLU read failed (2) and
    // the barcodes were done (1), a later good run of the PLU task alone makes it 1 and 1, and the
    // import starts.
    if (it->pluState == 1 && it->barcodeState == 1) {
        // A newer Upload may have replaced m_read and the two file names in the meantime. They are
        // set back to the pair that just ended, because ImportUploadedPlu takes its range and
        // files from them.
        m_read = *it;
        edtPluData = it->pluFile;
        edtMplu = it->barcodeFile;
        ImportUploadedPlu();
        return;
    }
    // When both reads failed, the barcode message is the one shown.
    const QString text =
        it->barcodeState == 2
            ? FormatText(LangText(91502, "Reading the extra barcodes (task %s) failed; the PLU table is "
                                         "unchanged. Try Upload again when the register is ready."),
                         {QString::number(it->barcodeTask)})
            : FormatText(LangText(91503, "Reading the PLU data (task %s) failed; the PLU table is "
                                         "unchanged. Try Upload again when the register is ready."),
                         {QString::number(it->pluTask)});
    ShowError(this, text);
}

bool TfrmPLU::ImportUploadedPlu()
{
    // The message boxes below run event loops in which another read can end and call this again;
    // m_importing turns that nested call away without a message.
    if (!ImportAllowed || m_importing)
        return false;
    m_importing = true;
    const auto done = qScopeGuard([this] { m_importing = false; });
    if (!QFile::exists(edtPluData)) {
        showMissingFile(this);
        return false;
    }
    if (!QFile::exists(edtMplu)) {
        ShowError(this, FormatText(LangText(91504, "The extra-barcode file %s does not exist; the PLU table is "
                                                   "unchanged."),
                                   {edtMplu}));
        return false;
    }
    QString why;
    const QByteArray pluBytes = readFile(edtPluData, &why);
    // The second file is read only when the first one succeeded. Both are in memory before the
    // table is touched, so a read error leaves the table as it was.
    const QByteArray barcodeBytes = why.isEmpty() ? readFile(edtMplu, &why) : QByteArray();
    if (!why.isEmpty()) {
        ShowError(this, FormatText(LangText(91505, "A received file could not be read; the PLU table is "
                                                   "unchanged.\n%s"),
                                   {why}));
        return false;
    }
    // The range of the Upload counts, not what the spin boxes show now. They serve only when
    // m_read holds no range, its bounds being 0 by default.
    const int from = m_read.from > 0 ? m_read.from : seFrom->value();
    const int to = m_read.to > 0 ? m_read.to : seTo->value();
    // The :: is needed: inside the class the plain name would find this method instead of the free
    // function that decodes the bytes.
    const PluReadBackRows rows = ::ImportUploadedPlu(MachineType, from, to, pluBytes);
    const ExtraBarcodeRows barcodes = ::ImportUploadedExtraBarcodes(from, to, barcodeBytes);
    TdxMemData &t = table();
    // Drops an edit still open in the grid before the rows under it are replaced.
    t.cancel();
    bool ok;
    {
        // The inner block ends the wait cursor before any of the messages below opens.
        WaitCursor cursor;
        ok = ReplacePluTable(t, MachineType, rows, barcodes, MaxExtraBarcodes, &why);
    }
    btnNew->setEnabled(true);
    if (!ok) {
        ShowError(this, FormatText(LangText(91506, "The PLUs read could not be put into the table; it is "
                                                   "unchanged.\n%s"),
                                   {why}));
        return false;
    }
    // From here on the import has succeeded. The notes are gathered into one warning and do not
    // change the result.
    QStringList notes;
    if (rows.cutTail)
        notes << FormatText(LangText(91507, "The file %s ends inside a record: only its whole records were read."),
                            {edtPluData});
    if (barcodes.cutTail)
        notes << FormatText(LangText(91507, "The file %s ends inside a record: only its whole records were read."),
                            {edtMplu});
    if (!rows.badTax.isEmpty())
        notes << FormatText(LangText(91508, "These PLUs carry a tax rate this machine type does not have; their tax "
                                            "letter was left empty: %s"),
                            {JoinPluNumbers(rows.badTax)});
    if (!notes.isEmpty())
        ShowWarning(this, notes.join(QLatin1Char('\n')));
    return true;
}

// ---------------------------------------------------------------- checks

bool TfrmPLU::writeAndOpenLog(const QStringList &findings)
{
    QString why;
    const QString file = WriteDuplicatesLog(findings, SysInfo.AppPath, QDateTime::currentDateTime(), &why);
    // An empty name is how WriteDuplicatesLog reports failure, with the reason in why. The
    // remembered log and first finding then stay those of the previous check.
    if (file.isEmpty()) {
        ShowError(this, LangText(23006, "Can not create a data folder. Check the access rights to the program "
                                        "folder.") +
                            QLatin1Char('\n') + why);
        return false;
    }
    m_findingsLog = file;
    // value(0) gives an empty string for an empty list, where at(0) would be out of range.
    m_firstFinding = findings.value(0);
    OpenLogFile(this, file);
    return true;
}

bool TfrmPLU::checkLocalDuplicates(int from, int to)
{
    // Posts the row being edited first, so that the codes are collected from what the operator
    // sees. If it cannot be posted, the check does not run.
    if (!postCurrent())
        return false;
    const LocalPluCodes codes = CollectLocalCodes(table(), from, to, MaxExtraBarcodes, MachineType == 2 ? 5120 : 1024);
    QStringList findings;
    if (!CheckLocalBarcodes(codes, findings) || !CheckLocalNames(codes, findings))
        return false;
    // Findings do not make the result false: true means the checks ran, not that nothing was
    // found. The result of writing the log is not passed on either.
    if (!findings.isEmpty())
        writeAndOpenLog(findings);
    return true;
}

// Blocks its caller in a local event loop while the scheduler goes on working. The loop ends on
// the task's final report or on the timeout.
bool TfrmPLU::waitForTask(int taskId, Tfrm_process *progress)
{
    TfrmDUSck *scheduler = frmDUSck;
    if (!scheduler)
        return false;
    // In minutes, 2 when the key is absent, which gives 120000 ms below. A negative value becomes
    // 0, and the wait then gives up at the first tick, after about 100 ms.
    const int minutes = std::max(0, IniFile(ConfigIniPath()).readInteger(QStringLiteral("Set"), QStringLiteral("Timeout"), 2));
    QEventLoop loop;
    int state = 0; // 0 waiting, 1 done, 2 failed
    const QMetaObject::Connection c =
        connect(scheduler, &TfrmDUSck::taskReported, &loop, [&, scheduler](int id, int kind) {
            // Reports of other tasks, and kinds that do not end a task, keep the loop waiting.
            if (id != taskId || (kind != lkDone && kind != lkFailed && kind != lkEnd))
                return;
            const int row = scheduler->history()->rowOfTask(id);
            // lkEnd alone does not say how the task ended, so its status text in the history
            // decides. A task without a history row counts as failed.
            const bool done = kind == lkDone ||
                              (kind == lkEnd && row >= 0 && scheduler->history()->text(row, TaskHistoryModel::ColStatus) == TaskStatusText(TaskDone));
            state = done ? 1 : 2;
            loop.quit();
        });
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        if (progress)
            progress->ProgressBar2->setValue(int(std::min<qint64>(clock.elapsed(), progress->ProgressBar2->maximum())));
        // Leaves state at 0, so a timeout returns false just like a failed task.
        if (clock.elapsed() >= qint64(minutes) * 60000)
            loop.quit();
    });
    if (progress) {
        progress->ProgressBar2->setRange(0, std::max(1, minutes * 60000));
        progress->ProgressBar2->show();
    }
    tick.start();
    // User input is held back, so the operator cannot edit the table or press a button in the
    // middle of a comparison; timers and scheduler signals still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(c);
    // The comparison's rows leave the history page.
    const int row = scheduler->history()->rowOfTask(taskId);
    if (row >= 0)
        scheduler->history()->removeTaskRow(row);
    return state == 1;
}

// Each ticked register: its PLUs (ctUpPluRealData), then its extra barcodes
// (ctUpMPlu), against the local codes. 0 when a read failed.
int TfrmPLU::compareWithRegisters(const LocalPluCodes &codes, Tfrm_process *progress, QStringList &findings)
{
    // With no register ticked the loop below is skipped and the result is 1, so only the local
    // checks count.
    const QList<int> ids = CheckedEcrIds(cleQelm);
    if (progress) {
        progress->ProgressBar1->setRange(0, std::max<int>(1, int(ids.size())));
        progress->ProgressBar1->setValue(0);
    }
    const int maxPlu = MachineType == 2 ? 9999 : 3000;
    const int perPacket = std::max(1, int(PluRecsPerPacket));
    StepTimes times(this);
    // Shared by the four ways a read can fail. The status text is cleared after showing, so a
    // later failure without its own text does not repeat this one.
    const auto failed = [this] {
        ShowError(this, LastTaskStatusText.isEmpty() ? LangText(13406, "Failed") : LastTaskStatusText);
        LastTaskStatusText.clear();
        return 0;
    };
    for (int id : ids) {
        const QString tag = QStringLiteral("_%1_").arg(id);
        QString why;
        TArrTask plus;
        plus.arrCmd = ctUpPluRealData;
        plus.arrQelmId = id;
        plus.arrFileName = MakeReportFileName(QStringLiteral("upPlu") + tag, &why);
        plus.arrLogoIndex = 0;
        // Integer division drops the remainder, and the added packet covers it: with 7 records per
        // packet, 3000 / 7 is 428, and 429 packets hold all 3000.
        plus.arrTotalPackCnt = maxPlu / perPacket + 1;
        plus.arrIsPrn = false;
        PluRealDataRecordSize = MachineType == 2 ? 94 : 84;
        {
            // The inner block releases TaskLock before waitForTask starts its event loop.
            QMutexLocker lock(&TaskLock);
            if (plus.arrFileName.isEmpty() || !AddTask(plus, &why)) {
                WithdrawRequest({}, {plus.arrFileName});
                lock.unlock();
                // Puts the queueing error where failed() looks for its text, so both kinds of
                // failure are shown the same way.
                LastTaskStatusText = why;
                return failed();
            }
        }
        if (!waitForTask(plus.TaskID, progress))
            return failed();
        times.show("UploadEcrPluName:");
        if (QFile::exists(plus.arrFileName)) {
            // Overwritten for each register, so after several the last one compared is what Check
            // Duplicates loads.
            lastComparisonPluFile = plus.arrFileName;
            CompareEcrPluRecords(codes, readFile(plus.arrFileName, &why), MachineType, findings);
        }
        times.show("_CheckEcrPluName:");
        TArrTask barcodes;
        barcodes.arrCmd = ctUpMPlu;
        barcodes.arrQelmId = id;
        barcodes.arrFileName = MakeReportFileName(QStringLiteral("upPluBarCode") + tag, &why);
        barcodes.arrIsPrn = false;
        {
            QMutexLocker lock(&TaskLock);
            if (barcodes.arrFileName.isEmpty() || !AddTask(barcodes, &why)) {
                WithdrawRequest({}, {barcodes.arrFileName});
                lock.unlock();
                LastTaskStatusText = why;
                return failed();
            }
        }
        if (!waitForTask(barcodes.TaskID, progress))
            return failed();
        times.show("UploadEcrPluBarcode:");
        if (QFile::exists(barcodes.arrFileName)) {
            lastComparisonBarcodeFile = barcodes.arrFileName;
            CompareEcrExtraBarcodes(codes, readFile(barcodes.arrFileName, &why), MaxPluCount, findings);
        }
        times.show("_CheckEcrPluBarcode:");
        if (progress)
            progress->ProgressBar1->setValue(progress->ProgressBar1->value() + 1);
    }
    return 1;
}

// Runs the local checks before the slow register reads and collects everything in one findings
// list. A step that fails returns at once with 0, and what was found up to then is not logged.
int TfrmPLU::CheckDuplicatesAgainstEcr(int from, int to)
{
    // Created first, so the pages come back on whichever return is taken.
    PagesOff pages(this);
    if (!postCurrent())
        return 0;
    Tfrm_process progress(this);
    progress.setWindowTitle(KeyedText("L1", "Update download Plus, wait please..."));
    StepTimes times(this);
    const LocalPluCodes codes = CollectLocalCodes(table(), from, to, MaxExtraBarcodes, MachineType == 2 ? 5120 : 1024);
    times.show("_GetLocalBarcodeName:");
    QStringList findings;
    if (!CheckLocalBarcodes(codes, findings))
        return 0;
    times.show("_CheclLocalPluBarCode:");
    if (!CheckLocalNames(codes, findings))
        return 0;
    times.show("_CheclLocalPluName:");
    progress.show();
    if (compareWithRegisters(codes, &progress, findings) == 0)
        return 0;
    {
        WaitCursor cursor;
        CheckBlankDepartments(table(), from, to, findings);
    }
    progress.close();
    if (findings.isEmpty())
        return 1;
    // Findings that could not be logged count as a failed check, so 2 always means that a log was
    // written.
    return writeAndOpenLog(findings) ? 2 : 0;
}

bool TfrmPLU::reloadFromLastComparison()
{
    if (lastComparisonPluFile.isEmpty() || !QFile::exists(lastComparisonPluFile)) {
        showMissingFile(this);
        return false;
    }
    QString why;
    const QByteArray real = readFile(lastComparisonPluFile, &why);
    const QByteArray extra = lastComparisonBarcodeFile.isEmpty() ? QByteArray() : readFile(lastComparisonBarcodeFile, &why);
    PluReadBackRows rows;
    const int size = PluRealDataRecordBytes(MachineType, PluRecordNameWidth);
    // Only whole records are decoded. With a size of 84 and a file of 200 bytes, the records at 0
    // and 84 are read and the last 32 bytes are left, which sets cutTail.
    for (qsizetype at = 0; at + size <= real.size(); at += size) {
        const std::optional<TPluDataRec> r =
            DecodePluRealData(RecordBytes(real.constData(), size_t(real.size())), int(at), MachineType, PluRecordNameWidth);
        if (r && !r->empty)
            rows.plus << *r;
    }
    rows.cutTail = real.size() % size != 0;
    // The comparison reads the extra barcodes without a From..To range, so the full number range
    // is taken here and not the spin boxes.
    const ExtraBarcodeRows barcodes = ::ImportUploadedExtraBarcodes(1, MaxPluCount, extra);
    table().cancel();
    if (!ReplacePluTable(table(), MachineType, rows, barcodes, MaxExtraBarcodes, &why)) {
        ShowError(this, FormatText(LangText(91506, "The PLUs read could not be put into the table; it is "
                                                   "unchanged.\n%s"),
                                   {why}));
        return false;
    }
    return true;
}

void TfrmPLU::blankNames(const QList<int> &numbers)
{
    TdxMemData &t = table();
    if (!t.isActive())
        return;
    const int nameField = t.fieldIndex(QStringLiteral("Name"));
    // Keeps the grid from following the cursor through each locate; it must be paired with
    // enableControls below, so the loop has no early return.
    t.disableControls();
    for (int n : numbers) {
        // Numbers that are not in the table are skipped.
        if (!t.locate(QStringLiteral("PluNo"), n))
            continue;
        // A row that cannot be edited or refuses the empty name is cancelled, so no open edit is
        // carried into the next locate.
        if (t.edit() && t.field(nameField).setAsString(QString()))
            t.post();
        else
            t.cancel();
    }
    // The locates moved the cursor, so the table is left on its first record, whatever row was
    // current before.
    t.first();
    t.enableControls();
}

// ---------------------------------------------------------------- steps

void InstallPluEditorSteps()
{
    PluEditorHooks &hooks = PluHooks();
    // The steps capture nothing and get the form with each call, so they stay valid when an editor
    // is destroyed and another is created. The result of uploadRange is dropped here.
    hooks.upload = [](TfrmPLU &form, int ecrId, int from, int to) { form.uploadRange(ecrId, from, to); };
    hooks.checkDuplicates = [](TfrmPLU &form, int from, int to) { return form.CheckDuplicatesAgainstEcr(from, to); };
    hooks.editExtraBarcodes = [](TfrmPLU &form, int pluNo, const QString &name) {
        TdxMemData &t = form.table();
        TExtraBarcodeInfo info;
        info.PluNo = pluNo;
        info.PluName = name;
        for (int k = 1; k <= PluTableExtraBarcodeFields; ++k) {
            const int f = t.fieldIndex(QStringLiteral("barcode%1").arg(k));
            // A missing field still adds an empty entry, so entry k - 1 of the list always belongs
            // to field barcode k. The values come from the table's current record, which therefore
            // has to be the one of pluNo.
            info.Barcodes << (f >= 0 ? t.field(f).asString() : QString());
        }
        TfrmExtraBarcode dialog(&form);
        dialog.SetInfo(info);
        dialog.exec();
    };
    hooks.prepareDeletePlu = [](TfrmPLU &form) {
        TfrmDeletePLU dialog(&form);
        dialog.exec();
        // The names are blanked after the dialog has closed, for the numbers it then returns.
        form.blankNames(dialog.numbers());
    };
}
