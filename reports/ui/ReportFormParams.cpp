// The parameter controls of the report forms: which a form has, their
// captions, and the values they hold.

#include "reports/ui/ReportForms.h"

#include "core/Language.h"
#include "core/ui/RadioGroup.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// A keyed text with its English default, also when Language.ini is missing.
QString keyed(const char *key, const char *english)
{
    // The English text goes in twice on purpose: LangKey takes it as the default for the key, and
    // the second test covers a key whose text comes back empty. A caption or radio button is then
    // not left blank by an empty language entry.
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(english));
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}

// The order of the two entries is part of the request: paramValues() passes the index on as the
// mode, so X is 0 and Z is 1. The radio buttons of rgMode follow the same order.
QStringList modeItems()
{
    return {keyed("L69", "X Mode"), keyed("L70", "Z Mode")};
}

// The range starts at 1 and the box opens at 1, so value() gives a number from 1 to max even when
// the user touches nothing. The parent owns the box.
QSpinBox *spin(int max, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setRange(1, max);
    s->setValue(1);
    return s;
}

// A maxLength of 0 or less leaves the default limit of QLineEdit in place. Only the length is
// limited here; there is no validator or input mask, so the text may hold other characters than
// digits.
QLineEdit *edit(const char *start, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(QString::fromLatin1(start), parent);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// The items go in before the index, because the index names one of them. One choice is therefore
// made from the start, which command(), paramVariant() and paramValues() build on when they read
// itemIndex().
TRadioGroup *radioGroup(const char *caption, const QStringList &items, QWidget *parent)
{
    auto *g = new TRadioGroup(QString::fromLatin1(caption), parent);
    g->setItems(items);
    g->setColumns(2);
    g->setItemIndex(0);
    return g;
}

} // namespace

// Creates just the controls that the form's table row asks for. The other methods test the control
// pointers for null to learn what this form has, so a new control needs the same test wherever it
// is read. The constructor calls this once, before captions and tab order are set, since both work
// on what is built here.
void TReportForm::buildParamControls()
{
    const ReportParamVariant v = m_d.params;
    if (v == ReportParamVariant::None || v == ReportParamVariant::FiscalDaily)
        return;
    m_paramPanel = new QWidget(Panel1);
    m_paramPanel->setObjectName(QStringLiteral("pnlParams"));
    auto *row = new QHBoxLayout(m_paramPanel);
    row->setContentsMargins(0, 0, 0, 0);
    // The cast relies on Panel1 having a horizontal box layout. The panel is inserted at the index
    // of btnUpload, which places it directly before that button; tab order is laid out to match.
    auto *bottom = static_cast<QHBoxLayout *>(Panel1->layout());
    bottom->insertWidget(bottom->indexOf(btnUpload), m_paramPanel);

    const auto name = [](QWidget *w, const char *objectName) { w->setObjectName(QString::fromLatin1(objectName)); };
    // Stores the new label through the reference, then adds label and control to the layout in
    // that order, so the control must not be added again by the caller. The buddy lets the
    // mnemonic of the caption move the focus to the control. The text is still empty here and
    // comes from setParamCaptions().
    const auto label = [&](QLabel *&l, const char *objectName, QWidget *buddy, QWidget *parent, QLayout *layout) {
        l = new QLabel(parent);
        name(l, objectName);
        l->setBuddy(buddy);
        layout->addWidget(l);
        layout->addWidget(buddy);
    };
    // The order of the calls is the tab order: setTabOrderOfControls() puts m_paramOrder between
    // the register field and btnUpload. Call it in the order in which the controls stand on the
    // panel.
    const auto focus = [this](QWidget *w) { m_paramOrder << w; };
    const auto radios = [&](TRadioGroup *g) {
        for (int i = 0; i < g->count(); ++i)
            focus(g->button(i));
    };
    // The number and date ranges of the group record and fiscal periodical reports.
    const auto ranges = [&](int maxNumber, int dateLength, const char *dateFrom, const char *dateTo) {
        // Both groups are built whatever the query choice is, and rgQueryClick() then shows one of
        // them. A dateLength of 0 sets no limit on the two date fields.
        grpNumber = new QGroupBox(m_paramPanel);
        name(grpNumber, "grpNumber");
        auto *numbers = new QHBoxLayout(grpNumber);
        dxspndt3 = spin(maxNumber, grpNumber);
        dxspndt4 = spin(maxNumber, grpNumber);
        name(dxspndt3, "dxspndt3");
        name(dxspndt4, "dxspndt4");
        label(Label14, "Label14", dxspndt3, grpNumber, numbers);
        label(Label15, "Label15", dxspndt4, grpNumber, numbers);
        focus(dxspndt3);
        focus(dxspndt4);
        grpDate = new QGroupBox(m_paramPanel);
        name(grpDate, "grpDate");
        auto *dates = new QHBoxLayout(grpDate);
        edt1 = edit(dateFrom, dateLength, grpDate);
        edt2 = edit(dateTo, dateLength, grpDate);
        name(edt1, "edt1");
        name(edt2, "edt2");
        label(Label16, "Label16", edt1, grpDate, dates);
        label(Label17, "Label17", edt2, grpDate, dates);
        focus(edt1);
        focus(edt2);
        row->addWidget(grpNumber);
        row->addWidget(grpDate);
    };
    const auto typeGroup = [&] {
        // Summary must stay at index 0 and Detail at 1, because command() takes index 1 as the
        // request for the detail command.
        rgType = radioGroup("Type", {QStringLiteral("Summary"), QStringLiteral("Detail")}, m_paramPanel);
        name(rgType, "rgType");
        row->addWidget(rgType);
        radios(rgType);
    };
    const auto modeGroup = [&] {
        rgMode = radioGroup("Mode", {QStringLiteral("X Mode"), QStringLiteral("Z Mode")}, m_paramPanel);
        name(rgMode, "rgMode");
        row->addWidget(rgMode);
        radios(rgMode);
    };
    const auto queryGroup = [&] {
        // Index 1 means by date, both for rgQueryClick() and for paramVariant(). The slot uses
        // grpNumber and grpDate, so a variant that calls this must also call ranges().
        rgQuery = radioGroup("Query", {QStringLiteral("Number"), QStringLiteral("Date")}, m_paramPanel);
        name(rgQuery, "rgQuery");
        row->addWidget(rgQuery);
        radios(rgQuery);
        connect(rgQuery, &TRadioGroup::clicked, this, [this] { rgQueryClick(); });
    };

    switch (v) {
    case ReportParamVariant::Mode:
        cbbMode = new QComboBox(m_paramPanel);
        name(cbbMode, "cbbMode");
        // The two entries are set in every language.
        cbbMode->addItems(modeItems());
        cbbMode->setCurrentIndex(0);
        label(Label1, "Label1", cbbMode, m_paramPanel, row);
        focus(cbbMode);
        break;
    case ReportParamVariant::TaxRange: {
        const QStringList letters = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                                     QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G")};
        cbb1 = new QComboBox(m_paramPanel);
        cbb2 = new QComboBox(m_paramPanel);
        name(cbb1, "cbb1");
        name(cbb2, "cbb2");
        cbb1->addItems(letters);
        cbb2->addItems(letters);
        // Index -1 leaves both boxes without a choice, so paramValues() reports empty tax letters
        // until the user picks them, and not A to A.
        cbb1->setCurrentIndex(-1);
        cbb2->setCurrentIndex(-1);
        // This label is the heading of the pair and is added by hand: label() would put cbb1 into
        // the row as well, which the next call for lbl1 already does.
        Label1 = new QLabel(m_paramPanel);
        name(Label1, "Label1");
        Label1->setBuddy(cbb1);
        row->addWidget(Label1);
        label(lbl1, "lbl1", cbb1, m_paramPanel, row);
        label(lbl2, "lbl2", cbb2, m_paramPanel, row);
        focus(cbb1);
        focus(cbb2);
        break;
    }
    case ReportParamVariant::GroupRange: {
        grp1 = new QGroupBox(m_paramPanel);
        name(grp1, "grp1");
        auto *box = new QHBoxLayout(grp1);
        seFrom = spin(99, grp1);
        seTo = spin(99, grp1);
        name(seFrom, "seFrom");
        name(seTo, "seTo");
        label(lbl1, "lbl1", seFrom, grp1, box);
        label(lbl2, "lbl2", seTo, grp1, box);
        focus(seFrom);
        focus(seTo);
        row->addWidget(grp1);
        break;
    }
    case ReportParamVariant::Cashier:
        cbbClerk = new QComboBox(m_paramPanel);
        name(cbbClerk, "cbbClerk");
        // The entry's text is the value that is sent, not its index: the first entry has index 0
        // but gives clerk "1".
        for (int i = 1; i <= 8; ++i)
            cbbClerk->addItem(QString::number(i));
        cbbClerk->setCurrentIndex(0);
        label(Label1, "Label1", cbbClerk, m_paramPanel, row);
        focus(cbbClerk);
        modeGroup();
        break;
    case ReportParamVariant::FiscalMonth:
        typeGroup();
        // Six characters hold year and month as the caption asks for them: 201501 is January 2015.
        edtDate = edit("201501", 6, m_paramPanel);
        name(edtDate, "edtDate");
        label(Label16, "Label16", edtDate, m_paramPanel, row);
        focus(edtDate);
        break;
    case ReportParamVariant::GroupRecordNumber:
        typeGroup();
        modeGroup();
        queryGroup();
        ranges(99, 0, "201401", "201402");
        // Connected here and not in modeGroup(), since the cashier form has a mode group too but
        // no type group to hide.
        connect(rgMode, &TRadioGroup::clicked, this, [this] { rgModeClick(); });
        break;
    case ReportParamVariant::FiscalPeriodNumber:
        typeGroup();
        queryGroup();
        // Numbers run to 9999 here against 99 for the group records, and the dates are cut at six
        // characters. Both start as 150311, 11 March 2015 in the order of the caption, so the
        // range opens as a single day.
        ranges(9999, 6, "150311", "150311");
        break;
    default:
        break;
    }
}

// Runs once with the built-in captions and once more from ApplyLanguage() with the keyed ones. The
// string behind used is handed to each label and group title of one pass, after setTxtCaptions()
// has had it, so a new pass needs a fresh one.
void TReportForm::setParamCaptions(bool fromLanguage, QString *used)
{
    // The design text counts only without the language and only where it differs: the tax label
    // reads "Tax Type:" as designed, but falls back to "Tax Type" when the language has no text
    // for L65.
    const auto text = [fromLanguage](const char *key, const char *english, const char *design = nullptr) {
        return fromLanguage ? keyed(key, english) : QString::fromLatin1(design ? design : english);
    };
    const auto setLabel = [used](QLabel *l, const QString &t) {
        if (l)
            l->setText(ReportCaptionMnemonic(t, used));
    };
    const auto setGroup = [used](QGroupBox *g, const QString &t) {
        if (g)
            g->setTitle(ReportCaptionMnemonic(t, used));
    };
    // Changes the button texts in place, so the chosen index and the buttons kept in m_paramOrder
    // stay as they are. The list must not be longer than the group.
    const auto setItems = [](TRadioGroup *g, const QStringList &items) {
        if (g)
            for (int i = 0; i < items.size(); ++i)
                g->setItemText(i, items.at(i));
    };

    switch (m_d.params) {
    case ReportParamVariant::Mode:
        setLabel(Label1, text("L59", "Mode"));
        break;
    case ReportParamVariant::TaxRange:
        setLabel(Label1, text("L65", "Tax Type", "Tax Type:"));
        setLabel(lbl1, text("L66", "From"));
        setLabel(lbl2, text("L67", "To"));
        break;
    case ReportParamVariant::GroupRange:
        setGroup(grp1, text("L169", "Nr Grupy"));
        setLabel(lbl1, text("L66", "From"));
        setLabel(lbl2, text("L67", "To"));
        break;
    case ReportParamVariant::Cashier:
        setLabel(Label1, text("L85", "Clerk"));
        break;
    case ReportParamVariant::FiscalMonth:
        // The format hint is added after the lookup, so it stands behind a translated caption as
        // well. Label16 names the single month field here, while the range forms use it for the
        // start date.
        setLabel(Label16, text("L72", "Date") + QStringLiteral("(RRRRMM)"));
        break;
    case ReportParamVariant::GroupRecordNumber:
    case ReportParamVariant::FiscalPeriodNumber:
        setGroup(grpNumber, text("L71", "Number"));
        setGroup(grpDate, m_d.params == ReportParamVariant::FiscalPeriodNumber
                              ? text("L72", "Date") + QStringLiteral("(RRMMDD)")
                              : text("L72", "Date"));
        setLabel(Label14, text("L66", "From"));
        setLabel(Label15, text("L67", "To"));
        setLabel(Label16, text("L66", "From"));
        setLabel(Label17, text("L67", "To"));
        break;
    default:
        break;
    }
    // These three groups are shared by several variants and so stand outside the switch; the null
    // tests in setGroup and setItems pass over those the form does not have.
    setGroup(rgType, text("L68", "Type"));
    setItems(rgType, {text("L78", "Summary"), text("L79", "Detail")});
    setGroup(rgMode, text("L59", "Mode"));
    setItems(rgMode, {text("L69", "X Mode"), text("L70", "Z Mode")});
    setGroup(rgQuery, text("L80", "Query"));
    setItems(rgQuery, {text("L71", "Number"), text("L72", "Date")});
}

// Without a loaded language library the captions from the constructor stay. With it, they are all
// set anew, starting from an empty mnemonic string.
void TReportForm::ApplyLanguage()
{
    if (!LanguageLibraryLoaded())
        return;
    QString used;
    setTxtCaptions(true, &used);
    setParamCaptions(true, &used);
    // Forms without a title key, such as the PLU change report, keep the design title that the
    // constructor set.
    if (m_d.titleKey) {
        const QString title = LangKey(QString::fromLatin1(m_d.titleKey), QString::fromLatin1(m_d.titleDefault));
        if (!title.isEmpty())
            setWindowTitle(title);
    }
}

// Hiding a group does not clear it: the numbers or dates typed before are still there when the
// user switches back.
void TReportForm::rgQueryClick()
{
    if (!rgQuery)
        return;
    const bool byDate = rgQuery->itemIndex() == 1;
    grpNumber->setVisible(!byDate);
    grpDate->setVisible(byDate);
}

void TReportForm::rgModeClick()
{
    // The type still chooses the command while it is hidden.
    if (rgMode && rgType)
        rgType->setVisible(rgMode->itemIndex() == 0);
}

// The detail command needs both a table row that has one and index 1 in rgType. The group record
// form gives ctUpGroupRecordsSummary for index 0 and ctUpGroupRecordsDetail for index 1; forms
// with ctNull there return their single command.
TCmdType TReportForm::command() const
{
    if (m_d.detailCommand != ctNull && rgType && rgType->itemIndex() == 1)
        return m_d.detailCommand;
    return m_d.command;
}

// The variant of a request comes from the command and the query choice, not straight from the
// table row. m_d.params decides which controls exist; this decides which parameters upload()
// checks and writes.
ReportParamVariant TReportForm::paramVariant() const
{
    return ReportParamVariantFor(command(), rgQuery && rgQuery->itemIndex() == 1);
}

// Reads each control that exists, hidden ones included, and leaves the other fields at their
// defaults. A group record form thus delivers numbers and dates together, and paramVariant() tells
// which of them apply. Nothing is checked here; upload() does that with ReportRequestRefusal().
ReportParamValues TReportForm::paramValues() const
{
    const auto chosen = [](const QComboBox *c) { return c && c->currentIndex() >= 0 ? c->currentText() : QString(); };
    ReportParamValues v;
    if (cbbMode)
        v.mode = cbbMode->currentIndex();
    if (rgMode)
        v.mode = rgMode->itemIndex();
    v.taxFrom = chosen(cbb1);
    v.taxTo = chosen(cbb2);
    v.clerk = chosen(cbbClerk);
    // seFrom and dxspndt3 belong to different variants, so the two blocks that fill from and to do
    // not overwrite each other.
    if (seFrom) {
        v.from = seFrom->value();
        v.to = seTo->value();
    }
    if (dxspndt3) {
        v.from = dxspndt3->value();
        v.to = dxspndt4->value();
    }
    if (edtDate)
        v.month = edtDate->text();
    if (edt1) {
        v.dateFrom = edt1->text();
        v.dateTo = edt2->text();
    }
    return v;
}
