/*
 * Turns the ticked registers of a check list into queued receive tasks, keeping files, list rows
 * and tasks in step. Each register is handled as a unit: file names first, then the list row that
 * records them, then the tasks, with a rollback if a step reports failure. The work runs under
 * TaskLock with the list's controls disabled, and messages wait until both are released.
 */
#include "reports/ui/ReceiveUpload.h"

#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "comm/ui/ShellWindow.h"
#include "core/Language.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"

#include <QListWidget>
#include <QMutexLocker>

bool DropListRow(TdxMemData &list, int recId)
{
    list.disableControls();
    // The && matters: deleteRecord removes the current row, so it may run only after locate has
    // moved to the wanted one.
    const bool dropped = list.locate(list.fieldDef(0).name, recId) && list.deleteRecord();
    list.enableControls();
    return dropped;
}

QList<int> QueueReceiveTasks(QWidget *form, QListWidget *cleQelm, TdxMemData *list,
                             const QList<ReceiveRequest> &requests)
{
    QList<int> queued;
    if (!list || !list->isActive())
        return queued;
    QStringList gone;
    QString failure;
    list->disableControls();
    {
        // The inner block ends this lock before the messages below; a modal dialog shown under it
        // would keep other users of TaskLock waiting.
        QMutexLocker lock(&TaskLock);
        // With 3, 7 and 9 ticked, two requests each and a failure at 7, the two tasks of 3 stay, 7
        // is withdrawn and 9 is not reached.
        for (int i = 0; i < cleQelm->count() && failure.isEmpty(); ++i) {
            const QListWidgetItem *item = cleQelm->item(i);
            if (item->checkState() != Qt::Checked)
                continue;
            const int id = item->data(Qt::UserRole).toInt();
            // The item names its register by id: a rebuilt list never sends elsewhere.
            if (FindEcrIndex(id) < 0) {
                gone << item->text();
                continue;
            }
            // What this register's request made goes again if a step of it
            // fails: its files, its row and its tasks are all there or none.
            QStringList files;
            QList<TArrTask> tasks;
            int row = -1;
            const auto withdraw = [&] {
                WithdrawRequest(tasks, files);
                if (row >= 0)
                    DropListRow(*list, row);
            };
            for (const ReceiveRequest &r : requests) {
                // Prefix "upD" and register 7 give the name start "upD_7_". Files are added in
                // request order, so files[k] belongs to requests[k] below.
                const QString file = MakeReportFileName(QStringLiteral("%1_%2_").arg(r.prefix).arg(id), &failure);
                if (file.isEmpty())
                    break;
                files << file;
            }
            if (!failure.isEmpty()) {
                withdraw();
                break;
            }
            bool rowOk = list->append() && list->fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(id);
            for (int k = 0; rowOk && k < requests.size(); ++k)
                rowOk = list->fieldByName(requests[k].fileField).setAsString(files[k]);
            if (!rowOk || !list->post()) {
                // The unposted row is discarded here; row is still -1, so withdraw has only the
                // files to undo.
                list->cancel();
                failure = list->lastError();
                withdraw();
                break;
            }
            // The record id is read while the new row is current; DropListRow finds the row by it
            // even if other rows move.
            row = list->field(0).asInteger();
            bool allQueued = true;
            for (int k = 0; allQueued && k < requests.size(); ++k) {
                TArrTask task;
                task.arrCmd = requests[k].cmd;
                task.arrQelmId = id;
                task.arrFileName = files[k];
                task.arrTotalPackCnt = requests[k].totalPackCnt;
                task.arrIsPrn = false;
                allQueued = AddTask(task, &failure);
                // Copied after AddTask, because the TaskID returned to the caller is read from
                // this copy.
                if (allQueued)
                    tasks << task;
            }
            if (!allQueued) {
                withdraw();
                break;
            }
            // Numbers are reported once all requests of the register are queued, so a withdrawn
            // task is not among them.
            for (const TArrTask &task : std::as_const(tasks))
                queued << task.TaskID;
        }
    }
    list->enableControls();
    if (!queued.isEmpty() && frmMain)
        frmMain->ShowTaskHistory();
    if (!gone.isEmpty())
        ShowError(form, FormatText(LangText(90100, "These registers are no longer in the register list and got no "
                                                   "report request: %s"),
                                   {gone.join(QStringLiteral(", "))}));
    if (!failure.isEmpty())
        ShowError(form, FormatText(LangText(90105, "The report could not be requested: %s\n%d task(s) queued before "
                                                   "stay in the queue; the other registers got none."),
                                   {failure, QString::number(queued.size())}));
    return queued;
}
