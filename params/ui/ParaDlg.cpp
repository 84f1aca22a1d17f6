/*
 * Builds the settings dialog and fits it to the machine type and the sales mode. The constructor
 * makes the controls page by page, puts the pages in scroll areas stacked in Notebook1, then runs
 * bindAll and FormCreate. Showing the dialog after it was hidden runs FormShow, which adapts the
 * controls to MachineType, fills the lists and loads the privileges and settings. Page changes go
 * through ShowPage, which keeps m_page, the stack and the navigation list in step. Types 0 to 4
 * and types from 5 up share the pages but use partly different controls, which applyMachineType
 * shows or hides.
 */
#include "params/ui/ParaDlg.h"
#include "params/ui/LineLimits.h"
#include "params/ui/PageWheel.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/ui/RadioGroup.h"
#include "params/ui/ParaDlgBinding.h"
#include "params/ui/TicketPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QHideEvent>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

// The destructor clears this only if it points at the dialog being destroyed, so the end of
// another instance leaves it alone.
TParaDlg *ParaDlg = nullptr;

// Hands out a reference, so the caller can both set the hook and run it. It is empty until someone
// assigns it; test it before the call, since calling an empty std::function throws.
std::function<void()> &TicketModeChangedHook()
{
    // A local static is created on the first call, so the hook is usable even from the start-up
    // code of another source file.
    static std::function<void()> hook;
    return hook;
}

// The English text is passed to the lookup and is also used again if the result comes back empty,
// so an empty entry cannot leave a control without a caption. It is read as Latin-1, so keep other
// characters out of it.
QString ParaKeyText(const char *key, const char *english)
{
    const QString text = LangKey(QLatin1String(key), QLatin1String(english));
    return text.isEmpty() ? QString::fromLatin1(english) : text;
}

namespace {

// Navigation items in their order, with the page each shows.
struct NavItem {
    // Stored in the item's Qt::UserRole. The rows stand in another order than the pages in
    // Notebook1, so a row number must not be used as a page number.
    int page;
    // Text number that ApplyLanguage looks up; design is the fallback and the text shown until
    // then.
    int textId;
    const char *design;
};
// ApplyLanguage pairs row i of the list with entry i here. Sorting the list or inserting a row
// elsewhere would give items the wrong captions.
constexpr NavItem NavItems[] = {
    {TParaDlg::PageFlag, 13341, "Flag"},
    {TParaDlg::PageHeader, 13342, "Header Messages"},
    {TParaDlg::PageVat, 13344, "VAT"},
    {TParaDlg::PagePrivilege, 13349, "Clerk Privilege"},
    {TParaDlg::PageClerk, 13345, "CLERK"},
    {TParaDlg::PageTicket, 13347, "Ticketing Mode"},
    {TParaDlg::PagePriceList, 13348, "PRICE LIST"},
    {TParaDlg::PageBarcode, 13343, "BarcodeType"},
    {TParaDlg::PageOther, 13346, "Other"},
};

// The parameter combos of types 5-7 by group: combo number (M*10+N), or a
// numeric edit as -n (RzMaskEdit n); caption key and English text.
struct ParamRow {
    // For example, 35 makes the combo cmb[35] named "cmb35", and -2 places the ready-made
    // RzMaskEdit[2]. Zero is a combo, which is why the numeric edits count from 1.
    int control;
    const char *key;
    const char *english;
};
struct ParamGroup {
    const char *key;
    const char *english;
    std::vector<ParamRow> rows;
};
// The order here is the order on the page, not that of the numbers: combo 35 stands between 15 and
// 7. Use a combo number once only, because a second row would overwrite its slot in cmb and the
// first combo would get no Yes/No items. Each edit from 1 to 7 needs its row too, or it stays in
// the panel without a place in a layout.
const std::vector<ParamGroup> &ParameterGroups()
{
    static const std::vector<ParamGroup> groups = {
        {"L311",
         "SALE PARAMETERS",
         {{0, "L312", "PRICES IN GROSZ/WITHOUT DECIMAL POINT"},
          {1, "L313", "ALLOW PRICE CHANGE"},
          {2, "L314", "NEEDS CONFIRMATION WHEN PLU SOLD"},
          {3, "L315", "PRESS SUBTOTAL BEFORE ENDING RECEIPT"},
          {4, "L316", "INPUT AMOUNT BEFORE PAYMENT"},
          {5, "L318", "AUTOMATIC QUANTITY"},
          {6, "L319", "PRINT PLU DESCRIPTIONS ON RECEIPT"},
          {-2, "L317", "MAXMAL VALUE OF THE PARAGON"}}},
        {"L321",
         "REPORTS PARAMETERS",
         {{10, "L322", "CLEAR DAILY REPORT EVERY DAY"},
          {11, "L323", "CLEAR PLU REPORT AT DFR"},
          {12, "L324", "CLEAR DRAWER/CASH REPORT AT DFR"},
          {13, "L325", "CLEAR CASHIER REPORT AT DFR"},
          {14, "L326", "CLEAR GROUP SALES REPORT AT DFR"},
          {15, "L327", "AUTOMATIC CLEARING PERIODICAL GROUPS REPORT"},
          {35, "L654", "PRINT PAPER DFR"},
          {7, "L320", "PRINTING PLU CODES ON THE PARAGON"}}},
        {"L329",
         "ECR PARAMETERS",
         {{-1, "L330", "ECR NUMBER"},
          {17, "L331", "AUTOMATIC CASHIER LOGGING"},
          {20, "L332", "STOCK FUNCTION"},
          {21, "L333", "CHANGE PLU ONLY AFTER THE DFR"},
          {22, "L334", "CHANGES PLU ONLY AFTER REPORT PLU"},
          {23, "L335", "PRINT OF PLU CHANGES AFTER PROGRAMMING  FROM PC ON REQUEST"},
          {25, "L336", "PRINT QR CODE OF SIGNATURE"},
          {26, "L337", "ASK FOR TIME CHANGE"},
          {36, "L655", "ASK FOR FM/PM DFR SIGNATURES COMPARATION DURING ON"}}},
        {"L338",
         "HARDWARE PARAMETERS",
         {{27, "L339", "KEYBOARD SOUND"},
          {30, "L340", "SIGNALISING NOT CONNECTED POWER ADAPTER"},
          {-3, "L341", "SWITCHING OFF TIME WHEN WORKING FROM BATTERY ONLY"},
          {-4, "L342", "SWITCHING OFF TIME WHEN ADAPTER CONNECTED"},
          {-5, "L343", "SET LCDDARK"},
          {-6, "L344", "PRINTING QUALITY"},
          {-7, "L345", "SCALE"}}},
    };
    return groups;
}

// Hints of the numeric edits of types 5-7.
const char *NumericHint(int n)
{
    // This is tooltip text and limits nothing: the edits it describes take up to three digits.
    // Edits 1 and 2 fall to the default and get an empty tooltip.
    switch (n) {
    case 3:
        return "1~15";
    case 4:
        return "0~60";
    case 5:
        return "1~7";
    case 6:
        return "1~5";
    case 7:
        return "0~2";
    default:
        return "";
    }
}

// The flag boxes of types 0-4 by group, in their order on the page.
constexpr int FlagGroupBoxes[4][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {10, 11, 12, 13, 14, 15, 16, 17},
    {20, 21, 22, 23, 24, 25, 26, 27},
    {30, 31, 32, 33, 34, 35, -1, -1},
};

// Known captions of the privilege switches; the rest are named by number.
QString PrivilegeText(int kn)
{
    // kn is a two-digit code, group times ten plus a place from 0 to 7, and not the index into
    // PRIVILEGE. Index 50 arrives here as 62, because 50 / 8 is 6 and 50 % 8 is 2.
    switch (kn) {
    case 0:
        return QStringLiteral("SALES");
    case 20:
        return ParaKeyText("L680", "X REPORTS");
    case 21:
        return ParaKeyText("L681", "Z REPORTS");
    case 62:
        return ParaKeyText("L682", "EFT OPERATIONS");
    case 71:
        return ParaKeyText("L54", "CURRENCY PAYMENTS");
    case 72:
        return ParaKeyText("L55", "ADVANCE PAYMENT");
    case 73:
        return ParaKeyText("L93", "PLU CHANGE REPORT");
    case 74:
        return ParaKeyText("L723", "PRINT LAST RECEIPT COPY");
    default:
        // The digits are put in one by one to keep a leading zero: code 5 gives "PRIVILEGE 05".
        return QStringLiteral("PRIVILEGE %1%2").arg(kn / 10).arg(kn % 10);
    }
}

// Gives a caption a keyboard shortcut on its first character, unless the text already has a '&' of
// its own. "CITY" becomes "&CITY", while "&Header message" stays as it is.
QString Mnemonic(const QString &text)
{
    return text.contains(QLatin1Char('&')) ? text : QLatin1Char('&') + text;
}

// A maxLength of 0 or less leaves the default limit of QLineEdit in force.
QLineEdit *NewEdit(QWidget *parent, const QString &name, int maxLength = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// A "99.99" rate edit; a place left blank counts as 0 (see RateOfEdit).
QLineEdit *NewRateEdit(QWidget *parent, const QString &name)
{
    QLineEdit *e = NewEdit(parent, name);
    // The mask keeps the point in its place and shows '_' for an empty digit, so the text is
    // "99.99" at most.
    e->setInputMask(QStringLiteral("99.99;_"));
    e->setText(ZeroRateText);
    return e;
}

// The length limit and the validator work together: the validator refuses other characters while
// typing, but setText does not ask it, and there the maximum length still cuts the text. With
// maxDigits 0 the number of digits is left open.
QLineEdit *NewDigitsEdit(QWidget *parent, const QString &name, int maxDigits)
{
    QLineEdit *e = NewEdit(parent, name, maxDigits);
    const QString pattern = maxDigits > 0 ? QStringLiteral("\\d{0,%1}").arg(maxDigits) : QStringLiteral("\\d*");
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    return e;
}

// Money: digits and the decimal point.
QLineEdit *NewAmountEdit(QWidget *parent, const QString &name)
{
    // Twelve characters are the longest text the pattern accepts: nine digits, the point and two
    // decimals, as in 999999999.99.
    QLineEdit *e = NewEdit(parent, name, 12);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}(\\.\\d{0,2})?")), e));
    e->setText(ZeroRateText);
    return e;
}

// QSpinBox also holds values set from code to this range. A box made with -1 to 36 that is given
// 40 shows 36.
QSpinBox *NewSpin(QWidget *parent, const QString &name, int min, int max)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    return s;
}

// The buddy makes the shortcut in the caption move the focus to the field. The label is returned
// for callers that later hide the row or change its text, because hiding the field alone would
// leave the caption standing.
QLabel *AddRow(QFormLayout *form, const QString &text, QWidget *field)
{
    auto *label = new QLabel(Mnemonic(text));
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
}

// The area becomes the owner of the page. It has no parent itself until it is added to Notebook1.
// Being resizable, it lets the page follow the width of the dialog instead of staying at its first
// size.
QScrollArea *Scrolled(QWidget *page, const QString &name)
{
    auto *area = new QScrollArea;
    area->setObjectName(name);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

} // namespace

TParaDlg::TParaDlg(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ParaDlg"));
    // Also the caption of the main window's page the dialog is docked on.
    setWindowTitle(LangText(11014, "Parameter"));
    // Eight slots, one for each privilege type. The first four start with the built-in names and
    // the other four start empty.
    m_privilegeNames = {BuiltInPrivilegeTypeName(0),
                        BuiltInPrivilegeTypeName(1),
                        BuiltInPrivilegeTypeName(2),
                        BuiltInPrivilegeTypeName(3),
                        {},
                        {},
                        {},
                        {}};

    auto *root = new QVBoxLayout(this);
    // Has to run before the lines below, which put its controls into the layout and make cbx1 the
    // buddy of the label.
    buildTopPanel();
    auto *top = new QHBoxLayout;
    auto *lblEcr = new QLabel(QLatin1Char('&') + LangText(13113, "ECR"));
    lblEcr->setObjectName(QStringLiteral("lblEcr"));
    lblEcr->setBuddy(cbx1);
    top->addWidget(lblEcr);
    top->addWidget(cbx1, 1);
    top->addWidget(Button1);
    top->addWidget(btnSave);
    top->addWidget(btnDown);
    top->addWidget(btnUp);
    top->addWidget(cleQelm);
    root->addLayout(top);

    auto *body = new QHBoxLayout;
    buildNavigation();
    body->addWidget(RzGroup1);
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    // Needed before the array below, which asks it for the ticket page and the price-list page.
    pages = new TTicketPages(this);
    // The place in this array becomes the index in Notebook1 and in m_scroll. ShowPage uses the
    // page number for both, so the order must match the Page constants.
    QWidget *content[PageCount] = {buildFlagPage(),     buildHeaderPage(),      buildBarcodePage(),
                                   buildVatPage(),      buildClerkPage(),       buildOtherPage(),
                                   pages->ticketPage(), pages->priceListPage(), buildPrivilegePage()};
    for (int i = 0; i < PageCount; ++i) {
        m_scroll[i] = Scrolled(content[i], QStringLiteral("ScrollBox%1").arg(i));
        Notebook1->addWidget(m_scroll[i]);
    }
    // The price-list page has its own; the other long pages step the same way.
    InstallPageWheel(m_scroll[PageFlag], this);
    InstallPageWheel(m_scroll[PagePrivilege], this);
    body->addWidget(Notebook1, 1);
    root->addLayout(body, 1);

    // Brings the radio group on the Other page and the navigation into line when the ticket pages
    // report a switch of the mode.
    connect(pages, &TTicketPages::ticketModeToggled, this, [this](bool on) {
        RangeType4->setItemIndex(on ? 1 : 0);
        setTicketNavigation(on);
    });

    // Runs after the pages are complete, as does FormCreate, which writes texts and items into
    // their controls. Loading waits for FormShow.
    bindAll();
    FormCreate();
}

// The connections are cut here because QWidget deletes the children after this class's own members
// are gone. Those made with a lambda go as well, since the lambdas were connected with this dialog
// as their context.
TParaDlg::~TParaDlg()
{
    // Children going away lose the focus and finish their edits; nothing of
    // this dialog may run by then.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    if (ParaDlg == this)
        ParaDlg = nullptr;
}

// Creates the controls and connects the buttons; the constructor lays them out. The captions given
// here last until ApplyLanguage replaces them.
void TParaDlg::buildTopPanel()
{
    cbx1 = new QComboBox(this);
    cbx1->setObjectName(QStringLiteral("cbx1"));
    Button1 = new QPushButton(QStringLiteral("OPEN"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnDown = new QPushButton(QStringLiteral("Download"), this);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    btnUp = new QPushButton(QStringLiteral("Upload"), this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    cleQelm = new QListWidget(this);
    cleQelm->setObjectName(QStringLiteral("cleQelm"));
    cleQelm->hide();
    connect(Button1, &QPushButton::clicked, this, &TParaDlg::Button1Click);
    connect(btnSave, &QPushButton::clicked, this, &TParaDlg::btnSaveClick);
    // The lambda drops the checked flag of the clicked signal, so btnDownClick is called without
    // arguments. btnUpClick below is called the same way.
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { btnUpClick(); });
}

void TParaDlg::buildNavigation()
{
    RzGroup1 = new QListWidget(this);
    RzGroup1->setObjectName(QStringLiteral("RzGroup1"));
    RzGroup1->setMaximumWidth(180);
    for (const NavItem &item : NavItems) {
        auto *it = new QListWidgetItem(QLatin1String(item.design), RzGroup1);
        it->setData(Qt::UserRole, item.page);
    }
    // Shared by both list signals. It tests m_page instead of the item's number, because ShowPage
    // may have replaced an invalid one. On the three pages named here the scroll area takes the
    // focus, so that the arrow and page keys scroll at once.
    auto go = [this](QListWidgetItem *item) {
        if (!item)
            return;
        ShowPage(item->data(Qt::UserRole).toInt());
        if (m_page == PageFlag || m_page == PagePriceList || m_page == PagePrivilege)
            m_scroll[m_page]->setFocus();
    };
    connect(RzGroup1, &QListWidget::itemClicked, this, go);
    // Activation covers the Enter key. Where the platform also activates on a click, go runs twice
    // with the same page, which just sets the same state again.
    connect(RzGroup1, &QListWidget::itemActivated, this, go);
}

// Holds the controls of both machine families: the scale combo and flag groups for types 0 to 4,
// and the parameter panel for types from 5 up. The flags hidden one by one stay hidden when
// applyMachineType shows their group again, because showing a parent does not show a child that
// was hidden itself.
QWidget *TParaDlg::buildFlagPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *rates = new QFormLayout;
    DecRateME = NewRateEdit(page, QStringLiteral("DecRateME"));
    IncRateME = NewRateEdit(page, QStringLiteral("IncRateME"));
    AddRow(rates, LangCaption(13350, QStringLiteral("Discount Rate (%)")), DecRateME);
    AddRow(rates, LangCaption(13351, QStringLiteral("Surcharge Rate (%)")), IncRateME);
    cb_scale = new QComboBox(page);
    cb_scale->setObjectName(QStringLiteral("cb_scale"));
    cb_scale->addItems({QStringLiteral("0->FTP/9600"), QStringLiteral("1->ANGEL"), QStringLiteral("2->INNE WAGA")});
    // The label is kept so that applyMachineType can hide it together with the combo.
    lblScale = AddRow(rates, LangCaption(13353, QStringLiteral("Scale")), cb_scale);
    v->addLayout(rates);

    for (int g = 0; g < 4; ++g) {
        auto *box = new QGroupBox(LangCaption(13352, QStringLiteral("Flags")), page);
        box->setObjectName(QStringLiteral("gbFlag%1").arg(g));
        auto *bv = new QVBoxLayout(box);
        for (int mn : FlagGroupBoxes[g]) {
            // The last group has six boxes and is padded with -1.
            if (mn < 0)
                continue;
            auto *cb = new QCheckBox(box);
            // Flag 7 is named "Flag07" and flag 35 "Flag35".
            cb->setObjectName(QStringLiteral("Flag%1%2").arg(mn / 10).arg(mn % 10));
            Flags[mn] = cb;
            bv->addWidget(cb);
        }
        FlagGroups[g] = box;
        v->addWidget(box);
    }
    // Switches the register takes from no key, or that no model uses here.
    for (int mn : {4, 12, 14, 22, 25, 31, 32})
        Flags[mn]->hide();

    pnlParameters = buildParameterPanel();
    v->addWidget(pnlParameters);
    v->addStretch(1);
    return page;
}

// Makes the seven numeric edits first, then goes through ParameterGroups, creating the combos on
// the way and placing the edits where their negative numbers stand. The combos get their Yes and
// No items later, in FormCreate.
QWidget *TParaDlg::buildParameterPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("pnlParameters"));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= 7; ++n) {
        RzMaskEdit[n] = n == 2 ? NewAmountEdit(panel, QStringLiteral("RzMaskEdit2"))
                               : NewDigitsEdit(panel, QStringLiteral("RzMaskEdit%1").arg(n), 3);
        RzMaskEdit[n]->setToolTip(QLatin1String(NumericHint(n)));
        // n is captured by value, because the loop variable is gone by the time an edit is left.
        // Edit 2 holds an amount and is connected below to the handler that also serves the
        // amounts of the privilege page.
        if (n != 2)
            connect(RzMaskEdit[n], &QLineEdit::editingFinished, this, [this, n] { numericEditExit(n); });
    }
    connect(RzMaskEdit[2], &QLineEdit::editingFinished, this, &TParaDlg::privilegeAmountExit);
    for (const ParamGroup &g : ParameterGroups()) {
        auto *box = new QGroupBox(ParaKeyText(g.key, g.english), panel);
        auto *form = new QFormLayout(box);
        for (const ParamRow &r : g.rows) {
            QWidget *field = nullptr;
            if (r.control < 0) {
                field = RzMaskEdit[-r.control];
            } else {
                auto *c = new QComboBox(box);
                c->setObjectName(QStringLiteral("cmb%1%2").arg(r.control / 10).arg(r.control % 10));
                cmb[r.control] = c;
                field = c;
            }
            QLabel *label = AddRow(form, ParaKeyText(r.key, r.english), field);
            // This row is hidden but its combo is still made, so cmb[25] is filled in FormCreate
            // like the others.
            if (r.control == 25) {
                label->hide();
                field->hide();
            }
        }
        v->addWidget(box);
    }
    return panel;
}

// Builds the header lines for types 0 to 4 and the taxpayer data for types from 5 up;
// applyMachineType shows one of the two groups. The controls are numbered from 1, as in their
// object names.
QWidget *TParaDlg::buildHeaderPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);

    gbHeader = new QGroupBox(ParaKeyText("L656", "&Header message"), page);
    gbHeader->setObjectName(QStringLiteral("gbHeader"));
    auto *hg = new QGridLayout(gbHeader);
    for (int n = 1; n <= 5; ++n) {
        // This is the limit for a normal line. setHeaderLineWidth halves it for lines marked as
        // enlarged.
        head[n] = NewEdit(gbHeader, QStringLiteral("head%1").arg(n), HeaderLineWidth);
        ck_bold[n] = new QCheckBox(LangCaption(13356, QStringLiteral("Enlarged")), gbHeader);
        ck_bold[n]->setObjectName(QStringLiteral("ck_bold%1").arg(n));
        auto *label = new QLabel(QStringLiteral("&%1").arg(n), gbHeader);
        label->setBuddy(head[n]);
        hg->addWidget(label, n, 0);
        hg->addWidget(head[n], n, 1);
        hg->addWidget(ck_bold[n], n, 2);
        connect(head[n], &QLineEdit::editingFinished, this, &TParaDlg::head1Exit);
        connect(ck_bold[n], &QCheckBox::clicked, this, [this, n] { ck_boldClick(n); });
    }
    v->addWidget(gbHeader);

    gbTail = new QGroupBox(LangCaption(13355, QStringLiteral("Tail Lines")), page);
    gbTail->setObjectName(QStringLiteral("gbTail"));
    auto *tg = new QGridLayout(gbTail);
    for (int n = 1; n <= 2; ++n) {
        TailEd[n] = NewEdit(gbTail, QStringLiteral("TailEd%1").arg(n), HeaderLineWidth);
        ck_fbold[n] = new QCheckBox(LangCaption(13356, QStringLiteral("Enlarged")), gbTail);
        ck_fbold[n]->setObjectName(QStringLiteral("ck_fbold%1").arg(n));
        tg->addWidget(TailEd[n], n, 0);
        tg->addWidget(ck_fbold[n], n, 1);
        connect(ck_fbold[n], &QCheckBox::clicked, this, [this, n] { ck_fboldClick(n); });
    }
    // The tail group stays hidden, but its controls must exist because setHeaderLineWidth goes
    // through them as well.
    gbTail->hide();
    v->addWidget(gbTail);

    gbAddress = new QGroupBox(ParaKeyText("L715", "TAXPAYER DATA"), page);
    gbAddress->setObjectName(QStringLiteral("gbAddress"));
    auto *af = new QFormLayout(gbAddress);
    // The edits below take their maximum length from the descriptor of their settings field, so
    // such a limit is changed there. The postal code is the exception, with five digits fixed
    // here.
    const auto limit = [](SettingsField f) { return SettingsFieldDescriptor(f).place[3].limit; };
    for (int n = 1; n <= 3; ++n) {
        L[n] = NewEdit(gbAddress, QStringLiteral("L%1").arg(n), limit(SettingsField::TaxpayerNameLines));
        AddRow(af, QStringLiteral("%1 %2").arg(ParaKeyText("L299", "NAME OF TAXPAYER")).arg(n), L[n]);
    }
    edtPostalCode = NewDigitsEdit(gbAddress, QStringLiteral("edtPostalCode"), 5);
    AddRow(af, ParaKeyText("L300", "POSTAL CODE"), edtPostalCode);
    City = NewEdit(gbAddress, QStringLiteral("City"), limit(SettingsField::City));
    AddRow(af, ParaKeyText("L301", "CITY"), City);
    Street1 = NewEdit(gbAddress, QStringLiteral("Street1"), limit(SettingsField::Streets));
    AddRow(af, ParaKeyText("L302", "STREET 1"), Street1);
    Street2 = NewEdit(gbAddress, QStringLiteral("Street2"), limit(SettingsField::Streets));
    AddRow(af, ParaKeyText("L303", "STREET 2"), Street2);
    BuildingNo = NewEdit(gbAddress, QStringLiteral("BuildingNo"), limit(SettingsField::BuildingNo));
    AddRow(af, ParaKeyText("L304", "BUILDING NO"), BuildingNo);
    PlaceNo = NewEdit(gbAddress, QStringLiteral("PlaceNo"), limit(SettingsField::PlaceNo));
    AddRow(af, ParaKeyText("L305", "PLACE NO"), PlaceNo);
    PostalOffice = NewEdit(gbAddress, QStringLiteral("PostalOffice"), limit(SettingsField::PostalOffice));
    AddRow(af, ParaKeyText("L306", "POSTAL OFFICE"), PostalOffice);
    static const char *const advertKeys[] = {"L307", "L308", "L309", "L310"};
    static const char *const advertTexts[] = {"ADVERT MESSAGE 1", "ADVERT MESSAGE 2", "ADVERT MESSAGE 3",
                                              "ADVERT MESSAGE 4"};
    auto *advert = new QLabel(ParaKeyText("L716", "ADVERTISEMENT"), gbAddress);
    af->addRow(advert);
    for (int n = 1; n <= 4; ++n) {
        edt_AdvertMsg[n] =
            NewEdit(gbAddress, QStringLiteral("edt_AdvertMsg%1").arg(n), limit(SettingsField::AdvertisementLines));
        // The key arrays count from 0 and the edits from 1, so message 1 takes "L307".
        AddRow(af, ParaKeyText(advertKeys[n - 1], advertTexts[n - 1]), edt_AdvertMsg[n]);
    }
    v->addWidget(gbAddress);
    v->addStretch(1);
    return page;
}

QWidget *TParaDlg::buildBarcodePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *box = new QGroupBox(LangCaption(13360, QStringLiteral("Barcode Types")), page);
    auto *form = new QFormLayout(box);
    for (int n = 1; n <= 10; ++n) {
        BCodeSE[n] = NewSpin(box, QStringLiteral("BCodeSE%1").arg(n), -1, 36);
        AddRow(form, QString::number(n), BCodeSE[n]);
    }
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

QWidget *TParaDlg::buildVatPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *box = new QGroupBox(LangCaption(13361, QStringLiteral("VAT Rates")), page);
    auto *form = new QFormLayout(box);
    for (int n = 1; n <= 9; ++n) {
        VATME[n] = NewRateEdit(box, QStringLiteral("VATME%1").arg(n));
        // Rate 1 is captioned "VAT A" and rate 9 "VAT I". The labels are kept because
        // applyMachineType hides rows 8 and 9 for types from 5 up.
        VATLabel[n] = AddRow(form, QStringLiteral("VAT %1").arg(QChar(u'A' + n - 1)), VATME[n]);
    }
    // Left empty here, since the number of rates depends on the machine type; applyMachineType
    // fills it.
    cbb1 = new QComboBox(box);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    AddRow(form, LangCaption(13362, QStringLiteral("Tax-free Rate")), cbb1);
    connect(cbb1, &QComboBox::currentIndexChanged, this, &TParaDlg::cbb1Change);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

// Lays out eight clerks in a grid, with the column titles in row 0 and clerk n in row n. The label
// texts come from ApplyLanguage and the privilege names from fillNameLists.
QWidget *TParaDlg::buildClerkPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(LangCaption(13363, QStringLiteral("Clerk Name"))), 0, 1);
    grid->addWidget(new QLabel(LangCaption(15312, QStringLiteral("Password"))), 0, 2);
    grid->addWidget(new QLabel(LangCaption(15313, QStringLiteral("Privilege"))), 0, 3);
    for (int n = 1; n <= 8; ++n) {
        ClerkLBL[n] = new QLabel(page);
        ClerkLBL[n]->setObjectName(QStringLiteral("ClerkLBL%1").arg(n));
        ClerkNameEd[n] = NewEdit(page, QStringLiteral("ClerkNameEd%1").arg(n), 10);
        ClerkLBL[n]->setBuddy(ClerkNameEd[n]);
        // Passwords are never shown on the screen.
        ClerkPWDEd[n] = NewDigitsEdit(page, QStringLiteral("ClerkPWDEd%1").arg(n), 3);
        ClerkPWDEd[n]->setEchoMode(QLineEdit::Password);
        ClerkCbb[n] = new QComboBox(page);
        // The combos are named "cbb10" for clerk 1 to "cbb17" for clerk 8.
        ClerkCbb[n]->setObjectName(QStringLiteral("cbb%1").arg(n + 9));
        // The column titles name them; screen readers get the clerk too.
        ClerkPWDEd[n]->setAccessibleName(
            QStringLiteral("%1 %2").arg(LangCaption(15312, QStringLiteral("Password"))).arg(n));
        ClerkCbb[n]->setAccessibleName(
            QStringLiteral("%1 %2").arg(LangCaption(15313, QStringLiteral("Privilege"))).arg(n));
        // activated is sent when the user picks an entry, not when code changes the index, so
        // filling the combo does not run the handler.
        connect(ClerkCbb[n], &QComboBox::activated, this, &TParaDlg::clerkPrivilegeChange);
        grid->addWidget(ClerkLBL[n], n, 0);
        grid->addWidget(ClerkNameEd[n], n, 1);
        grid->addWidget(ClerkPWDEd[n], n, 2);
        grid->addWidget(ClerkCbb[n], n, 3);
    }
    v->addLayout(grid);
    v->addStretch(1);
    return page;
}

QWidget *TParaDlg::buildOtherPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    se_dark = NewSpin(page, QStringLiteral("se_dark"), 1, 7);
    // Kept because ApplyLanguage rewrites this caption and applyMachineType hides it along with
    // the spin box.
    lblDark = AddRow(form, ParaKeyText("L180", "LCD Dark"), se_dark);
    // Kept for types 0-4, never shown.
    PrnSpeedSE = NewSpin(page, QStringLiteral("PrnSpeedSE"), 0, 255);
    PrnSpeedSE->setValue(3);
    PrnSpeedSE->hide();
    cbb_Group100Time = new QComboBox(page);
    cbb_Group100Time->setObjectName(QStringLiteral("cbb_Group100Time"));
    cbb_Group100Time->addItems({QStringLiteral("3   dni"), QStringLiteral("7   dni"), QStringLiteral("30  dni"),
                                QStringLiteral("90  dni"), QStringLiteral("180 dni"), QStringLiteral("365 dni")});
    AddRow(form, LangCaption(22000, QStringLiteral("Group 100 Report Time")), cbb_Group100Time);
    v->addLayout(form);

    RangeType4 = new TRadioGroup(LangCaption(13369, QStringLiteral("Sales Mode")), page);
    RangeType4->setObjectName(QStringLiteral("RangeType4"));
    RangeType4->setItems(
        {LangCaption(20050, QStringLiteral("regular sales mode")), LangCaption(20053, QStringLiteral("ticket mode"))});
    // Set before the connection below, so this first selection cannot run RangeType4Click.
    RangeType4->setItemIndex(0);
    connect(RangeType4, &TRadioGroup::clicked, this, &TParaDlg::RangeType4Click);
    v->addWidget(RangeType4);

    gbCurrency = new QGroupBox(LangCaption(13368, QStringLiteral("Foreign Currencies")), page);
    gbCurrency->setObjectName(QStringLiteral("gbCurrency"));
    auto *cg = new QGridLayout(gbCurrency);
    for (int n = 1; n <= 6; ++n) {
        edFc[n] = NewEdit(gbCurrency, QStringLiteral("edFc%1").arg(n), 10);
        edFr[n] = NewEdit(gbCurrency, QStringLiteral("edFr%1").arg(n));
        edFd[n] = NewDigitsEdit(gbCurrency, QStringLiteral("edFd%1").arg(n), 1);
        chkbP[n] = new QCheckBox(gbCurrency);
        chkbP[n]->setObjectName(QStringLiteral("chkbP%1").arg(n));
        cg->addWidget(edFc[n], n, 0);
        cg->addWidget(edFr[n], n, 1);
        cg->addWidget(edFd[n], n, 2);
        cg->addWidget(chkbP[n], n, 3);
    }
    // The currency controls are created and numbered like the others, but the group is not shown.
    gbCurrency->hide();
    v->addWidget(gbCurrency);
    v->addStretch(1);
    return page;
}

// One set of controls serves the eight privilege types, and RadioGroup1 picks the type. The texts
// of the 64 switches are written later by applyPrivilegeCaptions.
QWidget *TParaDlg::buildPrivilegePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    RadioGroup1 = new TRadioGroup(LangCaption(13365, QStringLiteral("Privilege Type")), page);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                           QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")});
    RadioGroup1->setColumns(8);
    RadioGroup1->setItemIndex(0);
    connect(RadioGroup1, &TRadioGroup::clicked, this, &TParaDlg::RadioGroup1Click);
    v->addWidget(RadioGroup1);

    auto *form = new QFormLayout;
    edtPrivilegeName = NewEdit(page, QStringLiteral("edtPrivilegeName"), 15);
    AddRow(form, LangCaption(14088, QStringLiteral("Privilege Name")), edtPrivilegeName);
    RzMaskEdtmPRate = NewRateEdit(page, QStringLiteral("RzMaskEdtmPRate"));
    AddRow(form, LangCaption(13350, QStringLiteral("Discount Rate (%)")), RzMaskEdtmPRate);
    RzMaskedtpPRate = NewRateEdit(page, QStringLiteral("RzMaskedtpPRate"));
    AddRow(form, LangCaption(13351, QStringLiteral("Surcharge Rate (%)")), RzMaskedtpPRate);
    edtmaxAddAmt = NewAmountEdit(page, QStringLiteral("edtmaxAddAmt"));
    AddRow(form, LangCaption(14089, QStringLiteral("Maximal Surcharge")), edtmaxAddAmt);
    edtmaxSukAmt = NewAmountEdit(page, QStringLiteral("edtmaxSukAmt"));
    AddRow(form, LangCaption(14090, QStringLiteral("Maximal Discount")), edtmaxSukAmt);
    v->addLayout(form);
    connect(edtPrivilegeName, &QLineEdit::editingFinished, this, &TParaDlg::edtPrivilegeNameExit);
    for (QLineEdit *e : {RzMaskEdtmPRate, RzMaskedtpPRate, edtmaxAddAmt, edtmaxSukAmt})
        connect(e, &QLineEdit::editingFinished, this, &TParaDlg::privilegeAmountExit);

    auto *box = new QGroupBox(LangCaption(14091, QStringLiteral("Privileges")), page);
    auto *grid = new QGridLayout(box);
    for (int kn = 0; kn < 64; ++kn) {
        auto *cb = new QCheckBox(box);
        // Index 50 is named "PRIVILEGE62", matching the code that PrivilegeText expects.
        cb->setObjectName(QStringLiteral("PRIVILEGE%1%2").arg(kn / 8).arg(kn % 8));
        PRIVILEGE[kn] = cb;
    }
    // Two columns, in key order; re-laid when some are hidden.
    for (int kn = 0; kn < 64; ++kn)
        grid->addWidget(PRIVILEGE[kn], kn % 32, kn / 32);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

// Runs once, at the end of the constructor. What depends on the machine type is left to FormShow,
// which can run again whenever the dialog is shown anew.
void TParaDlg::FormCreate()
{
    ApplyLanguage();
    m_yes = ParaKeyText("L346", "Yes");
    m_no = ParaKeyText("L347", "No");
    // The combo numbers have gaps, such as 16, and those slots are null. Yes becomes item 0 and No
    // item 1, so a current index of 0 means Yes.
    for (QComboBox *c : cmb)
        if (c)
            c->addItems({m_yes, m_no});
    setHeaderLineWidth(HeaderLineWidth);
    pages->FormCreate(IsTicketMode);
    // Read after pages->FormCreate, so that the radio group and the navigation show the value the
    // mode has by then.
    const bool ticket = IsTicketMode;
    RangeType4->setItemIndex(ticket ? 1 : 0);
    setTicketNavigation(ticket);
}

// Sets the texts of the buttons, the navigation, the clerk labels and lblDark. Many other captions
// are translated when their pages are built, so calling this again does not change those.
void TParaDlg::ApplyLanguage()
{
    Button1->setText(LangCaption(10109, QStringLiteral("OPEN")));
    btnSave->setText(LangCaption(10110, QStringLiteral("Save")));
    btnDown->setText(LangCaption(10301, QStringLiteral("Download")));
    btnUp->setText(LangCaption(10302, QStringLiteral("Upload")));
    RzGroup1->setToolTip(LangCaption(13330, QStringLiteral("Navigation")));
    RzGroup1->setAccessibleName(LangCaption(13330, QStringLiteral("Navigation")));
    for (int i = 0; i < RzGroup1->count(); ++i)
        RzGroup1->item(i)->setText(LangCaption(NavItems[i].textId, QLatin1String(NavItems[i].design)));
    for (int n = 1; n <= 8; ++n)
        ClerkLBL[n]->setText(Mnemonic(LangCaption(13389 + n, QStringLiteral("Clerk %1").arg(n))));
    // setText replaces the whole caption, including the '&' that AddRow put in, so the shortcut
    // has to be added again.
    lblDark->setText(Mnemonic(ParaKeyText("L180", "LCD Dark")));
}

void TParaDlg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and must not load everything again over what the user has typed.
    if (!event->spontaneous() && m_formHidden) {
        // Cleared first, so a show event that arrives while FormShow is running does not start it
        // a second time.
        m_formHidden = false;
        FormShow();
    }
}

void TParaDlg::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isHidden is true if the dialog itself was hidden, not if just a parent was. After a parent
    // has been hidden and shown again, FormShow therefore does not run.
    m_formHidden = isHidden();
}

int TParaDlg::machineType() const
{
    return MachineType;
}

bool TParaDlg::isLarge() const
{
    // Splits the machines into types 0 to 4 and types from 5 up; the layout decisions in this
    // dialog build on it.
    return machineType() >= 5;
}

// The order matters. applyMachineType and fillNameLists put the items into cbb1 and the clerk
// combos before the two loads run, so an index set while loading has an entry to select. Filling
// the lists after the loads would reset the clerk combos.
void TParaDlg::FormShow()
{
    ShowPage(PageFlag);
    applyMachineType();
    fillNameLists();
    pages->FormShow(machineType());
    LoadPrivileges(PrivilegeIniPath(), m_shownPrivilegeType);
    LoadSettings(ConfigIniPath());
    applyFlagCaptions();
}

// Shows the controls of one machine family and hides those of the other. It sets both states on
// every call, so it also works when the type has changed since the dialog was last shown.
void TParaDlg::applyMachineType()
{
    const int type = machineType();
    const bool large = isLarge();
    gbHeader->setVisible(!large);
    gbAddress->setVisible(large);
    for (QGroupBox *g : FlagGroups)
        g->setVisible(!large);
    lblScale->setVisible(!large);
    cb_scale->setVisible(!large);
    pnlParameters->setVisible(large);
    for (int n = 8; n <= 9; ++n) {
        VATME[n]->setVisible(!large);
        VATLabel[n]->setVisible(!large);
    }
    lblDark->setVisible(!large);
    se_dark->setVisible(!large);

    const int rates = large ? 7 : 9;
    // The selection is carried over the refill. With index 3 and seven rates it stays 3; index 8
    // has no entry any more and becomes -1, no selection.
    const int keep = cbb1->currentIndex();
    {
        // Clearing the combo and adding the first item both change the current index. The blocker
        // keeps cbb1Change from taking these for a choice.
        const QSignalBlocker block(cbb1);
        cbb1->clear();
        for (int n = 0; n < rates; ++n)
            cbb1->addItem(QStringLiteral("Tax_%1").arg(QChar(u'A' + n)));
        cbb1->setCurrentIndex(keep < rates ? keep : -1);
    }

    // Flag35 belongs to types 0, 3 and 4; the group is shorter without it.
    Flags[35]->setVisible(type != 1 && type != 2);
    applyPrivilegeCaptions();
}

// Writes the flag captions for the current type. The flags left out here are the ones
// buildFlagPage hides, so the shown numbers run on without a gap while the flag numbers do not.
void TParaDlg::applyFlagCaptions()
{
    const int type = machineType();
    auto set = [this](int mn, int number, const QString &text) {
        // The number is padded to two digits: flag 5 is shown as "04" followed by its text.
        Flags[mn]->setText(QStringLiteral("%1 %2").arg(number, 2, 10, QLatin1Char('0')).arg(text));
    };
    Flags[0]->setText(QStringLiteral("00 DON'T PRINT SUBTOAL"));
    set(1, 1, ParaKeyText("L260", "PRINT ITEM 0 OF REPORT"));
    set(2, 2, ParaKeyText("L261", "INPUT AMOUNT BEFORE PAYMENT?"));
    set(3, 3, ParaKeyText("L262", "CLEAR DRAWER REP WHEN CLEAR DAILY REP"));
    set(5, 4, ParaKeyText("L263", "CLEAR SALES REP WHEN CLEAR DAILY REP"));
    set(6, 5, ParaKeyText("L264", "AC LOSS ALARM?"));
    set(7, 6, ParaKeyText("L265", "CLEAR DAILY REP EVERY DAY"));
    set(10, 7, ParaKeyText("L266", "HAVENOT DECIMALS IN THE AMOUNT"));
    set(11, 8, ParaKeyText("L267", "NEED CONFIRMATION WHEN PLU SALE"));
    set(13, 9, ParaKeyText("L268", "PLU UPLOAD AFTER Z REP"));
    set(15, 10, ParaKeyText("L269", "STOCK FUNCTION"));
    set(16, 11, ParaKeyText("L270", "CASHIER LOADING AUTOMATICALLY FUNCTION"));
    set(17, 12, ParaKeyText("L271", "ALLOW CHANGE PLU PRICE"));
    set(20, 13, ParaKeyText("L272", "ECONOMIC TYPE RECEIPT"));
    set(21, 14, ParaKeyText("L273", "PRINT EURO PAYMENT"));
    set(23, 15, ParaKeyText("L274", "PRESS SUBTOTAL BEFORE ENDING RECEIPT"));
    set(24, 16, ParaKeyText("L275", "BEEP IN KEYBOARD OPERATION"));
    // English fallback of flag 26 for types 0, 1 and 2. From type 3 on the same box carries
    // another text, so the captions must be set again when the type changes.
    const char *plu = "PRINT PLU DATA WHEN UPLOAD PLU(NON FISCAL MODE)";
    set(26, 17,
        type == 0                ? ParaKeyText("L277", plu)
        : type == 1 || type == 2 ? ParaKeyText("L286", plu)
                                 : ParaKeyText("L282", "PLU CHANGES ONLY IN COPY"));
    set(27, 18, ParaKeyText("L278", "PRINT LOGO"));
    set(30, 19,
        type == 0                ? ParaKeyText("L279", "PRINT PLU CHANGES DONE FROM PC ON REQUEST")
        : type == 1 || type == 2 ? ParaKeyText("L287", "CHANGES OF PLU FROM PC ONLY EJ COPY")
                                 : ParaKeyText("L283", "PRINT PLU CHANGES DONE FROM PC ON REQUEST"));
    set(33, 20,
        type == 0 ? ParaKeyText("L280", "AUTOMATICALLY DELETE PERIODIC REPORT FOR GROUP")
                  : ParaKeyText("L284", "AUTOMATICALLY DELETE PERIODIC REPORT FOR GROUP"));
    set(34, 21,
        type == 0 ? ParaKeyText("L281", "PRINT REPORTS DONE FROM PC")
                  : ParaKeyText("L285", "SAVE EJ WHEN UPLOAD REPORT BY PC"));
    set(35, 22, ParaKeyText("L2871", "PRINTING BEGING OF SALES"));
}

void TParaDlg::applyPrivilegeCaptions()
{
    // Type 0 has no switches 62 to 64; the ones after them move up and are
    // numbered on.
    const bool type0 = machineType() == 0;
    // These are the indexes 50, 51 and 52, written as group times eight plus place.
    for (int kn : {6 * 8 + 2, 6 * 8 + 3, 6 * 8 + 4})
        PRIVILEGE[kn]->setVisible(!type0);
    int number = 0;
    for (int kn = 0; kn < 64; ++kn) {
        // isHidden asks about the switch itself. isVisible would be false for every switch while
        // the page is not on the screen, and none would get its caption.
        if (PRIVILEGE[kn]->isHidden())
            continue;
        ++number;
        PRIVILEGE[kn]->setText(
            QStringLiteral("%1 %2").arg(number, 2, 10, QLatin1Char('0')).arg(PrivilegeText(kn / 8 * 10 + kn % 8)));
    }
    // The cast relies on buildPrivilegePage having given the box a QGridLayout.
    auto *grid = static_cast<QGridLayout *>(PRIVILEGE[0]->parentWidget()->layout());
    int place = 0;
    for (int kn = 0; kn < 64; ++kn) {
        if (PRIVILEGE[kn]->isHidden())
            continue;
        // Adding a widget that is already in the grid moves it to the new cell. For type 0, index
        // 53 comes to place 50, which is row 18 of the second column; for other types it goes back
        // to row 21.
        grid->addWidget(PRIVILEGE[kn], place % 32, place / 32);
        ++place;
    }
}

void TParaDlg::fillNameLists()
{
    // The clerks' privilege combos before the names of the privilege file
    // replace them.
    for (int n = 1; n <= 8; ++n) {
        // Clearing and refilling would otherwise send index changes for every clerk.
        const QSignalBlocker block(ClerkCbb[n]);
        ClerkCbb[n]->clear();
        for (int i = 0; i < 4; ++i)
            ClerkCbb[n]->addItem(LangCaption(22010 + i, BuiltInPrivilegeTypeName(i)));
        for (int i = 4; i < 8; ++i)
            ClerkCbb[n]->addItem(QString());
        // Clerks 1 to 3 start with privilege types 0 to 2, and the others with type 0. The four
        // empty entries above keep the index equal to the type for all eight.
        ClerkCbb[n]->setCurrentIndex(n <= 3 ? n - 1 : 0);
    }
}

// The rows are hidden and not removed, so row i still matches NavItems[i]. The current page is not
// changed here.
void TParaDlg::setTicketNavigation(bool ticketMode)
{
    for (int i = 0; i < RzGroup1->count(); ++i) {
        const int page = RzGroup1->item(i)->data(Qt::UserRole).toInt();
        if (page == PageTicket || page == PagePriceList)
            RzGroup1->item(i)->setHidden(!ticketMode);
    }
}

void TParaDlg::ShowPage(int index)
{
    // A number outside the range, such as -1 or PageCount, leads to the flag page, so m_page is a
    // valid index for m_scroll.
    m_page = index < 0 || index >= PageCount ? PageFlag : index;
    Notebook1->setCurrentIndex(m_page);
    cbb1->setVisible(m_page == PageVat);
    for (int n = 1; n <= 8; ++n)
        ClerkCbb[n]->setVisible(m_page == PageClerk);
    for (int i = 0; i < RzGroup1->count(); ++i)
        if (RzGroup1->item(i)->data(Qt::UserRole).toInt() == m_page) {
            // The list's own signals are held back, so marking the row from code is not taken for
            // a choice by the user.
            const QSignalBlocker block(RzGroup1);
            RzGroup1->setCurrentRow(i);
        }
}

// Maps the nine pages to parts 0 to 5. Clerks and privileges share part 3, and the two ticket
// pages share part 4. The default also takes any unknown number, so such a page counts as part 5.
int TParaDlg::PartOfPage(int page)
{
    switch (page) {
    case PageFlag:
        return 0;
    case PageHeader:
        return 1;
    case PageVat:
        return 2;
    case PageClerk:
    case PagePrivilege:
        return 3;
    case PageTicket:
    case PagePriceList:
        return 4;
    default: // BarcodeType, Other
        return 5;
    }
}

// An enlarged line gets half the width, rounded down: 40 gives 20, and 41 gives 20 too. The ticket
// pages receive the full width and not the halved one. The bold boxes are read here, so the header
// page must have been built.
void TParaDlg::setHeaderLineWidth(int width)
{
    for (int n = 1; n <= 5; ++n)
        SetLineWidthKeepingText(head[n], ck_bold[n]->isChecked() ? width / 2 : width);
    for (int n = 1; n <= 2; ++n)
        SetLineWidthKeepingText(TailEd[n], ck_fbold[n]->isChecked() ? width / 2 : width);
    pages->setHeaderLineWidth(width);
}
