/*
 * Edits the payment terminal settings of a register through one set of controls that can be filled
 * from, and written to, either config.ini or a text file the operator picks. Sending builds its
 * block from config.ini and not from the controls, so the form is saved there as part of the send.
 * Receiving goes the other way: the block is imported into config.ini and the controls are
 * reloaded from it. Combos are stored by index, which makes the order of their items part of the
 * stored format. Captions and translated lists are set apart from the values, so a change of
 * language leaves the selections alone.
 */
#include "editors/ui/EftParaForm.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "editors/BlockFile.h"
#include "editors/EftParaBlock.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

// Null while no editor exists; the destructor clears it again, so it does not outlive the form it
// points to.
TFrm_EFTPara *Frm_EFTPara = nullptr;

namespace {

QString key(const char *k, const char *def)
{
    return LangKey(QLatin1String(k), QLatin1String(def));
}

// Returns the widget it was given, so that creating, naming and assigning fit in one expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Limits the kind and number of characters, not the value; empty text passes too, since the
// pattern allows zero digits. The validator is a child of the edit and is deleted with it.
QLineEdit *numberEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

// Replaces the items but keeps the selected position, so translated texts can be swapped under a
// loaded value. The index has to be set again at the end because clearing loses it and adding
// items to an empty combo selects the first one. A combo that had no selection, or whose old index
// is past the new end, ends with none.
void refill(QComboBox *c, const QStringList &items)
{
    const int keep = c->currentIndex();
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(keep < c->count() ? keep : -1);
}

// An index outside the list shows as no selection instead of some other entry. Saving then writes
// -1, which loads back as no selection.
void setIndex(QComboBox *c, int index)
{
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

} // namespace

// Builds the controls and layouts without reading any settings; values arrive with LoadEFTPara.
// Widgets start as children of the form and move under their group box when its layout takes them.
TFrm_EFTPara::TFrm_EFTPara(QWidget *parent) : IniParamForm(parent)
{
    setObjectName(QStringLiteral("Frm_EFTPara"));
    cbb_typeterminala = named(new QComboBox(this), "cbb_typeterminala");
    cbb_commuType = named(new QComboBox(this), "cbb_commuType");
    // These items are not translated, so they are filled once here, unlike the lists that
    // ApplyLanguage refills.
    cbb_commuType->addItems({QStringLiteral("0-LAN"), QStringLiteral("1-COM")});
    edt_PayMentTimeOut = numberEdit(this, "edt_PayMentTimeOut", 10);
    edt_AckTimeOut = numberEdit(this, "edt_AckTimeOut", 10);

    grp1 = named(new QGroupBox(QStringLiteral("LAN"), this), "grp1");
    edt_IPaddress = named(new QLineEdit(this), "edt_IPaddress");
    edt_IPaddress->setMaxLength(15);
    edt_IPaddress->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edt_IPaddress));
    edt_Port = numberEdit(this, "edt_Port", 5);
    edt_cmd_timeout = numberEdit(this, "edt_cmd_timeout", 10);
    edt_ConTimeout = numberEdit(this, "edt_ConTimeout", 10);
    chk_eth_server_flag = named(new QCheckBox(QStringLiteral("ECR IS SERVER"), this), "chk_eth_server_flag");
    auto *f1 = new QFormLayout(grp1);
    f1->addRow(label(QStringLiteral("lbl4"), edt_IPaddress), edt_IPaddress);
    f1->addRow(label(QStringLiteral("lbl5"), edt_Port), edt_Port);
    f1->addRow(label(QStringLiteral("lbl7"), edt_cmd_timeout), edt_cmd_timeout);
    f1->addRow(label(QStringLiteral("lbl6"), edt_ConTimeout), edt_ConTimeout);
    f1->addRow(chk_eth_server_flag);

    grp2 = named(new QGroupBox(QStringLiteral("COM"), this), "grp2");
    cbb_Speed = named(new QComboBox(this), "cbb_Speed");
    // The lists come from the functions of the block code, and the position in them is what gets
    // stored: reordering one would change the meaning of settings already saved.
    cbb_Speed->addItems(EftSpeeds());
    cbb_DataBits = named(new QComboBox(this), "cbb_DataBits");
    cbb_DataBits->addItems(EftDataBits());
    cbb_StopBits = named(new QComboBox(this), "cbb_StopBits");
    cbb_StopBits->addItems(EftStopBits());
    // Parity, flow control, encryption and terminal type stay empty until ApplyLanguage fills them
    // at the end of the constructor.
    cbb_Parity = named(new QComboBox(this), "cbb_Parity");
    cbb_FlowControl = named(new QComboBox(this), "cbb_FlowControl");
    edt_ReadTimeOut = numberEdit(this, "edt_ReadTimeOut", 10);
    edt_WriteTimeout = numberEdit(this, "edt_WriteTimeout", 10);
    auto *f2 = new QFormLayout(grp2);
    f2->addRow(label(QStringLiteral("lbl13"), cbb_Speed), cbb_Speed);
    f2->addRow(label(QStringLiteral("lbl14"), cbb_DataBits), cbb_DataBits);
    f2->addRow(label(QStringLiteral("lbl15"), cbb_StopBits), cbb_StopBits);
    f2->addRow(label(QStringLiteral("lbl16"), cbb_Parity), cbb_Parity);
    f2->addRow(label(QStringLiteral("lbl17"), cbb_FlowControl), cbb_FlowControl);
    f2->addRow(label(QStringLiteral("lbl10"), edt_ReadTimeOut), edt_ReadTimeOut);
    f2->addRow(label(QStringLiteral("lbl11"), edt_WriteTimeout), edt_WriteTimeout);

    grp3 = named(new QGroupBox(QStringLiteral("EFT"), this), "grp3");
    edt_EftPeriod = numberEdit(this, "edt_EftPeriod", 2);
    // The signal comes when the operator leaves the field or presses Enter. Setting the text from
    // code does not raise it, so a loaded value is not checked until then.
    connect(edt_EftPeriod, &QLineEdit::editingFinished, this, &TFrm_EFTPara::edt_EftPeriodExit);
    cbb_EncryPtion = named(new QComboBox(this), "cbb_EncryPtion");
    chk_cashback = named(new QCheckBox(QStringLiteral("ASK FOR CASHBACK"), this), "chk_cashback");
    chk_poweronchk = named(new QCheckBox(QStringLiteral("POWER ON DISABLE CONNENCT"), this), "chk_poweronchk");
    chk_EftDFRFlag = named(new QCheckBox(QStringLiteral("Not print EFT daliy report after DFR"), this),
                           "chk_EftDFRFlag");
    ck_T1TOeft = named(new QCheckBox(QStringLiteral("T1 after connecting EFT"), this), "ck_T1TOeft");
    edt_connectTime = numberEdit(this, "edt_connectTime", 5);
    ck1 = named(new QCheckBox(QStringLiteral("Devide EFT PRINTOUTS"), this), "ck1");
    auto *f3 = new QFormLayout(grp3);
    f3->addRow(label(QStringLiteral("lbl19"), edt_EftPeriod), edt_EftPeriod);
    f3->addRow(label(QStringLiteral("lbl18"), cbb_EncryPtion), cbb_EncryPtion);
    f3->addRow(chk_cashback);
    f3->addRow(chk_poweronchk);
    f3->addRow(chk_EftDFRFlag);
    f3->addRow(ck_T1TOeft);
    f3->addRow(label(QStringLiteral("lbl22"), edt_connectTime), edt_connectTime);
    f3->addRow(ck1);

    auto *top = new QFormLayout;
    top->addRow(label(QStringLiteral("lbl2"), cbb_typeterminala), cbb_typeterminala);
    top->addRow(label(QStringLiteral("lbl3"), cbb_commuType), cbb_commuType);
    top->addRow(label(QStringLiteral("lbl9"), edt_AckTimeOut), edt_AckTimeOut);
    top->addRow(label(QStringLiteral("lbl8"), edt_PayMentTimeOut), edt_PayMentTimeOut);

    cbb_1 = named(new QComboBox(this), "cbb_1");
    btnDown = named(new QPushButton(QStringLiteral("Download"), this), "btnDown");
    btnUp = named(new QPushButton(QStringLiteral("Upload"), this), "btnUp");
    btnSave = named(new QPushButton(QStringLiteral("Save"), this), "btnSave");
    btn1 = named(new QPushButton(QStringLiteral("OPEN"), this), "btn1");
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
    connect(btnSave, &QPushButton::clicked, this, &TFrm_EFTPara::btnSaveClick);
    connect(btn1, &QPushButton::clicked, this, &TFrm_EFTPara::btn1Click);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(label(QStringLiteral("lbl1"), cbb_1));
    bottom->addWidget(cbb_1, 1);
    bottom->addWidget(btnDown);
    bottom->addWidget(btnUp);
    bottom->addWidget(btnSave);
    bottom->addWidget(btn1);

    auto *groups = new QHBoxLayout;
    groups->addWidget(grp1);
    groups->addWidget(grp2);
    groups->addWidget(grp3);
    auto *root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(groups);
    root->addStretch(1);
    root->addLayout(bottom);
    // Comes last because it looks for labels and combos that must already exist.
    ApplyLanguage();
}

TFrm_EFTPara::~TFrm_EFTPara()
{
    // The form's values reach the file when the program ends; a form that
    // never loaded has nothing of its own to write.
    if (m_loaded)
        SaveEFTPara(ConfigIniPath());
    // Another instance may be the registered one, and its pointer must survive the end of this
    // form.
    if (Frm_EFTPara == this)
        Frm_EFTPara = nullptr;
}

// The lists are refilled before the values are loaded, because an index can be selected only when
// its item is there. Loading replaces whatever was typed in the controls and not yet saved.
void TFrm_EFTPara::FormShow()
{
    ApplyLanguage();
    LoadEFTPara(ConfigIniPath());
}

// Can run again at any time after construction: used starts empty, so mnemonics are handed out
// afresh, and refill keeps the selections. The order of the calls decides who gets a letter first.
void TFrm_EFTPara::ApplyLanguage()
{
    setWindowTitle(key("L750", "EFT PARA"));
    // Each row holds the object name given to the label in the constructor, the language key and
    // the default text. A label renamed there must be renamed here as well.
    static const LabelText texts[] = {
        {"lbl2", "L751", "TYP TERMINALA"},        {"lbl3", "L752", "PARAM.KOMUNIKACJI"},
        {"lbl4", "L754", "IP Address"},           {"lbl5", "L755", "Port"},
        {"lbl6", "L756", "Connection Timeout"},   {"lbl7", "L757", "Answer TimeOut"},
        {"lbl9", "L758", "ACK/NAK TimeOut"},      {"lbl8", "L759", "PayMent TimeOut"},
        {"lbl10", "L760", "Read TimeOut"},        {"lbl11", "L761", "Write TimeOut"},
        {"lbl13", "L763", "Speed"},               {"lbl14", "L764", "Data Bits"},
        {"lbl15", "L765", "Stop Bits"},           {"lbl16", "L766", "Parity"},
        {"lbl17", "L767", "FLOW CONTROL"},        {"lbl18", "L775", "ENCRYPTED TRANSMISSION"},
        {"lbl19", "L789", "EftPeriod(0/30-99)"},  {"lbl22", "L792", "T1 TO CONNECT EFT(ms)"},
    };
    QString used;
    // The buttons choose before the labels and check boxes. With the plain default texts they take
    // d, u, o and s, the first letter of each, and the later captions have to find others.
    btnDown->setText(FormMnemonic(LangCaption(10301, QStringLiteral("Download")), &used));
    btnUp->setText(FormMnemonic(LangCaption(10302, QStringLiteral("Upload")), &used));
    btn1->setText(FormMnemonic(LangCaption(10109, QStringLiteral("OPEN")), &used));
    btnSave->setText(FormMnemonic(LangCaption(10110, QStringLiteral("Save")), &used));
    captionLabels(texts, &used);
    chk_eth_server_flag->setText(FormMnemonic(key("L753", "ECR IS SERVER"), &used));
    chk_cashback->setText(FormMnemonic(key("L768", "ASK FOR CASHBACK"), &used));
    chk_poweronchk->setText(FormMnemonic(key("L787", "POWER ON DISABLE CONNENCT"), &used));
    chk_EftDFRFlag->setText(FormMnemonic(key("L788", "Not print EFT daliy report after DFR"), &used));
    ck_T1TOeft->setText(FormMnemonic(key("L790", "T1 after connecting EFT"), &used));
    ck1->setText(FormMnemonic(key("L791", "Devide EFT PRINTOUTS"), &used));
    refill(cbb_typeterminala, {key("L772", "0-No Connectet"), key("L773", "1-ECR-EFT 1.6-1.7")});
    refill(cbb_Parity, {key("L776", "01 None"), key("L777", "02 ODD"), key("L778", "03 EVEN"),
                        key("L779", "04 SPACE"), key("L780", "05 MARK")});
    refill(cbb_FlowControl, {key("L781", "01 None"), key("L782", "02 XON/XOF"), key("L783", "03 CTS/RTS")});
    refill(cbb_EncryPtion, {key("L784", "0-OFF"), key("L785", "1 - AUTO PAIRED"), key("L786", "2 - MANUAL PAIRED")});
}

// Fills every control from the given file, with a default for each key it lacks, so a partial file
// also gives a complete form. Nothing is written here: values opened from another file reach
// config.ini when the form is next saved there, at the latest in the destructor.
void TFrm_EFTPara::LoadEFTPara(const QString &iniName)
{
    // From here on the destructor writes the controls to config.ini, whichever file they were
    // loaded from.
    m_loaded = true;
    IniFile ini(iniName);
    // The key texts are the stored format and independent of the language; they must match those
    // in SaveEFTPara letter for letter, or a saved value would be read back as its default.
    const auto text = [&](const char *k, const char *def) { return ini.readString(EftSection, QLatin1String(k), QLatin1String(def)); };
    const auto index = [&](QComboBox *c, const char *k, int def) {
        setIndex(c, ini.readInteger(EftSection, QLatin1String(k), def));
    };
    const auto flag = [&](QCheckBox *c, const char *k) { c->setChecked(ini.readBool(EftSection, QLatin1String(k), false)); };
    index(cbb_typeterminala, "TYP TERMINALA", 0);
    index(cbb_commuType, "PARAM.KOMUNIKACJI", 0);
    flag(chk_eth_server_flag, "ECR IS SERVER");
    flag(chk_cashback, "ASK FOR CASHBACK");
    flag(chk_poweronchk, "poweronchk");
    flag(chk_EftDFRFlag, "EftDFRFlag");
    index(cbb_EncryPtion, "ENCRYPTED TRANSMISSION", 0);
    edt_IPaddress->setText(ini.readString(EftSection, QStringLiteral("IP Address"), EftDefaultIp));
    edt_EftPeriod->setText(text("EftPeriod", "0"));
    edt_Port->setText(text("Port", "5020"));
    edt_ConTimeout->setText(text("Connection Timeout", "6000"));
    edt_cmd_timeout->setText(text("Answer TimeOut", "1000"));
    edt_AckTimeOut->setText(text("ACK/NAK TimeOut", "3000"));
    edt_PayMentTimeOut->setText(text("PayMent TimeOut", "60000"));
    edt_ReadTimeOut->setText(text("Read TimeOut", "1000"));
    edt_WriteTimeout->setText(text("Write TimeOut", "500"));
    // Defaults of the combos are positions, not values: 3 selects the fourth speed in the list and
    // 4 the fifth entry of the data bits.
    index(cbb_Speed, "Speed", 3);
    index(cbb_DataBits, "Data Bits", 4);
    index(cbb_StopBits, "Stop Bits", 1);
    index(cbb_Parity, "Parity", 0);
    index(cbb_FlowControl, "FLOW CONTROL", 0);
    flag(ck_T1TOeft, "T1 after connecting EFT");
    flag(ck1, "Devide EFT PRINTOUTS");
    edt_connectTime->setText(text("T1 TO CONNECT EFT", "0"));
}

// Writes the controls as they stand, without checking them, under the keys LoadEFTPara reads. The
// result is that of the final flush; a failure has already been shown when false comes back, so
// callers need no message of their own.
bool TFrm_EFTPara::SaveEFTPara(const QString &iniName)
{
    IniFile ini(iniName);
    const auto text = [&](const char *k, const QLineEdit *e) { ini.writeString(EftSection, QLatin1String(k), e->text()); };
    const auto index = [&](const char *k, const QComboBox *c) { ini.writeInteger(EftSection, QLatin1String(k), c->currentIndex()); };
    const auto flag = [&](const char *k, const QCheckBox *c) { ini.writeBool(EftSection, QLatin1String(k), c->isChecked()); };
    index("TYP TERMINALA", cbb_typeterminala);
    index("PARAM.KOMUNIKACJI", cbb_commuType);
    flag("ECR IS SERVER", chk_eth_server_flag);
    flag("ASK FOR CASHBACK", chk_cashback);
    flag("poweronchk", chk_poweronchk);
    flag("EftDFRFlag", chk_EftDFRFlag);
    index("ENCRYPTED TRANSMISSION", cbb_EncryPtion);
    text("IP Address", edt_IPaddress);
    text("EftPeriod", edt_EftPeriod);
    text("Port", edt_Port);
    text("Connection Timeout", edt_ConTimeout);
    text("Answer TimeOut", edt_cmd_timeout);
    text("ACK/NAK TimeOut", edt_AckTimeOut);
    text("PayMent TimeOut", edt_PayMentTimeOut);
    text("Read TimeOut", edt_ReadTimeOut);
    text("Write TimeOut", edt_WriteTimeout);
    // No control holds this key, so each save sets it to the same text and replaces whatever the
    // file had.
    ini.writeString(EftSection, QStringLiteral("com_num"), QStringLiteral("4"));
    index("Speed", cbb_Speed);
    index("Data Bits", cbb_DataBits);
    index("Stop Bits", cbb_StopBits);
    index("Parity", cbb_Parity);
    index("FLOW CONTROL", cbb_FlowControl);
    flag("T1 after connecting EFT", ck_T1TOeft);
    flag("Devide EFT PRINTOUTS", ck1);
    text("T1 TO CONNECT EFT", edt_connectTime);
    if (!ini.flush()) {
        ShowError(this, FormatText(LangText(90452, "The settings could not be saved: %s"), {ini.errorString()}));
        return false;
    }
    return true;
}

// Accepts 30 to 99 and turns everything else into 0: 45 stays, while 29, 5 and an empty field
// become 0.
void TFrm_EFTPara::edt_EftPeriodExit()
{
    bool ok = false;
    const int v = edt_EftPeriod->text().trimmed().toInt(&ok);
    if (!ok || v < 30 || v > 99)
        edt_EftPeriod->setText(QStringLiteral("0"));
}

// Hands over two steps: one saves the form to config.ini, the other builds the block from a
// freshly opened config.ini. The save has to come first for the block to carry what is on the
// screen, and its false result tells that the file does not hold it.
bool TFrm_EFTPara::btnDownClick()
{
    return downloadConfigBlock(
        cbb_1, [this] { return SaveEFTPara(ConfigIniPath()); },
        [](QByteArray *block, QString *error) { return BuildEFTParaBlock(IniFile(ConfigIniPath()), block, error); },
        QStringLiteral("dnSetEFTPara"), ctDnEFTPara);
}

// The callback holds a pointer to this form, so it may run only while the form exists.
bool TFrm_EFTPara::btnUpClick()
{
    return uploadConfigBlock(cbb_1, QStringLiteral("upEFTPara"), ctUpEFTPara,
                             [this](const QString &fileName) { ImportUploadedEFTPara(fileName); });
}

// A cancelled dialog gives an empty name and leaves the controls alone. A chosen file changes the
// form but not config.ini.
void TFrm_EFTPara::btn1Click()
{
    const QString name = Dialogs()->openFileName(this, QString(), SysInfo.AppPath, QStringLiteral("Text files(*.txt)"));
    if (!name.isEmpty())
        LoadEFTPara(name);
}

void TFrm_EFTPara::btnSaveClick()
{
    QString name = Dialogs()->saveFileName(this, QString(), SysInfo.AppPath, QStringLiteral("Text files(*.txt)"));
    if (name.isEmpty())
        return;
    // A name typed without an extension gets one: eft becomes eft.txt, while eft.ini is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    SaveEFTPara(name);
}

void TFrm_EFTPara::ImportUploadedEFTPara(const QString &fileName)
{
    // The leading colons pick the free function that decodes the block; without them the name
    // would mean this member. The reload matters beyond the display: old values left in the
    // controls would be written over the imported ones by the next save or by the destructor.
    if (ImportBlockIntoConfig(this, fileName, EftParaBlockSize, ::ImportUploadedEFTPara))
        LoadEFTPara(ConfigIniPath());
}

// The combo is passed as a pointer to member because the form itself may not exist yet at this
// point.
void ShowEftParaEditor()
{
    ShowEcrEditor(Frm_EFTPara, &TFrm_EFTPara::cbb_1, LangKey(QStringLiteral("L750"), QStringLiteral("EFT Para")));
}
