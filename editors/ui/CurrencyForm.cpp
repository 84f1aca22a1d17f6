/*
 * Builds the currency editor page and moves its values between the controls and an ini file.
 * config.ini is the hub: Download stores the controls there and builds the block from that file,
 * and an uploaded block is imported there and then loaded into the controls. OPEN and Save use the
 * same load and save methods with a file the user picks. The combos that list currency codes and
 * payment names take their texts from the edits, so a load rebuilds them before it chooses a
 * stored index.
 */
#include "editors/ui/CurrencyForm.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/ui/Dialogs.h"
#include "editors/BlockFile.h"
#include "editors/CurrencyBlock.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShowEvent>
#include <QTime>
#include <QVBoxLayout>

Tfrm_Currency *frm_Currency = nullptr;

using namespace CurrencyIni;

namespace {

// The design texts of the payment forms, used when the language file has none.
const char *const PaymentFormTexts[11] = {"01  CASH",   "02  CARD",     "03  FOREIGH CURRENCY",
                                          "04  COUPON", "05  CHEQUE",   "06  CREDIT",
                                          "07  TRANSFER", "08  VOUCHER", "09 MOBILE",
                                          "10 OTHER",   "delete payment "};

// Loading writes the date edit with this pattern and saving parses it with the same one, so text
// the form produced itself can be read back. The validator and the placeholder of RzDateTimeEdit1
// have to change together with it.
const QString DateFormat = QStringLiteral("yyyy/MM/dd");
const QString TimeFormat = QStringLiteral("hh:mm");

QString key(const char *k, const char *def)
{
    return LangKey(QLatin1String(k), QLatin1String(def));
}

template <typename T> T *named(T *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The pattern ends in a star, so an empty code is accepted; digits, spaces and accented letters
// are refused. The validator has the edit as parent and goes away with it.
QLineEdit *letterEdit(QWidget *parent, const QString &name, int maxLength)
{
    auto *e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]*")), e));
    return e;
}

// The item index to store: a combo with no choice counts as its default.
int indexOrDefault(const QComboBox *c, int def)
{
    return c->currentIndex() < 0 ? def : c->currentIndex();
}

// An index outside the list becomes no choice instead of a wrong entry. With the two entries of
// cbb_Rest a stored 2 gives -1, which indexOrDefault turns into 0 at the next save.
void setIndex(QComboBox *c, int index)
{
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

} // namespace

// The outer group is optional, so a blank rate is accepted. 12.3456 and 12,5 pass; 12345 has a
// digit too many, and .5 lacks the digit that must come before the separator.
QValidator *NewRateValidator(QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(\\d{1,4}([.,]\\d{0,4})?)?")), parent);
}

Tfrm_Currency::Tfrm_Currency(QWidget *parent) : IniParamForm(parent)
{
    setObjectName(QStringLiteral("frm_Currency"));
    setWindowTitle(QStringLiteral("Currency Message"));
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);

    // Currencies 1 to 5.
    grp[1] = named(new QGroupBox(QStringLiteral("Currency Definition"), content), QStringLiteral("grp1"));
    auto *g1 = new QGridLayout(grp[1]);
    Label1 = named(new QLabel(QStringLiteral("Name")), QStringLiteral("Label1"));
    Label7 = named(new QLabel(QStringLiteral("Rate")), QStringLiteral("Label7"));
    Label26 = named(new QLabel(QStringLiteral("Rest")), QStringLiteral("Label26"));
    g1->addWidget(Label1, 0, 1);
    g1->addWidget(Label7, 0, 2);
    g1->addWidget(Label26, 0, 3);
    // Rows 1 to 5 are the currencies, with codes of up to three letters. Edits 6 and 7 take names
    // of up to ten letters and are created here already, because the conversion and change groups
    // below place them.
    for (int n = 1; n <= 7; ++n) {
        edt_FC[n] = letterEdit(this, QStringLiteral("edt_FC%1").arg(n), n <= 5 ? 3 : 10);
        edt_Fr[n] = named(new QLineEdit(this), QStringLiteral("edt_Fr%1").arg(n));
        edt_Fr[n]->setValidator(NewRateValidator(edt_Fr[n]));
    }
    for (int n = 1; n <= 5; ++n) {
        cbb_Rest[n] = named(new QComboBox(this), QStringLiteral("cbb_Rest%1").arg(n));
        // The entry's position is what the ini file stores: NIE is 0 and TAK is 1.
        cbb_Rest[n]->addItems({QStringLiteral("NIE"), QStringLiteral("TAK")});
        g1->addWidget(new QLabel(QString::number(n)), n, 0);
        g1->addWidget(edt_FC[n], n, 1);
        g1->addWidget(edt_Fr[n], n, 2);
        g1->addWidget(cbb_Rest[n], n, 3);
        // editingFinished comes from the user leaving the edit or pressing Enter, not from
        // setText, so loading has to call rebuildCurrencyLists itself.
        connect(edt_FC[n], &QLineEdit::editingFinished, this, &Tfrm_Currency::rebuildCurrencyLists);
    }
    Label1->setBuddy(edt_FC[1]);
    Label7->setBuddy(edt_Fr[1]);
    Label26->setBuddy(cbb_Rest[1]);
    body->addWidget(grp[1]);

    // Conversion information.
    grp[2] = named(new QGroupBox(QStringLiteral("Information conversion"), content), QStringLiteral("grp2"));
    auto *g2 = new QGridLayout(grp[2]);
    Label8 = named(new QLabel(QStringLiteral("Currency Name")), QStringLiteral("Label8"));
    Label9 = named(new QLabel(QStringLiteral("Currency Rate")), QStringLiteral("Label9"));
    chk_PrintExchange = named(new QCheckBox(QStringLiteral("Print Exchange")), QStringLiteral("chk_PrintExchange"));
    Label8->setBuddy(edt_FC[6]);
    Label9->setBuddy(edt_Fr[6]);
    g2->addWidget(Label8, 0, 0);
    g2->addWidget(edt_FC[6], 0, 1);
    g2->addWidget(Label9, 1, 0);
    g2->addWidget(edt_Fr[6], 1, 1);
    g2->addWidget(chk_PrintExchange, 2, 1);
    body->addWidget(grp[2]);

    // Scheduled change of the reference currency.
    grp[3] = named(new QGroupBox(QStringLiteral("CHANGING STANDARD CURRENCY"), content), QStringLiteral("grp3"));
    auto *g3 = new QGridLayout(grp[3]);
    Label10 = named(new QLabel(QStringLiteral("Change of REF Curname")), QStringLiteral("Label10"));
    Label11 = named(new QLabel(QStringLiteral("Change of REF Rate")), QStringLiteral("Label11"));
    Label12 = named(new QLabel(QStringLiteral("DateTime(YYYYMMDDHHMM)")), QStringLiteral("Label12"));
    lblTime = named(new QLabel(QStringLiteral("hh:mm")), QStringLiteral("lblTime"));
    chk_ChangePrice = named(new QCheckBox(QStringLiteral("Change PLU Price")), QStringLiteral("chk_ChangePrice"));
    RzDateTimeEdit1 = named(new QLineEdit(this), QStringLiteral("RzDateTimeEdit1"));
    RzDateTimeEdit1->setPlaceholderText(QStringLiteral("YYYY/MM/DD"));
    // This limits only the characters and the length while typing. 2025/13/40 can be typed and is
    // refused later by SaveCurrencySettings.
    RzDateTimeEdit1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/]{0,10}")), RzDateTimeEdit1));
    RzDateTimeEdit2 = named(new QLineEdit(this), QStringLiteral("RzDateTimeEdit2"));
    RzDateTimeEdit2->setPlaceholderText(QStringLiteral("hh:mm"));
    RzDateTimeEdit2->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9:]{0,5}")), RzDateTimeEdit2));
    Label10->setBuddy(edt_FC[7]);
    Label11->setBuddy(edt_Fr[7]);
    Label12->setBuddy(RzDateTimeEdit1);
    lblTime->setBuddy(RzDateTimeEdit2);
    g3->addWidget(Label10, 0, 0);
    g3->addWidget(edt_FC[7], 0, 1);
    g3->addWidget(Label11, 1, 0);
    g3->addWidget(edt_Fr[7], 1, 1);
    g3->addWidget(chk_ChangePrice, 2, 1);
    g3->addWidget(Label12, 3, 0);
    g3->addWidget(RzDateTimeEdit1, 3, 1);
    g3->addWidget(lblTime, 4, 0);
    g3->addWidget(RzDateTimeEdit2, 4, 1);
    body->addWidget(grp[3]);

    // Payments.
    grp[4] = named(new QGroupBox(QStringLiteral("PAYMENTS"), content), QStringLiteral("grp4"));
    auto *g4 = new QGridLayout(grp[4]);
    Label14 = named(new QLabel(QStringLiteral("NAME of Payment")), QStringLiteral("Label14"));
    Label15 = named(new QLabel(QStringLiteral("Form of Payment")), QStringLiteral("Label15"));
    Label16 = named(new QLabel(QStringLiteral("Currency PayMent")), QStringLiteral("Label16"));
    g4->addWidget(Label14, 0, 1);
    g4->addWidget(Label15, 0, 2);
    g4->addWidget(Label16, 0, 3);
    // PaymentCount must not exceed 10: the payment arrays have 11 slots, and slot 0 stays unused
    // so that index and payment number agree.
    for (int n = 1; n <= PaymentCount; ++n) {
        edt_PName[n] = named(new QLineEdit(this), QStringLiteral("edt_PName%1").arg(n));
        // The limit holds for setText too, so a longer name read from a file is cut to its first
        // 15 characters.
        edt_PName[n]->setMaxLength(15);
        cbb_PAYFORM[n] = named(new QComboBox(this), QStringLiteral("cbb_PAYFORM%1").arg(n));
        cbb_PCurrency[n] = named(new QComboBox(this), QStringLiteral("cbb_PCurrency%1").arg(n));
        g4->addWidget(new QLabel(QString::asprintf("%.2d", n)), n, 0);
        g4->addWidget(edt_PName[n], n, 1);
        g4->addWidget(cbb_PAYFORM[n], n, 2);
        g4->addWidget(cbb_PCurrency[n], n, 3);
        connect(edt_PName[n], &QLineEdit::editingFinished, this, &Tfrm_Currency::rebuildPlatLists);
    }
    Label14->setBuddy(edt_PName[1]);
    Label15->setBuddy(cbb_PAYFORM[1]);
    Label16->setBuddy(cbb_PCurrency[1]);
    grp[5] = named(new QGroupBox(QStringLiteral("Rest"), content), QStringLiteral("grp5"));
    auto *g5 = new QGridLayout(grp[5]);
    cbb_PLAT1 = named(new QComboBox(this), QStringLiteral("cbb_PLAT1"));
    cbb_PLAT2 = named(new QComboBox(this), QStringLiteral("cbb_PLAT2"));
    lblPlat1 = new QLabel(QStringLiteral("PLAT.1"));
    lblPlat2 = new QLabel(QStringLiteral("PLAT.2"));
    lblPlat1->setBuddy(cbb_PLAT1);
    lblPlat2->setBuddy(cbb_PLAT2);
    g5->addWidget(lblPlat1, 0, 0);
    g5->addWidget(cbb_PLAT1, 0, 1);
    g5->addWidget(lblPlat2, 1, 0);
    g5->addWidget(cbb_PLAT2, 1, 1);
    g4->addWidget(grp[5], PaymentCount + 1, 0, 1, 4);
    body->addWidget(grp[4]);
    body->addStretch(1);

    // setWidget makes the scroll area the owner of content, which was created without a parent.
    // The bottom panel is laid out below the scroll area, so its buttons stay in view while the
    // groups scroll.
    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);

    // Bottom panel.
    cbb_1 = named(new QComboBox(this), QStringLiteral("cbb_1"));
    Label90 = named(new QLabel(QStringLiteral("ECR")), QStringLiteral("Label90"));
    Label90->setBuddy(cbb_1);
    btnDown = named(new QPushButton(QStringLiteral("Download")), QStringLiteral("btnDown"));
    btnUp = named(new QPushButton(QStringLiteral("Upload")), QStringLiteral("btnUp"));
    btnSave = named(new QPushButton(QStringLiteral("Save")), QStringLiteral("btnSave"));
    Button1 = named(new QPushButton(QStringLiteral("OPEN")), QStringLiteral("Button1"));
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
    connect(btnSave, &QPushButton::clicked, this, &Tfrm_Currency::btnSaveClick);
    connect(Button1, &QPushButton::clicked, this, &Tfrm_Currency::Button1Click);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label90);
    bottom->addWidget(cbb_1, 1);
    bottom->addWidget(btnDown);
    bottom->addWidget(btnUp);
    bottom->addWidget(btnSave);
    bottom->addWidget(Button1);

    auto *root = new QVBoxLayout(this);
    root->addWidget(scroll, 1);
    root->addLayout(bottom);
    ApplyLanguage();
    fillPaymentForms();
    rebuildCurrencyLists();
    rebuildPlatLists();
}

Tfrm_Currency::~Tfrm_Currency()
{
    // Only the instance the global points to clears it; destroying another one must not drop the
    // editor in use.
    if (frm_Currency == this)
        frm_Currency = nullptr;
}

// Loads config.ini afresh, so changes in the controls that were not stored are replaced. The
// result of the load is not needed here, because LoadCurrencySettings has shown the problem
// itself.
void Tfrm_Currency::FormShow()
{
    ApplyLanguage();
    fillPaymentForms();
    LoadCurrencySettings(ConfigIniPath());
}

// One string, used, is handed through the FormMnemonic calls in turn, so the order of the lines
// matters: the bottom buttons come first and the PLAT labels last. The window and group titles
// take no part in this.
void Tfrm_Currency::ApplyLanguage()
{
    setWindowTitle(key("L683", "Currency Message"));
    QString used;
    btnDown->setText(FormMnemonic(LangCaption(10301, QStringLiteral("Download")), &used));
    btnUp->setText(FormMnemonic(LangCaption(10302, QStringLiteral("Upload")), &used));
    Button1->setText(FormMnemonic(LangCaption(10109, QStringLiteral("OPEN")), &used));
    btnSave->setText(FormMnemonic(LangCaption(10110, QStringLiteral("Save")), &used));
    Label90->setText(FormMnemonic(LangCaption(11084, QStringLiteral("ECR")), &used));
    grp[1]->setTitle(key("L684", "Currency Definition"));
    Label1->setText(FormMnemonic(key("L685", "Name"), &used));
    Label7->setText(FormMnemonic(key("L686", "Rate"), &used));
    Label26->setText(FormMnemonic(key("L722", "Rest"), &used));
    grp[2]->setTitle(key("L687", "Information conversion"));
    Label8->setText(FormMnemonic(key("L688", "Currency Name"), &used));
    Label9->setText(FormMnemonic(key("L689", "Currency Rate"), &used));
    chk_PrintExchange->setText(FormMnemonic(key("L690", "Print Exchange"), &used));
    grp[3]->setTitle(key("L691", "CHANGING STANDARD CURRENCY"));
    Label10->setText(FormMnemonic(key("L692", "Change of REF Curname"), &used));
    Label11->setText(FormMnemonic(key("L694", "Change of REF Rate"), &used));
    chk_ChangePrice->setText(FormMnemonic(key("L693", "Change PLU Price"), &used));
    Label12->setText(FormMnemonic(key("L695", "DateTime(YYYYMMDDHHMM)"), &used));
    lblTime->setText(FormMnemonic(QStringLiteral("hh:mm"), &used));
    grp[4]->setTitle(key("L696", "PAYMENTS"));
    Label14->setText(FormMnemonic(key("L697", "NAME of Payment"), &used));
    Label15->setText(FormMnemonic(key("L698", "Form of Payment"), &used));
    Label16->setText(FormMnemonic(key("L699", "Currency PayMent"), &used));
    grp[5]->setTitle(key("L774", "Rest"));
    lblPlat1->setText(FormMnemonic(QStringLiteral("PLAT.1"), &used));
    lblPlat2->setText(FormMnemonic(QStringLiteral("PLAT.2"), &used));
}

void Tfrm_Currency::fillPaymentForms()
{
    for (int n = 1; n <= PaymentCount; ++n) {
        QComboBox *c = cbb_PAYFORM[n];
        const int keep = c->currentIndex();
        c->clear();
        // The entries run from L701 to L711. The position is what the ini file stores as the form
        // of payment, so the order must stay as it is; i = 3 gives L704 with the COUPON text as
        // its fallback.
        for (int i = 0; i < 11; ++i)
            c->addItem(key(qPrintable(QStringLiteral("L%1").arg(701 + i)), PaymentFormTexts[i]));
        // Qt selects the first entry when items are added to an empty combo. setIndex with the old
        // value, also with -1, takes that back.
        setIndex(c, keep);
    }
}

// Entry 0 is the default and entry n is currency n, so the position can be stored directly as the
// currency number. With EUR in edt_FC[2], position 2 reads "2 EUR".
void Tfrm_Currency::rebuildCurrencyLists()
{
    QStringList items{key("L700", "0 default")};
    for (int n = 1; n <= CurrencyCount; ++n)
        items << QStringLiteral("%1 %2").arg(n).arg(edt_FC[n]->text());
    for (int n = 1; n <= PaymentCount; ++n) {
        QComboBox *c = cbb_PCurrency[n];
        const int keep = c->currentIndex();
        c->clear();
        c->addItems(items);
        setIndex(c, keep);
    }
}

// Positions here start at 0 for payment 1, one less than the number shown: PLAT.1=2 in the file
// means payment 03. The currency lists differ, because they have a default entry in front.
void Tfrm_Currency::rebuildPlatLists()
{
    QStringList items;
    for (int n = 1; n <= PaymentCount; ++n)
        items << QString::asprintf("%.2d ", n) + edt_PName[n]->text();
    for (QComboBox *c : {cbb_PLAT1, cbb_PLAT2}) {
        const int keep = c->currentIndex();
        c->clear();
        c->addItems(items);
        setIndex(c, keep);
    }
}

// Files may hold either separator, so both are first brought to a point and then to the decimal
// sign of the default locale. 4,25 becomes 4.25 and, where the locale uses a comma, 4,25 again.
QString Tfrm_Currency::rateForShow(const QString &stored) const
{
    QString t = stored.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// Fills the controls only and writes nothing to the file. A missing key gives its default, such as
// rate 0 or NO, and PaymentFormDelete for the form of payment.
bool Tfrm_Currency::LoadCurrencySettings(const QString &iniName)
{
    IniFile ini(iniName);
    // CurrencyCount must not exceed 5, as cbb_Rest has no control beyond that and edits 6 and 7
    // belong to other groups.
    for (int n = 1; n <= CurrencyCount; ++n) {
        edt_FC[n]->setText(ini.readString(Definition, QStringLiteral("Currency%1").arg(n)));
        edt_Fr[n]->setText(rateForShow(ini.readString(Definition, QStringLiteral("Currency Rate%1").arg(n), "0")));
        setIndex(cbb_Rest[n], ini.readInteger(Definition, QStringLiteral("Currency Rest%1").arg(n), 0));
    }
    rebuildCurrencyLists();
    edt_FC[6]->setText(ini.readString(Conversion, QStringLiteral("Currency Name")));
    edt_Fr[6]->setText(rateForShow(ini.readString(Conversion, QStringLiteral("Currency Rate"), "0")));
    // Only YES, in upper or lower case and with or without blanks around it, ticks the box; other
    // text counts as NO.
    chk_PrintExchange->setChecked(ini.readString(Conversion, QStringLiteral("Print Exchange"), "NO")
                                      .trimmed()
                                      .compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0);
    edt_FC[7]->setText(ini.readString(Change, QStringLiteral("Change of REF Curname")));
    edt_Fr[7]->setText(rateForShow(ini.readString(Change, QStringLiteral("Change of REF Rate"), "0")));
    const QString when = ini.readString(Change, QStringLiteral("DateTime")).trimmed();
    QDate date;
    QTime time;
    // The verdict is kept until the end instead of returning here, so a bad date does not leave
    // the payments of an earlier load on the form.
    const bool whenOk = ParseChangeDateTime(when, &date, &time);
    RzDateTimeEdit1->setText(date.isValid() ? date.toString(DateFormat) : QString());
    RzDateTimeEdit2->setText(time.isValid() ? time.toString(TimeFormat) : QString());
    chk_ChangePrice->setChecked(ini.readString(Change, QStringLiteral("Change PLU Price"), "NO")
                                    .trimmed()
                                    .compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0);
    for (int n = 1; n <= PaymentCount; ++n) {
        edt_PName[n]->setText(ini.readString(Payments, QStringLiteral("Name of PayMent%1").arg(n)));
        // A number outside the eleven forms leaves the combo without a choice; saving then stores
        // PaymentFormDelete.
        setIndex(cbb_PAYFORM[n],
                 ini.readInteger(Payments, QStringLiteral("Form of PayMent%1").arg(n), PaymentFormDelete));
        setIndex(cbb_PCurrency[n], ini.readInteger(Payments, QStringLiteral("Currency PayMent%1").arg(n), 0));
    }
    rebuildPlatLists();
    setIndex(cbb_PLAT1, ini.readInteger(Payments, QStringLiteral("PLAT.1"), 0));
    setIndex(cbb_PLAT2, ini.readInteger(Payments, QStringLiteral("PLAT.2"), 0));
    if (!whenOk) {
        // Everything else is loaded: the next Download sends the payments shown.
        ShowError(this, FormatText(LangText(92109, "The date of the currency change \"%s\" in %s is no valid date "
                                                   "and time; the date is left blank."),
                                   {when, iniName}));
        return false;
    }
    return true;
}

bool Tfrm_Currency::SaveCurrencySettings(const QString &iniName)
{
    // Stays empty when the date is blank; the DateTime key is then written empty, which clears a
    // change stored earlier.
    QString when;
    const QString dateText = RzDateTimeEdit1->text().trimmed();
    const QString timeText = RzDateTimeEdit2->text().trimmed();
    if (!dateText.isEmpty()) {
        const QDate date = QDate::fromString(dateText, DateFormat);
        // A blank time means midnight. A time that is present must fit hh:mm, or the save is
        // refused.
        const QTime time = timeText.isEmpty() ? QTime(0, 0) : QTime::fromString(timeText, TimeFormat);
        if (!date.isValid() || !time.isValid()) {
            ShowError(this, FormatText(LangText(92110, "The date and time of the currency change \"%s %s\" are not "
                                                       "a date (YYYY/MM/DD) and a time (hh:mm). Nothing was saved."),
                                       {dateText, timeText}));
            RzDateTimeEdit1->setFocus();
            return false;
        }
        // Date and time become twelve digits: 2025/07/01 with 08:30 gives 202507010830, and with a
        // blank time 202507010000.
        when = date.toString(QStringLiteral("yyyyMMdd")) + time.toString(QStringLiteral("hhmm"));
    }
    // The counterpart of rateForShow: a typed comma goes into the file as a point, so the stored
    // rate does not depend on the locale.
    const auto rate = [](const QLineEdit *e) {
        QString t = e->text().trimmed();
        return t.replace(QLatin1Char(','), QLatin1Char('.'));
    };
    IniFile ini(iniName);
    for (int n = 1; n <= CurrencyCount; ++n) {
        ini.writeString(Definition, QStringLiteral("Currency%1").arg(n), edt_FC[n]->text());
        ini.writeString(Definition, QStringLiteral("Currency Rate%1").arg(n), rate(edt_Fr[n]));
        ini.writeInteger(Definition, QStringLiteral("Currency Rest%1").arg(n), indexOrDefault(cbb_Rest[n], 0));
    }
    ini.writeString(Conversion, QStringLiteral("Currency Name"), edt_FC[6]->text());
    ini.writeString(Conversion, QStringLiteral("Currency Rate"), rate(edt_Fr[6]));
    ini.writeString(Conversion, QStringLiteral("Print Exchange"),
                    chk_PrintExchange->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO"));
    ini.writeString(Change, QStringLiteral("Change of REF Curname"), edt_FC[7]->text());
    ini.writeString(Change, QStringLiteral("Change of REF Rate"), rate(edt_Fr[7]));
    ini.writeString(Change, QStringLiteral("DateTime"), when);
    ini.writeString(Change, QStringLiteral("Change PLU Price"),
                    chk_ChangePrice->isChecked() ? QStringLiteral("YES") : QStringLiteral("NO"));
    for (int n = 1; n <= PaymentCount; ++n) {
        ini.writeString(Payments, QStringLiteral("Name of PayMent%1").arg(n), edt_PName[n]->text());
        ini.writeInteger(Payments, QStringLiteral("Form of PayMent%1").arg(n),
                         indexOrDefault(cbb_PAYFORM[n], PaymentFormDelete));
        ini.writeInteger(Payments, QStringLiteral("Currency PayMent%1").arg(n), indexOrDefault(cbb_PCurrency[n], 0));
    }
    ini.writeInteger(Payments, QStringLiteral("PLAT.1"), indexOrDefault(cbb_PLAT1, 0));
    ini.writeInteger(Payments, QStringLiteral("PLAT.2"), indexOrDefault(cbb_PLAT2, 0));
    // Whether the file could be written is judged here, so true is returned only after flush has
    // succeeded.
    if (!ini.flush()) {
        ShowError(this, FormatText(LangText(90452, "The settings could not be saved: %s"), {ini.errorString()}));
        return false;
    }
    return true;
}

// The block is built from config.ini, not from the controls, so the first function has to store
// the controls there. It returns false when the date is refused or the file cannot be written.
bool Tfrm_Currency::btnDownClick()
{
    return downloadConfigBlock(
        cbb_1, [this] { return SaveCurrencySettings(ConfigIniPath()); },
        [](QByteArray *block, QString *error) { return BuildCurrencyBlock(IniFile(ConfigIniPath()), block, error); },
        QStringLiteral("dnSetCurrency"), ctDnCurrencyMsg);
}

bool Tfrm_Currency::btnUpClick()
{
    return uploadConfigBlock(cbb_1, QStringLiteral("upCurrency"), ctUpCurrencyMsg,
                             [this](const QString &fileName) { ImportUploadedCurrency(fileName); });
}

// Shows the chosen file in the controls without changing config.ini; the values get there with the
// next Download. An empty name is taken as a cancelled dialog.
void Tfrm_Currency::Button1Click()
{
    const QString name = Dialogs()->openFileName(this, QString(), SysInfo.AppPath,
                                                 QStringLiteral("Text files(*.txt)"));
    if (!name.isEmpty())
        LoadCurrencySettings(name);
}

// Writes to the file the user picks, and an empty name ends the call without saving.
// SaveCurrencySettings reports its own errors, so its result is not used.
void Tfrm_Currency::btnSaveClick()
{
    const QString name = Dialogs()->saveFileName(this, QString(), SysInfo.AppPath,
                                                 QStringLiteral("Text files(*.txt)"));
    if (!name.isEmpty())
        SaveCurrencySettings(name);
}

// The global function of the same name does the import; without the leading :: the name would mean
// this method. The controls are reloaded only after success, so a failed import leaves them as
// they were.
void Tfrm_Currency::ImportUploadedCurrency(const QString &fileName)
{
    if (ImportBlockIntoConfig(this, fileName, CurrencyBlockSize, ::ImportUploadedCurrency))
        LoadCurrencySettings(ConfigIniPath());
}

void ShowCurrencyEditor()
{
    ShowEcrEditor(frm_Currency, &Tfrm_Currency::cbb_1,
                  LangKey(QStringLiteral("L683"), QStringLiteral("Currency Message")));
}
