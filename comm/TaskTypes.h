#pragma once
#include "core/Commands.h"
#include "core/TaskRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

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
    quint64 Run = 0; // the worker run that sent it; 0 from the user-interface thread
};
Q_DECLARE_METATYPE(TLogMsg)

// A line for the read-back monitor, or a received settings file.
struct TECRMsg {
    quint32 Msg = RawLineMsg;
    QString Text;
};
Q_DECLARE_METATYPE(TECRMsg)
