#pragma once
#include "comm/Scheduler.h"
#include "core/Commands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IniFile;
class QByteArray;
struct TArrTask;
class QComboBox;
class QWidget;

// What the parameter editors share when they queue a task for the register
// of their combo.

// Queues one task for the combo's register (taken by id). On failure the
// reason is shown and the work file removed; on success the task history
// comes up. `onEnd` learns how that very task ended (while the form
// exists).
bool QueueEditorTask(QWidget *form, const QComboBox *combo, TCmdType cmd, const QString &fileName, bool print,
                     const TaskReceiver &onEnd = {});

// Queues one task for each register of `ids` under the task lock (so no
// dialog may come from `prepare`). The task comes with the register's
// address; `prepare` sets the command and its files, or gives the reason to
// leave that register out. Registers no longer listed and refused tasks add
// their reason to *errors. The numbers of the tasks queued.
QList<int> QueueRegisterTasks(const QList<int> &ids,
                              const std::function<bool(int id, TArrTask &task, QString *error)> &prepare,
                              QStringList *errors);

// A new work file for a block to send, or "" with the reason shown.
QString NewTaskFile(QWidget *form, const QString &prefix);
// A new file for a block to receive from the register `ecrId`, or "" with
// the reason shown.
QString NewReceiveFile(QWidget *form, const QString &prefix, int ecrId);

// A label text with a mnemonic letter not yet in *used (texts that already
// carry one keep it).
QString FormMnemonic(const QString &text, QString *used);

// Imports a received block of `size` bytes into config.ini through `import`.
// False when nothing is to be reloaded: the file is missing, or reading or
// saving failed (the reason is shown).
bool ImportBlockIntoConfig(QWidget *form, const QString &fileName, int size,
                           const std::function<void(const QByteArray &, IniFile &)> &import);
