#pragma once
#include "comm/TaskTypes.h"

#include <QList>
#include <QString>

class QListWidget;
class QWidget;
class TdxMemData;

// Removes the list row of that record id (field 0, which no deletion
// moves); false when it is not there.
bool DropListRow(TdxMemData &list, int recId);

// One read that an older viewer or a browser asks each ticked register for.
struct ReceiveRequest {
    TCmdType cmd = ctNull;
    QString prefix;       // of the receive file: prefix + "_<id>_"
    QString fileField;    // the list column that names the file
    int totalPackCnt = 0; // blocks asked for (0: the command's own end)
};

// For every ticked register of `cleQelm`, in list order: one list row with
// the register's id and one receive file per request, then one task per
// request, all under TaskLock. A register whose request fails at any step
// keeps none of its files, row or tasks, and the registers after it get
// none. Failures are shown after the lock is released. Returns the numbers
// of the tasks queued.
QList<int> QueueReceiveTasks(QWidget *form, QListWidget *cleQelm, TdxMemData *list,
                             const QList<ReceiveRequest> &requests);
