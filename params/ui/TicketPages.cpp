/*
 * Builds the ticketing-mode page and the price-list page of a settings dialog, and moves their
 * values between the controls and a SettingsValues store. TTicketPages is the outer face; its
 * Controls struct holds the widget pointers, the handlers and the state they share. A user's
 * action runs a handler, which reads the controls, asks a rule function from the included headers
 * and writes the answer back. The constructor builds both pages; FormShow refills the name lists
 * and drops their choices, so it has to run before loadSettings if loaded names are to stay.
 */
#include "params/ui/TicketPages.h"
#include "params/ui/LineLimits.h"
#include "params/ui/PageWheel.h"

#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SharedConstants.h"
#include "params/TicketRules.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

using K = SettingsFileKind;

// Only converts UTF-8 text to a QString; no language file is consulted. Captions that can be
// translated go through LangCaption or Keyed, with this text as the fallback.
QString Tr(const char *text)
{
    return QString::fromUtf8(text);
}

// A keyed text with the form's English text where the language file has none.
QString Keyed(const char *key, const char *english)
{
    const QString t = LangKey(QLatin1String(key), QString::fromUtf8(english));
    // The English text is already passed to LangKey as a fallback; this second test also covers an
    // empty result, so a check box never ends up without a caption.
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

// loadSettings ticks a box only when the stored text is exactly "1", so the two must stay in step.
QString BoolText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

QStringList ComboItems(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Refills a combo; a combo that already holds exactly these items keeps
// its choice, so refreshing a list never throws away what was chosen.
void RefillCombo(QComboBox *combo, const QStringList &items)
{
    if (ComboItems(combo) == items)
        return;
    // Adding items to an empty combo makes Qt select the first one, so the index is put back to -1
    // to leave nothing chosen.
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(-1);
}

// The buddy must already have its object name, because the label's own name is derived from it:
// "ComboBox1" gives "lblComboBox1". The buddy link lets the & shortcut in the text move the focus
// to the control.
QLabel *BuddyLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("lbl") + buddy->objectName());
    label->setBuddy(buddy);
    return label;
}


} // namespace

// Holds pointers to the widgets but does not own them: they have Qt parents, and deleting this
// struct frees only the pointers and the state. The arrays count from 0 while the control names do
// not, so cbb2 is cbb[0] and lbledt5 is lbledt[0].
struct TTicketPages::Controls {
    TTicketPages *owner = nullptr;
    // A counter and not a bool because the guarded stretches nest: loadSettings raises it, ticking
    // Flag53 there runs Flag53Click, and fillFirstBoundaries raises it again. A bool would be
    // cleared by the inner stretch while the load is still going on.
    int updating = 0; // > 0 while the pages set their own controls
    int lineWidth = 32767; // of the additional information lines

    // Ticketing Mode page.
    std::array<QCheckBox *, 8> flag4{}; // Flag40..Flag47
    std::array<QCheckBox *, 5> flag5{}; // Flag50..Flag54 (Flag53 sits on the price-list page)
    TRadioGroup *RangeType1 = nullptr;
    std::array<QComboBox *, 4> ComboBox{}; // ComboBox1..ComboBox4
    std::array<QLabel *, 4> comboLabel{};
    std::array<QLineEdit *, 8> lbledt{}; // lbledt5..lbledt12
    std::array<QLabel *, 8> lbledtLabel{};

    // PRICE LIST page.
    QScrollArea *priceScroll = nullptr;
    TRadioGroup *RangeType2 = nullptr;
    TRadioGroup *RangeType3 = nullptr;
    QGroupBox *boundaryGroup = nullptr;
    std::array<QComboBox *, 8> cbb{}; // cbb2..cbb9
    std::array<QLabel *, 8> cbbLabel{};
    std::array<QTimeEdit *, 4> dxtmdt{};
    std::array<QLabel *, 4> dxtmdtLabel{};
    std::array<QGroupBox *, PriceListCount> nbBox{};
    std::array<QStackedWidget *, PriceListCount> nb{};
    std::array<QSpinBox *, FareControlCount> SpinEdit{}; // SpinEdit1..SpinEdit160
    std::array<QLineEdit *, FareControlCount> ed{};      // ed1..ed160

    QStringList weekdays, months;
    // The four time edits as minutes since midnight. They are current only after readTimes; the
    // window member lasts from one dxtmdtExit to the next until loadSettings resets it.
    FareTimes times;

    // Maps a Flag number to its box: 43 gives flag4[3], 52 gives flag5[2]. Numbers outside 40..47
    // and 50..54 give null, and the callers use the result without a test, so they must pass only
    // numbers in those ranges.
    QCheckBox *flag(int number) const
    {
        if (number >= 40 && number <= 47)
            return flag4[number - 40];
        if (number >= 50 && number <= 54)
            return flag5[number - 50];
        return nullptr;
    }
    // No range check here or in the next two accessors: the number must be 2..9 here and
    // 1..FareControlCount for spin and price.
    QComboBox *boundary(int number) const { return cbb[number - 2]; } // cbb2..cbb9
    QSpinBox *spin(int number) const { return SpinEdit[number - 1]; }
    QLineEdit *price(int number) const { return ed[number - 1]; }
    // Whatever is not the day item, even no selection at all (-1), counts as hours, so callers
    // have just two cases to handle.
    int fareBasis() const { return RangeType2->itemIndex() == FareBasisDays ? FareBasisDays : FareBasisHours; }

    void build(QWidget *ticketPage, QWidget *priceListPage);
    void buildTicketPage(QWidget *page);
    void buildPriceListPage(QWidget *page);
    QWidget *buildNotebook(int p, QWidget *parent);

    // Handlers.
    void Flag41Click(); // also Flag42Click
    void Flag51Click(int clicked);
    void RangeType1Click();
    void Flag53Click(); // also RangeType2Click
    void RangeType3Click();
    void cbbChange(int number);
    void dxtmdtExit(int index);
    void SetFareHints(const QString &first, const QString &second);

    void applyIdentifierEnables();
    void fillFirstBoundaries();
    void readTimes();
    void writeTimes();
};

void TTicketPages::Controls::build(QWidget *ticketPage, QWidget *priceListPage)
{
    // The names must be in place before the pages are built, because buildPriceListPage fills the
    // weekday combos from them. FormShow later replaces them with the language file's texts.
    for (int i = 0; i < 7; ++i)
        weekdays << QLatin1String(WeekdayNames[i]);
    for (int i = 0; i < 12; ++i)
        months << QLatin1String(MonthNames[i]);
    buildTicketPage(ticketPage);
    buildPriceListPage(priceListPage);
}

void TTicketPages::Controls::buildTicketPage(QWidget *page)
{
    page->setObjectName(QStringLiteral("TicketingModePage"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("TicketScroll"));
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *layout = new QVBoxLayout(content);

    auto *flags = new QGroupBox(LangCaption(13347, Tr("Ticketing Mode")), content);
    flags->setObjectName(QStringLiteral("TicketFlagsGroup"));
    auto *flagLayout = new QVBoxLayout(flags);
    struct FlagCaption {
        int number;
        QString caption;
    };
    const FlagCaption captions[] = {
        {40, Tr("Ticketing sale mode settings")},
        {41, Tr("Ticket printed")},
        {42, Tr("Time ticket")},
        {43, Keyed("L220", "Time barcode printing")},
        {44, Keyed("L221", "Number barcode printing")},
        {45, Tr("Hand ticket allowed")},
        {46, Tr("Price list printed on ticket")},
        {47, Tr("PLU List")},
        {50, Tr("Ticket number automatic")},
        {54, Keyed("L94", "zero ticket print")},
    };
    // The tens digit picks the array: 44 goes to flag4[4], 54 to flag5[4]. Flag51 and Flag52 are
    // created further down with the identifiers, and Flag53 on the price-list page, so flag5 is
    // complete only after both pages are built.
    for (const FlagCaption &fc : captions) {
        auto *box = new QCheckBox(fc.caption, flags);
        box->setObjectName(QStringLiteral("Flag%1").arg(fc.number));
        flagLayout->addWidget(box);
        if (fc.number < 50)
            flag4[fc.number - 40] = box;
        else
            flag5[fc.number - 50] = box;
    }
    // Flag40 mirrors the mode switch of the "Other" page; Flag47 is not offered.
    flag4[0]->hide();
    // A hidden box still takes part in loadSettings and saveSettings, so a stored Flag47 of "1"
    // comes through a load and save unchanged.
    flag4[7]->hide();
    layout->addWidget(flags);

    auto *names = new QGroupBox(Tr("Ticket name"), content);
    names->setObjectName(QStringLiteral("TicketNameGroup"));
    auto *nameForm = new QFormLayout(names);
    for (int n = 1; n <= 2; ++n) {
        auto *combo = new QComboBox(names);
        combo->setObjectName(QStringLiteral("ComboBox%1").arg(n));
        ComboBox[n - 1] = combo;
        comboLabel[n - 1] = BuddyLabel(n == 1 ? Tr("Ticket &name") : Tr("Ticket name &2"), combo, names);
        nameForm->addRow(comboLabel[n - 1], combo);
    }
    // The second ticket name is not offered.
    ComboBox[1]->hide();
    comboLabel[1]->hide();
    layout->addWidget(names);

    auto *ids = new QGroupBox(Tr("Identifiers"), content);
    ids->setObjectName(QStringLiteral("IdentifierGroup"));
    auto *idGrid = new QGridLayout(ids);
    for (int n = 1; n <= 2; ++n) {
        auto *box = new QCheckBox(n == 1 ? Tr("Identifier  1") : Tr("Identifier 2"), ids);
        box->setObjectName(QStringLiteral("Flag5%1").arg(n));
        // Identifier n uses Flag5n and ComboBox n + 2: for n = 1 that is flag5[1] and ComboBox3,
        // stored at index 2. The handlers rely on these fixed positions.
        flag5[n] = box;
        auto *combo = new QComboBox(ids);
        combo->setObjectName(QStringLiteral("ComboBox%1").arg(n + 2));
        ComboBox[n + 1] = combo;
        comboLabel[n + 1] = BuddyLabel(n == 1 ? Tr("Identifier &1 name") : Tr("Identifier &2 name"), combo, ids);
        idGrid->addWidget(box, n - 1, 0);
        idGrid->addWidget(comboLabel[n + 1], n - 1, 1);
        idGrid->addWidget(combo, n - 1, 2);
    }
    idGrid->setColumnStretch(2, 1);
    RangeType1 = new TRadioGroup(Tr("Identifier 1 or 2 search? "), ids);
    RangeType1->setObjectName(QStringLiteral("RangeType1"));
    RangeType1->setItems({Tr("0 NO"), Tr("Identifier 1 "), Tr("Identifier 2")});
    RangeType1->setColumns(3);
    RangeType1->setItemIndex(0);
    idGrid->addWidget(RangeType1, 2, 0, 1, 3);
    layout->addWidget(ids);

    auto *info = new QGroupBox(Tr("Additional information"), content);
    info->setObjectName(QStringLiteral("AdditionalInfoGroup"));
    auto *infoForm = new QFormLayout(info);
    for (int i = 0; i < 8; ++i) {
        auto *edit = new QLineEdit(info);
        edit->setObjectName(QStringLiteral("lbledt%1").arg(i + 5));
        lbledt[i] = edit;
        lbledtLabel[i] = BuddyLabel(
            LangCaption(20001 + i, QStringLiteral("Additional information line &%1").arg(i + 1)), edit, info);
        infoForm->addRow(lbledtLabel[i], edit);
    }
    layout->addWidget(info);
    layout->addStretch(1);
    scroll->setWidget(content);

    // Uses clicked, which setChecked does not emit, so setTicketMode can update this box without
    // sending ticketModeToggled back to the dialog.
    QObject::connect(flag4[0], &QCheckBox::clicked, owner, [this](bool on) { emit owner->ticketModeToggled(on); });
    // Uses toggled, so the enabled states also follow when loadSettings changes these boxes from
    // code.
    QObject::connect(flag4[1], &QCheckBox::toggled, owner, [this] { Flag41Click(); });
    QObject::connect(flag4[2], &QCheckBox::toggled, owner, [this] { Flag41Click(); });
    // Uses clicked and not toggled, because Flag51Click may move the search choice. Ticks set by
    // loadSettings must not do that one box at a time; the load applies its own rule once both
    // boxes are known.
    QObject::connect(flag5[1], &QCheckBox::clicked, owner, [this] { Flag51Click(51); });
    QObject::connect(flag5[2], &QCheckBox::clicked, owner, [this] { Flag51Click(52); });
    QObject::connect(RangeType1, &TRadioGroup::clicked, owner, [this] { RangeType1Click(); });
}

// Builds one price list: a stack with a page per fare group, each holding a start row and a
// regular row of time and price. Pages are added in group order, so stack index f - 1 is group f,
// which is what RangeType3Click relies on.
QWidget *TTicketPages::Controls::buildNotebook(int p, QWidget *parent)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("nbBox%1").arg(p));
    auto *boxLayout = new QVBoxLayout(box);
    auto *book = new QStackedWidget(box);
    book->setObjectName(QStringLiteral("nb%1").arg(p));
    for (int f = 1; f <= FareGroupCount; ++f) {
        auto *page = new QWidget(book);
        page->setObjectName(QStringLiteral("Fare%1").arg(f));
        auto *grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        const int m = FareControlNumber(p, f);
        const FareCellNames names = FareCellControlNames(p, f);
        auto addCell = [&](int number, const QString &spinName, const QString &edName, int row, const QString &time,
                           const QString &money) {
            auto *spin = new QSpinBox(page);
            spin->setObjectName(spinName);
            spin->setRange(0, FareTimeMax);
            // Strong focus leaves out focus by mouse wheel, which a spin box accepts by default,
            // so turning the wheel over a cell does not move the focus into it.
            spin->setFocusPolicy(Qt::StrongFocus);
            auto *edit = new QLineEdit(page);
            edit->setObjectName(edName);
            edit->setAlignment(Qt::AlignRight);
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QLatin1String(FarePricePattern)), edit));
            SpinEdit[number - 1] = spin;
            ed[number - 1] = edit;
            grid->addWidget(BuddyLabel(time, spin, page), row, 0);
            grid->addWidget(spin, row, 1);
            grid->addWidget(BuddyLabel(money, edit, page), row, 2);
            grid->addWidget(edit, row, 3);
        };
        // FareControlNumber gives the number m of the regular cell, and the start cell is the one
        // before it. loadSettings and saveSettings use the same m - 1 and m pair, so a change to
        // this order has to be made in all three places.
        addCell(m - 1, names.startTime, names.startPrice, 0, Tr("&Start time"), Tr("Start &price"));
        addCell(m, names.regularTime, names.regularPrice, 1, Tr("&Regular time"), Tr("Regular pr&ice"));
        book->addWidget(page);
    }
    nbBox[p - 1] = box;
    nb[p - 1] = book;
    boxLayout->addWidget(book);
    return box;
}

void TTicketPages::Controls::buildPriceListPage(QWidget *page)
{
    page->setObjectName(QStringLiteral("PriceListPage"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    priceScroll = new QScrollArea(page);
    priceScroll->setObjectName(QStringLiteral("PriceListScroll"));
    priceScroll->setWidgetResizable(true);
    outer->addWidget(priceScroll);
    auto *content = new QWidget(priceScroll);
    auto *layout = new QVBoxLayout(content);

    auto *top = new QHBoxLayout;
    flag5[3] = new QCheckBox(Tr("FARE CACUL. BASED ON TIME"), content);
    flag5[3]->setObjectName(QStringLiteral("Flag53"));
    top->addWidget(flag5[3]);
    RangeType2 = new TRadioGroup(QString(), content);
    RangeType2->setObjectName(QStringLiteral("RangeType2"));
    RangeType2->setItems({LangCaption(22042, Tr("Hour")), LangCaption(22043, Tr("Day"))});
    RangeType2->setColumns(2);
    RangeType2->setItemIndex(FareBasisHours);
    top->addWidget(RangeType2);
    RangeType3 = new TRadioGroup(LangCaption(22044, Tr("Fare Group")), content);
    RangeType3->setObjectName(QStringLiteral("RangeType3"));
    RangeType3->setItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    RangeType3->setColumns(FareGroupCount);
    RangeType3->setItemIndex(0);
    top->addWidget(RangeType3);
    top->addStretch(1);
    layout->addLayout(top);

    boundaryGroup = new QGroupBox(content);
    boundaryGroup->setObjectName(QStringLiteral("BoundaryGroup"));
    auto *grid = new QGridLayout(boundaryGroup);
    // Created row by row, so the tab order follows the rows.
    for (int i = 0; i < 4; ++i) {
        auto *first = new QComboBox(boundaryGroup);
        first->setObjectName(QStringLiteral("cbb%1").arg(i + 2));
        cbb[i] = first;
        cbbLabel[i] = BuddyLabel(QStringLiteral("D%1").arg(i + 1), first, boundaryGroup);
        // Each boundary takes two grid columns, label then control: for i = 2 they are columns 4
        // and 5. The row below uses the same columns, which keeps each first boundary above its
        // second one.
        grid->addWidget(cbbLabel[i], 0, 2 * i);
        grid->addWidget(first, 0, 2 * i + 1);
    }
    for (int i = 0; i < 4; ++i) {
        auto *time = new QTimeEdit(boundaryGroup);
        time->setObjectName(QStringLiteral("dxtmdt%1").arg(i + 1));
        time->setDisplayFormat(QStringLiteral("hh:mm"));
        time->setTime(QTime(0, 0));
        dxtmdt[i] = time;
        dxtmdtLabel[i] = BuddyLabel(QStringLiteral("T%1").arg(i + 1), time, boundaryGroup);
        grid->addWidget(dxtmdtLabel[i], 1, 2 * i);
        grid->addWidget(time, 1, 2 * i + 1);
    }
    // The weekday combos take the place of the time edits on the day basis.
    for (int i = 0; i < 4; ++i) {
        // These share their grid cells with the time edits, so at most one of the two sets may be
        // visible; Flag53Click sees to that through the layout it asks for.
        auto *weekday = new QComboBox(boundaryGroup);
        weekday->setObjectName(QStringLiteral("cbb%1").arg(i + 6));
        weekday->addItems(weekdays);
        weekday->setCurrentIndex(-1);
        cbb[i + 4] = weekday;
        cbbLabel[i + 4] = BuddyLabel(QStringLiteral("D%1").arg(i + 1), weekday, boundaryGroup);
        grid->addWidget(cbbLabel[i + 4], 1, 2 * i);
        grid->addWidget(weekday, 1, 2 * i + 1);
    }
    layout->addWidget(boundaryGroup);

    auto *lists = new QGroupBox(LangCaption(22045, Tr("Price Lists")), content);
    lists->setObjectName(QStringLiteral("PriceListGroup"));
    auto *listGrid = new QGridLayout(lists);
    // Columns follow the first boundaries, rows the second.
    for (int p = 1; p <= PriceListCount; ++p)
        listGrid->addWidget(buildNotebook(p, lists), (p - 1) / 4, (p - 1) % 4);
    layout->addWidget(lists);
    layout->addStretch(1);
    priceScroll->setWidget(content);

    InstallPageWheel(priceScroll, owner);

    // The connections come last, so Flag53Click, which touches the boundary controls and every
    // price list, cannot run while some of those pointers are still null.
    QObject::connect(flag5[3], &QCheckBox::toggled, owner, [this] { Flag53Click(); });
    QObject::connect(RangeType2, &TRadioGroup::clicked, owner, [this] { Flag53Click(); });
    QObject::connect(RangeType3, &TRadioGroup::clicked, owner, [this] { RangeType3Click(); });
    for (int number = 2; number <= 9; ++number)
        QObject::connect(boundary(number), &QComboBox::currentIndexChanged, owner,
                         [this, number] { cbbChange(number); });
    for (int i = 0; i < 4; ++i)
        QObject::connect(dxtmdt[i], &QTimeEdit::editingFinished, owner, [this, i] { dxtmdtExit(i); });
}

// Passes both ticks to TicketFlagEnableRule and applies the answer to Flag41, Flag43 and Flag44.
// It changes only enabled states, not ticks, so it can be called again at any time, as FormCreate
// and loadSettings do.
void TTicketPages::Controls::Flag41Click()
{
    const TicketFlagEnables e = TicketFlagEnableRule(flag4[1]->isChecked(), flag4[2]->isChecked());
    flag4[1]->setEnabled(e.flag41);
    flag4[3]->setEnabled(e.flag43);
    flag4[4]->setEnabled(e.flag44);
}

void TTicketPages::Controls::applyIdentifierEnables()
{
    const IdentifierEnables e = IdentifierEnableRule(flag5[1]->isChecked(), flag5[2]->isChecked());
    ComboBox[2]->setEnabled(e.comboBox3);
    ComboBox[3]->setEnabled(e.comboBox4);
    RangeType1->setEnabled(e.rangeType1);
}

// Runs after a click on either identifier box. The enabled states are refreshed first, then the
// search choice is worked out from the old choice, whether the clicked box is now ticked, and the
// state of both boxes.
void TTicketPages::Controls::Flag51Click(int clicked)
{
    applyIdentifierEnables();
    const bool clickedTicked = flag(clicked)->isChecked();
    RangeType1->setItemIndex(IdentifierSearchAfterBoxClick(RangeType1->itemIndex(), clickedTicked,
                                                           flag5[1]->isChecked(), flag5[2]->isChecked()));
}

// Puts the item the user picked through IdentifierSearchAfterChoice with both ticks, and shows the
// result, which may differ from the pick.
void TTicketPages::Controls::RangeType1Click()
{
    if (!RangeType1->isEnabled())
        return;
    RangeType1->setItemIndex(
        IdentifierSearchAfterChoice(RangeType1->itemIndex(), flag5[1]->isChecked(), flag5[2]->isChecked()));
}

void TTicketPages::Controls::fillFirstBoundaries()
{
    // The lists follow the basis even while hidden, so the stored items
    // always index the list they were chosen from.
    const int basis = fareBasis();
    // Clearing and refilling a combo emits currentIndexChanged; without the guard cbbChange would
    // take that for a user's choice and change the neighbouring combos.
    ++updating;
    for (int i = 0; i < 4; ++i)
        RefillCombo(cbb[i], basis == FareBasisDays ? months : weekdays);
    --updating;
}

// Brings the whole price-list page in line with Flag53 and the hour/day basis: list contents,
// visible price lists, boundary rows, labels and hints. It works only from the current state of
// the controls, so it serves both as a click handler and as the refresh after building, showing
// and loading.
void TTicketPages::Controls::Flag53Click()
{
    const int basis = fareBasis();
    const PriceListLayout l = PriceListLayoutFor(flag5[3]->isChecked(), basis);
    fillFirstBoundaries();
    // The layout gives the number of lists to show, and lists with a higher number are hidden.
    // Their cells keep their values, so they are still there when fares by range are switched on
    // again.
    for (int p = 1; p <= PriceListCount; ++p)
        nbBox[p - 1]->setHidden(p > l.priceLists);
    boundaryGroup->setHidden(!l.firstBoundaries);
    const QString first = FirstBoundaryPrefix(basis);
    for (int i = 0; i < 4; ++i) {
        cbb[i]->setHidden(!l.firstBoundaries);
        cbbLabel[i]->setHidden(!l.firstBoundaries);
        cbbLabel[i]->setText(first + QString::number(i + 1));
        dxtmdt[i]->setHidden(!l.timeBoundaries);
        dxtmdtLabel[i]->setHidden(!l.timeBoundaries);
        cbb[i + 4]->setHidden(!l.weekdayBoundaries);
        cbbLabel[i + 4]->setHidden(!l.weekdayBoundaries);
    }
    // With Flag53 off the hints are left as they were; only the title of the first box is cleared
    // below. They are made anew the next time the page is refreshed with Flag53 on.
    if (flag5[3]->isChecked())
        SetFareHints(first, SecondBoundaryPrefix(basis));
    // Price list 1 alone stands for all 16: its box needs no range name.
    nbBox[0]->setTitle(flag5[3]->isChecked() ? nb[0]->toolTip() : QString());
}

void TTicketPages::Controls::SetFareHints(const QString &first, const QString &second)
{
    // The result must hold at least PriceListCount texts, in price-list order, since at() does not
    // tolerate an index past the end.
    const QStringList hints = FareHints(first, second);
    for (int p = 0; p < PriceListCount; ++p) {
        nb[p]->setToolTip(hints.at(p));
        nbBox[p]->setToolTip(hints.at(p));
        nbBox[p]->setTitle(hints.at(p));
    }
}

// Turns all the price lists to the same fare group, hidden ones included, so a list that is shown
// later is already on the right page. Item 2, captioned "3", shows the pages named Fare3. The
// chosen group is neither loaded nor saved.
void TTicketPages::Controls::RangeType3Click()
{
    const int page = RangeType3->itemIndex();
    if (page < 0 || page >= FareGroupCount)
        return;
    for (QStackedWidget *book : nb)
        book->setCurrentIndex(page);
}

// Keeps a row of four boundaries consistent after one of them changes. cbb2..cbb5 form the first
// row and cbb6..cbb9 the second; both follow the same steps with a different starting number and
// span.
void TTicketPages::Controls::cbbChange(int number)
{
    if (updating)
        return;
    // The setCurrentIndex calls below emit the same signal again, which would re-enter this
    // handler. There must be no early return before the counter is lowered, or the handler would
    // stay silent from then on.
    ++updating;
    const bool firstRow = number <= 5;
    const int firstNumber = firstRow ? 2 : 6;
    if (number == firstNumber) {
        // The later boundaries were chosen relative to the first, so a new first one empties them:
        // changing cbb2 clears cbb3, cbb4 and cbb5.
        for (int k = number + 1; k <= number + 3; ++k)
            boundary(k)->setCurrentIndex(-1);
    } else {
        QComboBox *combo = boundary(number);
        // An emptied boundary is left empty. Otherwise the item is checked against the row's first
        // boundary and the one just before it: for cbb8 those are cbb6 and cbb7.
        if (combo->currentIndex() >= 0) {
            // The first row can list 7 weekdays or 12 months, so its span depends on the item
            // count, while the second row holds weekdays only and has a fixed span.
            const int span = firstRow ? FirstBoundarySpan(combo->count()) : WeekdayBoundarySpan;
            combo->setCurrentIndex(CheckedBoundaryItem(combo->count(), boundary(firstNumber)->currentIndex(),
                                                       boundary(number - 1)->currentIndex(), span,
                                                       combo->currentIndex()));
        }
    }
    --updating;
}

void TTicketPages::Controls::readTimes()
{
    for (int i = 0; i < 4; ++i) {
        const QTime t = dxtmdt[i]->time();
        // For example 08:30 becomes 8 * 60 + 30 = 510, and writeTimes turns it back with 510 / 60
        // = 8 and 510 % 60 = 30. Values must stay within 0..1439, as QTime has no hour 24.
        times.t[i] = t.hour() * 60 + t.minute();
    }
}

void TTicketPages::Controls::writeTimes()
{
    for (int i = 0; i < 4; ++i)
        dxtmdt[i]->setTime(QTime(times.t[i] / 60, times.t[i] % 60));
}

// Runs when the user finishes editing a time, not at each keystroke. All four times are read,
// handed to LeaveFareTime with the index of the edit being left, and all written back, so a change
// to a neighbour shows at once. setTime does not emit editingFinished, so this does not call
// itself.
void TTicketPages::Controls::dxtmdtExit(int index)
{
    readTimes();
    LeaveFareTime(times, index);
    writeTimes();
}

// ---------------------------------------------------------------------------

TTicketPages::TTicketPages(QWidget *dialog) : QObject(dialog), c(new Controls)
{
    // The owner must be set before build, because the connections use it as their context object.
    // That also ties the lambdas to its lifetime: Qt drops them when the owner goes.
    c->owner = this;
    m_ticketPage = new QWidget(dialog);
    m_priceListPage = new QWidget(dialog);
    c->build(m_ticketPage, m_priceListPage);
    c->Flag53Click();
}

TTicketPages::~TTicketPages()
{
    delete c;
}

void TTicketPages::FormCreate(bool ticketMode)
{
    setTicketMode(ticketMode);
    // The rules are applied by hand because setting up the form need not change any tick, and
    // without a change no signal would arrive.
    c->Flag41Click();
    c->applyIdentifierEnables();
    setHeaderLineWidth(HeaderLineWidth);
    const int lines = AdditionalInfoLines;
    for (int i = 0; i < 8; ++i) {
        c->lbledt[i]->setHidden(i >= lines);
        c->lbledtLabel[i]->setHidden(i >= lines);
    }
}

// Decides the visible information lines again for the given machine type, overriding FormCreate,
// and reloads the lists in the current language. The name combos are always emptied, whereas the
// boundary combos keep their choice if their texts are unchanged.
void TTicketPages::FormShow(int machineType)
{
    for (int i = 0; i < 8; ++i) {
        const bool visible = AdditionalInfoLineVisible(i + 1, machineType);
        c->lbledt[i]->setHidden(!visible);
        c->lbledtLabel[i]->setHidden(!visible);
    }

    ++c->updating;
    for (int i = 0; i < 7; ++i)
        c->weekdays[i] = LangText(22020 + i, WeekdayNames[i]);
    for (int i = 0; i < 12; ++i)
        c->months[i] = LangText(22030 + i, MonthNames[i]);
    for (int i = 4; i < 8; ++i)
        RefillCombo(c->cbb[i], c->weekdays);

    QStringList ticketNames;
    for (int id = 22100; id <= 22109; ++id)
        ticketNames << GetLangString(id);
    ticketNames << TicketNoNameItem;
    QStringList identifierNames;
    for (int id = 22200; id <= 22236; ++id)
        identifierNames << GetLangString(id);
    for (int n = 0; n < 4; ++n) {
        QComboBox *combo = c->ComboBox[n];
        combo->clear();
        // Ten language texts and the no-name item make 11 ticket names, so the default set below
        // is index 10. The identifier combos have 37 language texts, and their own extra item
        // comes last at index 37.
        combo->addItems(n < 2 ? ticketNames
                              : identifierNames +
                                    QStringList{n == 2 ? QStringLiteral("ZNACZNIK 1") : QStringLiteral("ZNACZNIK 2")});
        combo->setCurrentIndex(-1);
    }
    c->ComboBox[0]->setCurrentIndex(ticketNames.size() - 1);
    --c->updating;

    // The weekday and month texts may have changed above, and this call passes them on to the
    // first-boundary lists.
    c->Flag53Click();
    if (!c->RangeType1->isEnabled())
        c->RangeType1->setItemIndex(0);
}

void TTicketPages::setTicketMode(bool on)
{
    c->flag4[0]->setChecked(on);
}

bool TTicketPages::ticketMode() const
{
    return c->flag4[0]->isChecked();
}

void TTicketPages::setHeaderLineWidth(int width)
{
    // A width of zero or less is ignored and the previous one stays in force. The width is kept
    // because loadSettings needs it for the lines it fills, so it should be set before a load.
    if (width <= 0)
        return;
    c->lineWidth = width;
    for (QLineEdit *edit : c->lbledt)
        SetLineWidthKeepingText(edit, width);
}

// Fills the controls in order of dependence: basis and flags first, then the lists that follow the
// basis, then the items chosen from them, then the fares. Handlers that react only to clicks do
// not run here, so their rules are applied at the end.
void TTicketPages::loadSettings(const SettingsValues &values)
{
    const QString &S = SettingsTicketSection;
    auto text = [&](const QString &key) { return values.value(K::Config, S, key); };
    auto integer = [&](const QString &key) {
        bool ok = false;
        const int v = text(key).trimmed().toInt(&ok);
        // Text that is not a whole number becomes -1, which both selectors below refuse, so the
        // control keeps the item it had.
        return ok ? v : -1;
    };
    // An item is applied only when the list has it.
    auto selectRadio = [&](TRadioGroup *group, const QString &key) {
        const int item = integer(key);
        if (item >= 0 && item < group->count())
            group->setItemIndex(item);
    };
    auto selectCombo = [&](QComboBox *combo, const QString &key) {
        const int item = integer(key);
        if (item >= 0 && item < combo->count())
            combo->setCurrentIndex(item);
    };

    ++c->updating;
    selectRadio(c->RangeType1, QStringLiteral("Identifier 1 or 2 search"));
    selectRadio(c->RangeType2, QStringLiteral("Hours or Days calculating fares"));
    // Flag40 is not loaded: it mirrors the mode switch, which "IsTicketMode"
    // sets. A stale Flag40 in a file must not turn the mode back.
    for (int number : {41, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54})
        c->flag(number)->setChecked(text(QStringLiteral("Flag%1").arg(number)) == QLatin1String("1"));
    for (int n = 1; n <= 2; ++n) {
        QComboBox *combo = c->ComboBox[n - 1];
        combo->setCurrentIndex(TicketNameItem(ComboItems(combo), text(QStringLiteral("Ticketname%1").arg(n))));
    }
    for (int n = 3; n <= 4; ++n)
        selectCombo(c->ComboBox[n - 1], QStringLiteral("Identifier name Index%1").arg(n));
    for (int n = 5; n <= 12; ++n)
        SetLoadedLine(c->lbledt[n - 5], text(QStringLiteral("Additional info%1").arg(n)), c->lineWidth);
    --c->updating;

    // The first boundaries' lists follow the loaded basis before their items are chosen.
    c->Flag53Click();
    // With cbbChange silent the stored boundaries go in as they are; otherwise setting cbb2 would
    // clear the three after it.
    ++c->updating;
    for (int n = 10; n <= 13; ++n)
        selectCombo(c->boundary(n - 8), QStringLiteral("Time%1").arg(n));
    if (c->flag5[3]->isChecked()) {
        for (int n = 14; n <= 17; ++n) {
            const QString key = QStringLiteral("Time%1").arg(n);
            // Time14..Time17 hold a weekday index on the day basis and a time text on the hour
            // basis, so the basis has to be known before they are read. Time14 goes to cbb6 or to
            // the first time edit.
            if (c->fareBasis() == FareBasisDays) {
                selectCombo(c->boundary(n - 8), key);
            } else {
                const int minutes = TimeTextMinutes(LoadedTimeText(text(key)));
                c->dxtmdt[n - 14]->setTime(QTime(minutes / 60, minutes % 60));
            }
        }
    }
    for (int p = 1; p <= PriceListCount; ++p)
        for (int f = 1; f <= FareGroupCount; ++f) {
            const int m = FareControlNumber(p, f);
            // Text that is not a number loads as 0, and the spin box holds larger values down to
            // FareTimeMax.
            c->spin(m - 1)->setValue(values.value(K::Config, S, FareKey(p, f, "ST")).trimmed().toInt());
            c->spin(m)->setValue(values.value(K::Config, S, FareKey(p, f, "RT")).trimmed().toInt());
            c->price(m - 1)->setText(values.value(K::Config, S, FareKey(p, f, "SP")));
            c->price(m)->setText(values.value(K::Config, S, FareKey(p, f, "RP")));
        }
    --c->updating;

    // What was loaded obeys the same rules as what is clicked.
    c->Flag41Click();
    c->applyIdentifierEnables();
    c->RangeType1->setItemIndex(
        ConsistentIdentifierSearch(c->RangeType1->itemIndex(), c->flag5[1]->isChecked(), c->flag5[2]->isChecked()));
    // Starts the time rule afresh for the loaded settings, so what was left from earlier edits
    // does not affect the next dxtmdtExit.
    c->times.window = {};
    c->readTimes();
}

// Writes the controls back under the keys loadSettings reads, plus Flag40 and the identifier names
// as text, which the load does not use: it finds the identifiers by index.
void TTicketPages::saveSettings(SettingsValues &values) const
{
    const QString &S = SettingsTicketSection;
    auto put = [&](const QString &key, const QString &value) { values.set(K::Config, S, key, value); };

    put(QStringLiteral("Identifier 1 or 2 search"), QString::number(c->RangeType1->itemIndex()));
    put(QStringLiteral("Hours or Days calculating fares"), QString::number(c->RangeType2->itemIndex()));
    for (int number : {40, 41, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54})
        put(QStringLiteral("Flag%1").arg(number), BoolText(c->flag(number)->isChecked()));
    for (int n = 1; n <= 2; ++n)
        put(QStringLiteral("Ticketname%1").arg(n), c->ComboBox[n - 1]->currentText());
    for (int n = 3; n <= 4; ++n) {
        put(QStringLiteral("Identifier name%1").arg(n), c->ComboBox[n - 1]->currentText());
        put(QStringLiteral("Identifier name Index%1").arg(n), QString::number(c->ComboBox[n - 1]->currentIndex()));
    }
    for (int n = 5; n <= 12; ++n)
        put(QStringLiteral("Additional info%1").arg(n), c->lbledt[n - 5]->text());
    for (int n = 10; n <= 13; ++n)
        put(QStringLiteral("Time%1").arg(n), QString::number(c->boundary(n - 8)->currentIndex()));
    const bool byRange = c->flag5[3]->isChecked();
    // Without fares by range these four keys are not written, so whatever the store already holds
    // for them stays.
    if (byRange) {
        for (int n = 14; n <= 17; ++n) {
            const QString key = QStringLiteral("Time%1").arg(n);
            if (c->fareBasis() == FareBasisDays)
                put(key, QString::number(c->boundary(n - 8)->currentIndex()));
            else
                put(key, c->dxtmdt[n - 14]->time().toString(QStringLiteral("hh:mm")));
        }
    }
    // Without fares by range the first price list stands for all 16.
    for (int p = 1; p <= PriceListCount; ++p)
        for (int f = 1; f <= FareGroupCount; ++f) {
            // Only the source changes, not the key: with Flag53 off, list 7 group 2 is written
            // from the cells of list 1 group 2. A later load therefore fills lists 2..16 with
            // copies of list 1.
            const int m = FareControlNumber(byRange ? p : 1, f);
            put(FareKey(p, f, "ST"), QString::number(c->spin(m - 1)->value()));
            put(FareKey(p, f, "RT"), QString::number(c->spin(m)->value()));
            put(FareKey(p, f, "SP"), FarePriceText(c->price(m - 1)->text()));
            put(FareKey(p, f, "RP"), FarePriceText(c->price(m)->text()));
        }
}
