#pragma once
#include "core/Commands.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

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
};
Q_DECLARE_METATYPE(TArrTask)

// Report kinds of a worker.
enum TLogKind : quint8 {
    lkProgress = 0,
    lkPercent = 1,
    lkStatus = 2,
    lkLogFile = 3,
    lkDone = 4,
    lkFailed = 5,
    lkEnd = 6,
    lkAddress = 7,
};

constexpr quint32 TaskLogMsg = 0x1401;
constexpr quint32 RawLineMsg = 0x1402;
constexpr quint32 SettingsFileMsg = 0x2404;

// A worker's report to the scheduler.
struct TLogMsg {
    quint32 Msg = TaskLogMsg;
    quint8 Kind = lkStatus;
    int EcrId = 0;
    QString IP;
    int Port = 0;
    int PacketNo = 0;
    int TaskID = 0;
    QString Percent;
    QString Text;
    TArrTask Task;
};
Q_DECLARE_METATYPE(TLogMsg)

// A line for the read-back monitor, or a received settings file.
struct TECRMsg {
    quint32 Msg = RawLineMsg;
    QString Text;
};
Q_DECLARE_METATYPE(TECRMsg)
