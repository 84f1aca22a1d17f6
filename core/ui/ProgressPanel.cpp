#include "core/ui/ProgressPanel.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

Tfrm_process::Tfrm_process(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frm_process"));
    setWindowModality(Qt::ApplicationModal);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgressBar1);
    layout->addWidget(ProgressBar2);
    resize(320, 60);
}

void Tfrm_process::StepBy(int n)
{
    ProgressBar1->setValue(qMin(ProgressBar1->maximum(), ProgressBar1->value() + n));
    // Repaint and let timers and reports run, but no clicks or keys: the
    // loop that steps the bar is not re-entrant.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
