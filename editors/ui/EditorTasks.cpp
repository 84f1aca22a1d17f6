/*
 * Turns an editor's request into an entry in the task queue, and a received block into settings in
 * config.ini. An editor first gets a file name from one of the name makers, then queues a task
 * that carries it. The register is looked up by id under TaskLock, in the same locked stretch that
 * adds the task. Failures are kept as text while the lock is held and shown or handed back to the
 * caller. The import at the end works on the file of a finished receive.
 */
#include "editors/ui/EditorTasks.h"

#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "editors/BlockFile.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"

#include <QComboBox>
#include <QFile>
#include <QMutexLocker>

bool QueueEditorTask(QWidget *form, const QComboBox *combo, TCmdType cmd, const QString &fileName, bool print,
                     const TaskReceiver &onEnd)
{
    const int id = SelectedEcrId(combo);
    QString error;
    bool queued = false;
    int taskId = 0;
    {
        // No dialog while the lock is held.
        QMutexLocker lock(&TaskLock);
        TArrPP reg;
        if (!FindEcrRecord(id, &reg)) {
            error = FormatText(LangText(90454, "The register %s is no longer in the register list."),
                               {combo ? combo->currentText() : QString()});
        } else {
            TArrTask task;
            task.arrQelmId = reg.QELMID;
            task.IP = reg.IP;
            task.PORT = reg.PORT;
            task.arrCmd = cmd;
            task.arrFileName = fileName;
            task.arrIsPrn = print;
            queued = AddTask(task, &error);
            // Copied out because task ends with this block, while the receiver is registered after
            // the lock is released.
            taskId = task.TaskID;
        }
    }
    if (!queued) {
        // The file made for it is not kept: one made to receive into goes as
        // received files go, any other is removed.
        WithdrawRequest({}, {fileName});
        QFile::remove(fileName);
        ShowError(form, error);
        return false;
    }
    // The scheduler runs the task on this thread later: nothing ends before this.
    if (onEnd && frmDUSck)
        frmDUSck->receiveTask(taskId, form, onEnd);
    if (frmMain)
        frmMain->ShowTaskHistory();
    return true;
}

QList<int> QueueRegisterTasks(const QList<int> &ids,
                              const std::function<bool(int id, TArrTask &task, QString *error)> &prepare,
                              QStringList *errors)
{
    QList<int> queued;
    QMutexLocker lock(&TaskLock);
    // One refused register does not stop the rest: with ids 1, 2 and 3, where 2 is no longer
    // listed and the others are accepted, two task numbers come back and errors gains one text.
    for (const int id : ids) {
        TArrPP reg;
        if (!FindEcrRecord(id, &reg)) {
            *errors << FormatText(LangText(90454, "The register %s is no longer in the register list."),
                                  {QString::number(id)});
            continue;
        }
        TArrTask task;
        task.arrQelmId = reg.QELMID;
        task.IP = reg.IP;
        task.PORT = reg.PORT;
        task.arrIsPrn = false;
        QString error;
        if (!prepare(id, task, &error)) {
            *errors << error;
            continue;
        }
        if (!AddTask(task, &error)) {
            // Nothing is received into the file made for it.
            WithdrawRequest({}, {task.arrFileName});
            *errors << error;
            continue;
        }
        queued << task.TaskID;
    }
    return queued;
}

QString NewTaskFile(QWidget *form, const QString &prefix)
{
    QString error;
    const QString name = MakeTaskFileName(prefix, &error);
    if (name.isEmpty())
        ShowError(form, error);
    return name;
}

QString NewReceiveFile(QWidget *form, const QString &prefix, int ecrId)
{
    QString error;
    // Prefix upEFTPara and register 5 pass upEFTPara_5_ on as the start of the name.
    const QString name = MakeReportFileName(QStringLiteral("%1_%2_").arg(prefix).arg(ecrId), &error);
    if (name.isEmpty())
        ShowError(form, error);
    return name;
}

// Letters are compared in lower case and taken from the left: with "do" in used, Download becomes
// Do&wnload and used becomes "dow". A letter the text already marks is recorded even if used holds
// it. When no letter is free the text comes back without a mnemonic and used stays as it was.
QString FormMnemonic(const QString &text, QString *used)
{
    QString plain = text;
    const qsizetype amp = plain.indexOf(QLatin1Char('&'));
    if (amp >= 0 && amp + 1 < plain.size() && plain[amp + 1] != QLatin1Char('&')) {
        used->append(plain[amp + 1].toLower());
        return plain;
    }
    // Doubled so that a literal ampersand is drawn and not read as a mnemonic mark.
    plain.replace(QLatin1String("&"), QLatin1String("&&"));
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        if (!c.isLetterOrNumber() || used->contains(c.toLower()))
            continue;
        if (i > 0 && plain[i - 1] == QLatin1Char('&'))
            continue;
        used->append(c.toLower());
        return plain.left(i) + QLatin1Char('&') + plain.mid(i);
    }
    return plain;
}

bool ImportBlockIntoConfig(QWidget *form, const QString &fileName, int size,
                           const std::function<void(const QByteArray &, IniFile &)> &import)
{
    QByteArray block;
    bool exists = false, empty = true;
    QString error;
    if (!ReadBlockFile(fileName, size, &block, &exists, &empty, &error)) {
        ShowError(form, error);
        return false;
    }
    // A missing file gives false without a message. An empty block gives true without touching
    // config.ini, so the caller reloads the values already there.
    if (!exists)
        return false;
    if (!empty) {
        IniFile ini(ConfigIniPath());
        import(block, ini);
        if (!ini.flush()) {
            ShowError(form, FormatText(LangText(90452, "The settings could not be saved: %s"), {ini.errorString()}));
            return false;
        }
    }
    return true;
}
