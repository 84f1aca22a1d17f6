/*
 * Queues the upload of fiscal memory dumps from the ticked registers, lists the dumps received and
 * prints one into the memo as text. The two radio buttons choose a filter by date, by Z number or,
 * while neither has been clicked, none; they also set how many digits the range fields take.
 * Showing the current row and opening a file by hand both end in showDump, which does the
 * conversion and reports its errors.
 */
#include "reports/ui/FiscalRptForm.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ui/Dialogs.h"
#include "reports/ConvertFMDb.h"
#include "reports/ui/EJRptForm.h"
#include "reports/ui/OlderForms.h"
#include "reports/ui/ReceiveUpload.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

TfrmFiscalRpt::TfrmFiscalRpt(QWidget *parent) : TRpt_Base_Txt_Frm(parent)
{
    setObjectName(QStringLiteral("frmFiscalRpt"));
    setWindowTitle(QStringLiteral("Fiscal Report"));
    btnPrint->hide();
    Memo1->setReadOnly(true);

    btn1 = new QPushButton(QStringLiteral("Open"), Panel1);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->hide();
    Button1 = new QPushButton(QStringLiteral("Filt"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();

    Panel5 = new QWidget(Panel1);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *filter = new QHBoxLayout(Panel5);
    filter->setContentsMargins(0, 0, 0, 0);
    RadioButton1 = new QRadioButton(QStringLiteral("By Date(ddmmyy)"), Panel5);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("By Z"), Panel5);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // Each click sets the other one itself.
    RadioButton1->setAutoExclusive(false);
    RadioButton2->setAutoExclusive(false);
    Label1 = new QLabel(QStringLiteral("From"), Panel5);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("To"), Panel5);
    Label2->setObjectName(QStringLiteral("Label2"));
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit **edit : {&ed_From, &ed_To}) {
        *edit = new QLineEdit(Panel5);
        (*edit)->setValidator(digits);
        (*edit)->setMaximumWidth(80);
    }
    ed_From->setObjectName(QStringLiteral("ed_From"));
    ed_To->setObjectName(QStringLiteral("ed_To"));
    Label1->setBuddy(ed_From);
    Label2->setBuddy(ed_To);
    for (QWidget *w : std::initializer_list<QWidget *>{RadioButton1, RadioButton2, Label1, ed_From, Label2, ed_To})
        filter->addWidget(w);

    // The cast relies on Panel1 having a horizontal box layout. Each insert goes to the same index
    // and pushes the earlier ones right, so the order ends as btn1, Button1, Panel5, Label3.
    auto *bottom = static_cast<QHBoxLayout *>(Panel1->layout());
    const int at = bottom->indexOf(Label3);
    bottom->insertWidget(at, Panel5);
    bottom->insertWidget(at, Button1);
    bottom->insertWidget(at, btn1);

    connect(RadioButton1, &QRadioButton::clicked, this, &TfrmFiscalRpt::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TfrmFiscalRpt::RadioButton2Click);
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    setRecvListKind(QStringLiteral("fiscal"));
    QString used;
    setTxtCaptions(false, &used);
    ApplyLanguage();
}

void TfrmFiscalRpt::ApplyLanguage()
{
    if (!LanguageLibraryLoaded())
        return;
    // One string runs through all the calls, so each caption is given its mnemonic with the
    // earlier ones known; a new caption has to join the same chain.
    QString used;
    setTxtCaptions(true, &used);
    setWindowTitle(LangText(11032, "Fiscal Report"));
    RadioButton1->setText(ReportCaptionMnemonic(LangText(25000, "By Date(ddmmyy)"), &used));
    RadioButton2->setText(ReportCaptionMnemonic(LangText(25001, "By Z"), &used));
    Label3->setText(ReportCaptionMnemonic(LangText(25002, "ECR"), &used));
    Label1->setText(ReportCaptionMnemonic(LangText(11420, "From"), &used));
    Label2->setText(ReportCaptionMnemonic(LangText(11421, "To"), &used));
}

// A click on the checked button unchecks it, so the other is set to the opposite and exactly one
// stays checked after the first click. setChecked sends no clicked signal, so the two handlers do
// not call each other.
void TfrmFiscalRpt::RadioButton1Click()
{
    RadioButton2->setChecked(!RadioButton1->isChecked());
    // Six digits hold a ddmmyy date, four a Z number. Lowering the limit cuts text already there:
    // 311224 becomes 3112.
    const int len = RadioButton1->isChecked() ? 6 : 4;
    ed_From->setMaxLength(len);
    ed_To->setMaxLength(len);
}

void TfrmFiscalRpt::RadioButton2Click()
{
    RadioButton1->setChecked(!RadioButton2->isChecked());
    const int len = RadioButton2->isChecked() ? 4 : 6;
    ed_From->setMaxLength(len);
    ed_To->setMaxLength(len);
}

// Appends to the memo without clearing it; callers that want only this dump clear first. A
// filterKind of 0 leaves the range texts unset, 1 is by date and 2 by Z number.
bool TfrmFiscalRpt::showDump(const QString &path, int filterKind)
{
    TConvertFMDb conv;
    conv.filterKind = filterKind;
    if (filterKind != 0) {
        conv.fromText = ed_From->text();
        conv.toText = ed_To->text();
    }
    const bool ok = conv.Convert(path, 2);
    if (ok)
        Memo1->appendPlainText(conv.lines().join(QLatin1Char('\n')));
    if (!conv.errorText().isEmpty())
        ShowError(this, conv.errorText());
    return ok;
}

QString TfrmFiscalRpt::btnShowClick()
{
    const QString path = showCurrentRecvFile();
    if (path.isEmpty())
        return {};
    Memo1->clear();
    showDump(path, RadioButton1->isChecked() ? 1 : RadioButton2->isChecked() ? 2 : 0);
    return path;
}

bool TfrmFiscalRpt::btnDeleteClick()
{
    return deleteNamedRowAndSaveList(QStringLiteral("fiscal"));
}

// Only queues the work; the returned task numbers are dropped when the call comes from
// btnUploadClick.
QList<int> TfrmFiscalRpt::upload()
{
    return QueueReceiveTasks(this, cleQelm, fileList(),
                             {{ctUpEPROM, QStringLiteral("upFm"), QStringLiteral("RECV_FILE"), 1024}});
}

bool TfrmFiscalRpt::btn1Click()
{
    const QString path = Dialogs()->openFileName(this, btn1->text().remove(QLatin1Char('&')), QString(),
                                                  QStringLiteral("File(*.hex)"));
    if (path.isEmpty())
        return false;
    // No filter and no clearing: the chosen dump is added below the text already in the memo.
    return showDump(path, 0);
}

void TfrmFiscalRpt::Button1Click()
{
    TFrm_FIlt dialog(qobject_cast<TfrmEJRpt *>(OlderFormInstance(OlderFormKind::EJ)), this);
    dialog.exec();
}
