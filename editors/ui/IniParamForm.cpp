/*
 * Gives parameter forms their common steps: labels are collected as they are created and captioned
 * in one pass, and a configuration block is sent to or read from a register through a queued
 * editor task. Both transfers stop at the first step that fails, so nothing is queued without a
 * selected register and a file name. The show and hide handlers share one flag that decides when a
 * form loads its values again.
 */
#include "editors/ui/IniParamForm.h"

#include "comm/ui/EcrPickers.h"
#include "core/Language.h"
#include "core/ui/Dialogs.h"
#include "editors/BlockFile.h"
#include "editors/ui/EditorTasks.h"

#include <QLabel>
#include <QShowEvent>

QLabel *IniParamForm::label(const QString &name, QWidget *buddy)
{
    auto *l = new QLabel(this);
    l->setObjectName(name);
    l->setBuddy(buddy);
    m_labels.append(l);
    return l;
}

void IniParamForm::captionLabels(std::span<const LabelText> texts, QString *used)
{
    for (QLabel *l : std::as_const(m_labels)) {
        if (l->objectName() == QLatin1String("lbl1"))
            l->setText(FormMnemonic(LangCaption(11084, QStringLiteral("ECR")), used));
        for (const LabelText &t : texts)
            if (l->objectName() == QLatin1String(t.label))
                l->setText(FormMnemonic(LangKey(QLatin1String(t.key), QLatin1String(t.def)), used));
    }
}

bool IniParamForm::downloadConfigBlock(const QComboBox *combo, const std::function<bool()> &save,
                                       const std::function<bool(QByteArray *block, QString *error)> &build,
                                       const QString &prefix, TCmdType cmd)
{
    if (!save())
        return false;
    // Tested after the save, so the controls are stored even when no register is selected.
    if (SelectedEcrId(combo) < 0)
        return false;
    QByteArray block;
    QString error;
    if (!build(&block, &error)) {
        ShowError(this, error);
        return false;
    }
    const QString fileName = NewTaskFile(this, prefix);
    if (fileName.isEmpty())
        return false;
    if (!WriteBlockFile(fileName, block, false, &error)) {
        ShowError(this, error);
        return false;
    }
    return QueueEditorTask(this, combo, cmd, fileName, true);
}

bool IniParamForm::uploadConfigBlock(const QComboBox *combo, const QString &prefix, TCmdType cmd,
                                     const std::function<void(const QString &fileName)> &import)
{
    const int id = SelectedEcrId(combo);
    if (id < 0)
        return false;
    const QString fileName = NewReceiveFile(this, prefix, id);
    if (fileName.isEmpty())
        return false;
    // The import function is captured by value because the task may end after this method has
    // returned.
    return QueueEditorTask(this, combo, cmd, fileName, false, [import](const TaskOutcome &end) {
        if (end.done)
            import(end.file);
    });
}

void IniParamForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again after being hidden: the file may have changed meanwhile.
    if (!event->spontaneous() && m_formHidden) {
        m_formHidden = false;
        FormShow();
    }
}

void IniParamForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isHidden is true only after an explicit hide. Minimising the window or hiding a parent
    // leaves it false, so coming back from those does not call FormShow.
    m_formHidden = isHidden();
}
