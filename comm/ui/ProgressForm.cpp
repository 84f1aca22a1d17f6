/*
 * Shows how a running job gets on and turns the operator's Cancel or close into a cancelRequested
 * signal; it does no work itself. The owner sets the running flag, then feeds in the total, the
 * count and status texts. An error switches the dialog to waiting for OK, and closing it makes
 * later statuses be ignored. Showing the dialog resets the counts and reopens it for status.
 */
#include "comm/ui/ProgressForm.h"

#include "core/Language.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TProgressForm::TProgressForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(LangText(91968, "Download Program"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // Without this the label would not paint its Window colour, and the red set by ShowStatus
    // would not show.
    StatusLabel->setAutoFillBackground(true);
    StatusLabel->setWordWrap(true);
    StatusLabel->setMinimumWidth(360);
    m_curCaption = new QLabel(LangText(91970, "Blocks sent:"), this);
    m_totalCaption = new QLabel(LangText(91971, "Blocks in all:"), this);
    CurLabel = new QLabel(QStringLiteral("0"), this);
    CurLabel->setObjectName(QStringLiteral("CurLabel"));
    TotalLabel = new QLabel(QStringLiteral("0"), this);
    TotalLabel->setObjectName(QStringLiteral("TotalLabel"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 makes the bar a busy indicator until a total is known.
    ProgressBar1->setRange(0, 0);
    OKBtn = new QPushButton(LangText(91972, "OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setVisible(false);
    CancelBtn = new QPushButton(LangText(91965, "Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *counts = new QGridLayout;
    counts->addWidget(m_curCaption, 0, 0);
    counts->addWidget(CurLabel, 0, 1);
    counts->addWidget(m_totalCaption, 1, 0);
    counts->addWidget(TotalLabel, 1, 1);
    counts->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StatusLabel);
    layout->addLayout(counts);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);

    connect(CancelBtn, &QPushButton::clicked, this, &TProgressForm::cancelClicked);
    connect(OKBtn, &QPushButton::clicked, this, &TProgressForm::closeByOperator);
    setMargin(0);
}

// Also sets the count back to 0, so the total has to come before the counts. A total of 40 gives
// the range 0..40; -5 is taken as 0.
void TProgressForm::setMargin(int blocks)
{
    m_margin = qMax(0, blocks);
    TotalLabel->setText(QString::number(m_margin));
    ProgressBar1->setRange(0, m_margin);
    setProgress(0);
}

void TProgressForm::setProgress(int blocks)
{
    m_progress = blocks;
    CurLabel->setText(QString::number(blocks));
    // The label shows the count as given but the bar is held within its range: 42 of 40 reads "42"
    // with the bar at 40.
    ProgressBar1->setValue(qBound(0, blocks, m_margin));
}

void TProgressForm::ShowStatus(bool error, const QString &text)
{
    // A status may still arrive after the operator closed the dialog; it must not beep or change
    // anything then.
    if (m_state == Closed)
        return;
    StatusLabel->setText(text);
    setWindowTitle(text);
    // A plain status changes the texts only; it does not take back the red or the OK button of an
    // earlier error.
    if (!error)
        return;
    QApplication::beep();
    QPalette p = StatusLabel->palette();
    p.setColor(QPalette::Window, Qt::red);
    StatusLabel->setPalette(p);
    CancelBtn->setVisible(false);
    OKBtn->setVisible(true);
    OKBtn->setDefault(true);
    OKBtn->setFocus();
    m_state = ShowingError;
}

void TProgressForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setMargin(0);
    m_state = Open;
}

void TProgressForm::cancelClicked()
{
    emit cancelRequested();
    // With nothing running there is no end to wait for, so the dialog closes at once.
    if (!m_running) {
        closeByOperator();
        return;
    }
    // The running step fails at its next wait and its error shows here.
    CancelBtn->setEnabled(false);
}

void TProgressForm::closeByOperator()
{
    m_state = Closed;
    // The base class version is called on purpose: this class's own reject() calls
    // closeByOperator() and would recurse without end.
    QDialog::reject();
}

void TProgressForm::reject()
{
    // Escape or the window's close button: the work stops, nothing more shows.
    if (m_running)
        emit cancelRequested();
    closeByOperator();
}
