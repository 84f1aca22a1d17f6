#include "editors/ui/IniParamForm.h"

#include "core/Language.h"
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
    m_formHidden = isHidden();
}
