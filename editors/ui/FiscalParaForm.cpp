/*
 * Edits the fiscal parameters of one ini section and sends them to a chosen register.
 * LoadFiscalPara fills the fields from the file and SaveFiscalPara writes them back. Both the
 * destructor and btnDownClick save, and the download record is built from the saved file, not from
 * the widgets. The service password is held twice: as stored in m_storedPassword and in clear in a
 * hidden field, with m_passwordOpened telling whether that field can be relied on. The tax office
 * code and the office list update each other, and m_searching keeps that from looping.
 */
#include "editors/ui/FiscalParaForm.h"

#include "comm/CommSetup.h"
#include "comm/Scheduler.h"
#include "comm/TaskTypes.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "editors/BlockFile.h"
#include "editors/FiscalPara.h"
#include "editors/ServicePassword.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

TFrm_FiscalPara *Frm_FiscalPara = nullptr;

using namespace FiscalKeys;

namespace {

QString key(const char *k, const char *def)
{
    return LangKey(QLatin1String(k), QLatin1String(def));
}

// Builds a named line edit. A maxLength of 0 leaves Qt's default limit, and a null pattern leaves
// the field without a validator.
QLineEdit *edit(QWidget *parent, const char *name, int maxLength, const char *pattern = nullptr)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // Passing 0 on to setMaxLength would make a field that accepts no text at all.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    // The validator restricts typing only: text put in by setText keeps characters outside the
    // pattern, though it is still cut to the maximum length. The field owns the validator.
    if (pattern)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QLatin1String(pattern)), e));
    return e;
}

// Selects an item by a number read from a file. With five items, 4 is kept while 5 or -1 falls
// back to 0, so a bad number does not leave the combo without a choice.
void setIndex(QComboBox *c, int index)
{
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : 0);
}

} // namespace

// Creates the widgets and their layout but reads no settings; m_loaded stays false until
// LoadFiscalPara has run.
TFrm_FiscalPara::TFrm_FiscalPara(QWidget *parent) : IniParamForm(parent)
{
    setObjectName(QStringLiteral("Frm_FiscalPara"));
    cbb_typeofownership = new QComboBox(this);
    cbb_typeofownership->setObjectName(QStringLiteral("cbb_typeofownership"));
    cbb_Wayofuse = new QComboBox(this);
    cbb_Wayofuse->setObjectName(QStringLiteral("cbb_Wayofuse"));
    edt_ReferenceNo = edit(this, "edt_ReferenceNo", 4, "[0-9]*");
    edt1 = edit(this, "edt1", 9, "[0-9]*");
    edt_CurrencyName = edit(this, "edt_CurrencyName", 3, "[A-Za-z]*");
    edt_ServiceNIP = edit(this, "edt_ServiceNIP", 10, "[0-9]*");
    edt_SeviceID = edit(this, "edt_SeviceID", 4, "[0-9]*");
    edt_ServiceName = edit(this, "edt_ServiceName", 40);
    // This field and the password field below stay out of the layout and serve only to hold their
    // values between load and save.
    edt_EXPIRYDATE = edit(this, "edt_EXPIRYDATE", 8);
    edt_EXPIRYDATE->hide();
    edt_Servicepsw = edit(this, "edt_Servicepsw", 11);
    edt_Servicepsw->hide();
    edt_TaxOfficeCode = edit(this, "edt_TaxOfficeCode", 0);
    cbx_TaxOfficeName = new QComboBox(this);
    cbx_TaxOfficeName->setObjectName(QStringLiteral("cbx_TaxOfficeName"));
    cbx_TaxOfficeName->setMinimumContentsLength(40);
    edt_NipType = edit(this, "edt_NipType", 6);
    edt_TaxNIP = edit(this, "edt_TaxNIP", 10, "[0-9]*");
    connect(edt_TaxOfficeCode, &QLineEdit::textChanged, this, &TFrm_FiscalPara::edt_TaxOfficeCodeChange);
    connect(cbx_TaxOfficeName, &QComboBox::currentIndexChanged, this, &TFrm_FiscalPara::cbx_TaxOfficeNameChange);

    // The label names given in these rows recur in the table of ApplyLanguage, which pairs them
    // with their captions, so the two must be kept in step.
    auto *form = new QFormLayout;
    form->addRow(label(QStringLiteral("lbl13"), edt_NipType), edt_NipType);
    form->addRow(label(QStringLiteral("lbl14"), edt_TaxNIP), edt_TaxNIP);
    form->addRow(label(QStringLiteral("lbl2"), cbb_typeofownership), cbb_typeofownership);
    form->addRow(label(QStringLiteral("lbl3"), cbb_Wayofuse), cbb_Wayofuse);
    auto *reference = new QHBoxLayout;
    reference->addWidget(edt_ReferenceNo);
    reference->addWidget(new QLabel(QStringLiteral("/")));
    reference->addWidget(edt1, 1);
    form->addRow(label(QStringLiteral("lbl4"), edt_ReferenceNo), reference);
    form->addRow(label(QStringLiteral("lbl12"), edt_TaxOfficeCode), edt_TaxOfficeCode);
    form->addRow(label(QStringLiteral("lbl15"), cbx_TaxOfficeName), cbx_TaxOfficeName);
    form->addRow(label(QStringLiteral("lbl5"), edt_CurrencyName), edt_CurrencyName);
    form->addRow(label(QStringLiteral("lbl6"), edt_ServiceNIP), edt_ServiceNIP);
    grpTitle = new QLabel(this);
    grpTitle->setObjectName(QStringLiteral("grpGRP_SERVICEMANINFO"));
    form->addRow(grpTitle);
    form->addRow(label(QStringLiteral("lbl7"), edt_SeviceID), edt_SeviceID);
    form->addRow(label(QStringLiteral("lbl8"), edt_ServiceName), edt_ServiceName);

    cbx1 = new QComboBox(this);
    cbx1->setObjectName(QStringLiteral("cbx1"));
    btnDown = new QPushButton(QStringLiteral("Download"), this);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(label(QStringLiteral("lbl1"), cbx1));
    bottom->addWidget(cbx1, 1);
    bottom->addWidget(btnDown);

    auto *root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addStretch(1);
    root->addLayout(bottom);
    // Must come last, since it uses the button, the title label and both combos made above.
    ApplyLanguage();
}

// Saves while the fields still exist: Qt deletes child widgets later, in the base class
// destructor. The result is ignored, as closing can no longer be stopped.
TFrm_FiscalPara::~TFrm_FiscalPara()
{
    // A form that never loaded has nothing of its own to write.
    if (m_loaded)
        SaveFiscalPara(ConfigIniPath());
    // The tasks will not run any more: their work files hold the password.
    for (const QString &file : std::as_const(m_workFiles))
        QFile::remove(file);
    if (Frm_FiscalPara == this)
        Frm_FiscalPara = nullptr;
}

// The order matters: ApplyLanguage refills both combos and puts them on item 0, so the stored
// choices must be loaded after it. Each call rereads the file and replaces what the fields held.
void TFrm_FiscalPara::FormShow()
{
    ApplyLanguage();
    LoadFiscalPara(ConfigIniPath());
}

void TFrm_FiscalPara::ApplyLanguage()
{
    setWindowTitle(key("L631", "Fiscal Para"));
    static const LabelText texts[] = {
        {"lbl13", "L632", "NIP Name"},           {"lbl14", "L634", "taxpayer NIP"},
        {"lbl2", "L635", "Type of ownership"},   {"lbl3", "L636", "WAY OF USE"},
        {"lbl4", "L637", "REFERENCE NUMBER"},    {"lbl12", "L638", "TaxOfficeCode"},
        {"lbl15", "L667", "TaxOfficeName"},      {"lbl5", "L639", "WALUTA EWIIDENCY JNA"},
        {"lbl6", "L640", "SERVICE NIP"},         {"lbl7", "L642", "ServiceID"},
        {"lbl8", "L643", "Name of ServiceMan"},
    };
    QString used;
    btnDown->setText(FormMnemonic(LangCaption(10301, QStringLiteral("Download")), &used));
    captionLabels(texts, &used);
    grpTitle->setText(key("L641", "SERVICEMANINFO"));
    cbb_typeofownership->clear();
    // The item's position is what the file stores, 0 for the first to 4 for the last, so
    // reordering these items would change the meaning of saved settings. The same holds for the
    // way-of-use list below.
    cbb_typeofownership->addItems({key("L644", "OWNED PROPERTY"), key("L645", "HIRED"), key("L646", "LEASED"),
                                   key("L647", "RENTED"), key("L648", "OTHER")});
    cbb_typeofownership->setCurrentIndex(0);
    cbb_Wayofuse->clear();
    cbb_Wayofuse->addItems({key("L649", "PERNAMENT"), key("L650", "REZERWOWA"), key("L651", "MOBILE"),
                            key("L652", "VIRTUAL"), key("L653", "OTHER")});
    cbb_Wayofuse->setCurrentIndex(0);
}

// Fills the fields from the file. A password that does not open does not stop the load; its
// message is shown last, when the form is complete.
void TFrm_FiscalPara::LoadFiscalPara(const QString &iniName)
{
    IniFile ini(iniName);
    const auto read = [&](const QString &k) { return ini.readString(Section, k); };
    setIndex(cbb_typeofownership, ini.readInteger(Section, Ownership, 0));
    setIndex(cbb_Wayofuse, ini.readInteger(Section, WayOfUse, 0));
    const QString reference = read(Reference);
    // The file keeps the reference as one string without the slash shown on the form: 123456789
    // fills the two fields with 1234 and 56789.
    edt_ReferenceNo->setText(reference.left(4));
    edt1->setText(reference.mid(4, 10));
    edt_CurrencyName->setText(read(Currency));
    edt_ServiceNIP->setText(read(ServiceNip));
    edt_SeviceID->setText(read(ServiceId));
    edt_ServiceName->setText(read(ServiceName));
    edt_EXPIRYDATE->setText(read(ExpiryDate));
    m_storedPassword = read(ServicePassword);
    QString clear, error;
    // On failure the password field is left empty, and m_passwordOpened tells SaveFiscalPara that
    // this emptiness is not a wish to clear the password.
    m_passwordOpened = OpenStoredServicePassword(ini, ServicePasswordKeyFile(), &clear, &error);
    edt_Servicepsw->setText(m_passwordOpened ? clear : QString());
    // A changed text fires textChanged, so edt_TaxOfficeCodeChange also refills the office list
    // for the loaded code.
    edt_TaxOfficeCode->setText(read(TaxOfficeCode));
    edt_NipType->setText(ini.readString(Section, NipName, QStringLiteral("NIP")));
    edt_TaxNIP->setText(read(TaxNip));
    // From here on the destructor writes the fields back to the file.
    m_loaded = true;
    if (!m_passwordOpened)
        ShowError(this, error);
}

// Settles the password first and only then writes, so that a failed sealing leaves the file
// untouched.
bool TFrm_FiscalPara::SaveFiscalPara(const QString &iniName)
{
    if (!m_passwordOpened) {
        // The operator may have written the password anew in the file since
        // it was read: take it rather than the value that did not open.
        const QString now = IniFile(iniName).readString(Section, ServicePassword);
        QString clear;
        if (OpenServicePassword(now, ServicePasswordKeyFile(), &clear, nullptr)) {
            m_storedPassword = now;
            m_passwordOpened = true;
            edt_Servicepsw->setText(clear);
        }
    }
    // Stays the value to write when the password could not be opened, so the stored text goes back
    // unchanged.
    QString password = m_storedPassword;
    if (m_passwordOpened) {
        QString opened;
        // An unchanged sealed value is kept as it is; anything else is sealed anew.
        const bool same = IsSealedServicePassword(m_storedPassword) &&
                          OpenServicePassword(m_storedPassword, ServicePasswordKeyFile(), &opened, nullptr) &&
                          opened == edt_Servicepsw->text();
        // A stored value that is not sealed fails the first test above, so this save replaces it
        // with a sealed one.
        if (!same) {
            QString error;
            password = SealServicePassword(edt_Servicepsw->text(), ServicePasswordKeyFile(), &error);
            // An empty result is a failure only when there was text to seal; an empty password may
            // stay empty.
            if (password.isEmpty() && !edt_Servicepsw->text().isEmpty()) {
                ShowError(this, error);
                return false;
            }
        }
    }
    IniFile ini(iniName);
    ini.writeInteger(Section, Ownership, cbb_typeofownership->currentIndex());
    ini.writeInteger(Section, WayOfUse, cbb_Wayofuse->currentIndex());
    ini.writeString(Section, Reference, edt_ReferenceNo->text() + edt1->text());
    ini.writeString(Section, Currency, edt_CurrencyName->text());
    ini.writeString(Section, ServiceNip, edt_ServiceNIP->text());
    ini.writeString(Section, ServiceId, edt_SeviceID->text());
    ini.writeString(Section, ServiceName, edt_ServiceName->text());
    ini.writeString(Section, ExpiryDate, edt_EXPIRYDATE->text());
    ini.writeString(Section, ServicePassword, password);
    ini.writeString(Section, TaxOfficeCode, edt_TaxOfficeCode->text());
    ini.writeString(Section, NipName, edt_NipType->text());
    ini.writeString(Section, TaxNip, edt_TaxNIP->text());
    // The writes count as saved only once flush succeeds.
    if (!ini.flush()) {
        ShowError(this, FormatText(LangText(90452, "The settings could not be saved: %s"), {ini.errorString()}));
        return false;
    }
    // A save to another file must not alter what the form remembers of config.ini. For config.ini
    // itself, the new value lets the next save recognise an unchanged password and keep its sealed
    // form.
    if (iniName == ConfigIniPath())
        m_storedPassword = password;
    return true;
}

// Refills the office list with the matches for the typed code. m_searching is set meanwhile
// because adding items to an empty combo selects the first one, which would otherwise overwrite
// the code being typed.
void TFrm_FiscalPara::edt_TaxOfficeCodeChange()
{
    if (m_searching)
        return;
    // Filling the list must not count as a choice.
    m_searching = true;
    cbx_TaxOfficeName->clear();
    cbx_TaxOfficeName->addItems(SearchTaxOffices(TaxOfficeList, edt_TaxOfficeCode->text()));
    // Leaves no office selected, so that picking even the first line is a change and reaches
    // cbx_TaxOfficeNameChange.
    cbx_TaxOfficeName->setCurrentIndex(-1);
    m_searching = false;
}

// Takes over the code of the chosen office line. A negative index means that nothing is selected.
void TFrm_FiscalPara::cbx_TaxOfficeNameChange(int index)
{
    if (m_searching || index < 0)
        return;
    // Copied out before the field is set: a changed code runs edt_TaxOfficeCodeChange, which
    // rebuilds the list, and `index` no longer names the chosen line afterwards.
    const QString code = TaxOfficeCodeOfLine(cbx_TaxOfficeName->itemText(index));
    if (!code.isEmpty())
        edt_TaxOfficeCode->setText(code);
}

// Checks, saves, builds the record, writes it to a work file and queues the task, stopping at the
// first step that fails.
bool TFrm_FiscalPara::btnDownClick()
{
    const QString problem = CheckFiscalPara({edt_NipType->text(), edt_TaxNIP->text(), edt_SeviceID->text(),
                                             edt_ServiceName->text(), edt_ServiceNIP->text(),
                                             edt_TaxOfficeCode->text(), edt_ReferenceNo->text(), edt1->text()});
    if (!problem.isEmpty()) {
        ShowInfo(this, problem);
        return false;
    }
    // Must precede BuildFiscalParaRecord, which reads the ini file and would otherwise send the
    // previous values.
    if (!SaveFiscalPara(ConfigIniPath()))
        return false;
    // A negative id means there is no register to send to; the parameters have been saved by then
    // all the same.
    if (SelectedEcrId(cbx1) < 0)
        return false;
    QByteArray record;
    QString error;
    if (!BuildFiscalParaRecord(IniFile(ConfigIniPath()), ServicePasswordKeyFile(), &record, &error)) {
        ShowError(this, error);
        return false;
    }
    const QString fileName = NewTaskFile(this, QStringLiteral("dnSetFiscalPara"));
    if (fileName.isEmpty())
        return false;
    // The record carries the service password in clear: owner only, and
    // gone once its task has ended.
    if (!WriteBlockFile(fileName, record, true, &error)) {
        ShowError(this, error);
        return false;
    }
    // The callback runs when the task ends and takes the file off both the list and the disk.
    if (!QueueEditorTask(this, cbx1, ctDnFiscalPara, fileName, true, [this, fileName](const TaskOutcome &) {
            m_workFiles.removeAll(fileName);
            QFile::remove(fileName);
        }))
        return false;
    // Listed only once queued; the destructor deletes the files still on this list.
    m_workFiles.append(fileName);
    return true;
}

void ShowFiscalParaEditor()
{
    // Passes the combo as a pointer to member because the editor object may not exist yet.
    ShowEcrEditor(Frm_FiscalPara, &TFrm_FiscalPara::cbx1,
                  LangKey(QStringLiteral("L631"), QStringLiteral("Fiscal Para")));
}
