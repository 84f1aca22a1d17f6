#pragma once
#include "core/Commands.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

class TdxMemData;

// One task for one register; every worker holds its own copy.
struct TArrTask {
    int TaskID = 0;
    TCmdType arrCmd = ctNull;
    int arrQelmId = 0;
    QString IP;
    int PORT = 0;
    QString arrFileName;
    QString arrUpdate8KFile;
    int RunState = 0;
    QDateTime arrStart;
    bool ISDEBUG = false;
    int arrTotalPackCnt = 0;
    QString arrLogFile;
    int arrLogoIndex = 0;
    int Mode = 0;
    bool arrIsPrn = false;
    int LsStartID = 0;
    int LsEndID = 0;
    int AddrFrom = 0;
    int arrSettingsPart = 0;
    // Request parameters of a report, kept apart from the receive file so a
    // re-run sends what the report was queued with.
    QByteArray arrParams;
    // A delete list that precedes a PLU update leaves the register on line;
    // one that is the last task of its batch takes it off line.
    bool OffLineAfterDelete = true;
    // Where an SD card copy goes: chosen when the task is queued, so a later
    // choice never moves a waiting task.
    QString arrBackupDir;
};
Q_DECLARE_METATYPE(TArrTask)

// The columns of the task queue (DM->dxCurTask) and the task history
// (DM->dxHisTask), in the queue grid's order.
enum class TaskField {
    TaskID,
    OpStr,
    cmdStr,
    arrQelmId,
    arrIP,
    arrStart,
    arrEnd,
    arrFileName,
    arrPercent,
    arrLogFile,
    arrUpdate8KFile,
    OpId,
    arrCmd,
    arrTaskStatus,
    arrTotalPackCnt,
    arrPPackCnt,
    arrLogoIndex,
    arrIsPrn,
    LsStartID,
    LsEndID,
    AddrFrom,
    arrSettingsPart,
    arrParams,
    arrOffLineAfterDelete,
    arrBackupDir,
    Count
};

enum class TaskTable { Queue, History };

// The column name of a field ("TaskID", "OpStr", ...).
QString TaskFieldName(TaskField field);
// Whether the table has the column.
bool TaskTableHas(TaskTable table, TaskField field);

// Defines the columns of a task table (the table has no fields yet).
void DefineTaskTable(TdxMemData &t, TaskTable table);

// Writes what the task carries into the record being appended or edited:
// every column the table has that holds a task value. The status, the
// command's name, the times and the log file are shown beside them and set
// by their own updates.
bool WriteTaskRecord(TdxMemData &t, TaskTable table, const TArrTask &task);
// The task a stored record holds (the values written above).
TArrTask ReadTaskRecord(const TdxMemData &t, TaskTable table, int storedPos);
