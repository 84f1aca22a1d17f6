/*
 * Drives the ticket page and the price list page through their real widgets and checks enabling,
 * visibility, the order of the boundaries, and loading and saving. The fixture builds both pages
 * in a plain dialog and finds controls by object name, so the names are part of what is tested.
 * Values travel from a SettingsValues into the controls with loadSettings and back with
 * saveSettings, and one parameterised test sends them through config.ini as well. Fare controls
 * are numbered across the price lists, ten to a list with two per fare group, so price list 7,
 * fare group 3 starts at control 65.
 */
#include "params/ui/TicketPages.h"

#include "core/ModelLimits.h"
#include "params/SettingsSchema.h"
#include "params/TicketRules.h"
#include "tests/params/SendWheel.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>

namespace {

using K = SettingsFileKind;

// One set of pages in a stand-in dialog, created and shown as the
// parameter dialog does: FormCreate, FormShow, then a load.
class TicketPagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The program folder is filled and made active before any page is built, so whatever the
        // pages read from it while being created comes from this config.
        m_folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        m_folder.activate();
        m_dialog = makePages(0);
        m_pages = m_dialog->findChild<TTicketPages *>();
    }

    // Static, so that a test can build a second, independent set of pages. The pages object and
    // the layout are children of the dialog, and adding the two pages to the layout makes them its
    // children too; the returned pointer therefore owns everything, and findChild on the dialog
    // reaches every control.
    static std::unique_ptr<QWidget> makePages(int machineType)
    {
        auto dialog = std::make_unique<QWidget>();
        auto *pages = new TTicketPages(dialog.get());
        auto *layout = new QHBoxLayout(dialog.get());
        layout->addWidget(pages->ticketPage());
        layout->addWidget(pages->priceListPage());
        pages->FormCreate(true);
        pages->FormShow(machineType);
        pages->loadSettings(defaults(machineType));
        dialog->resize(900, 500);
        dialog->show();
        return dialog;
    }

    // Only the machine type is set and no key, so every value read from the result is the table
    // default for that type.
    static SettingsValues defaults(int machineType)
    {
        SettingsValues v;
        v.setMachineType(machineType);
        return v;
    }

    // A missing control fails the test by name but the call still returns null, so a caller that
    // uses the result at once depends on the name being right. Passing a widget as the second
    // argument narrows the search to its descendants, which also proves where a control sits.
    template <class T> T *w(const QString &name, QWidget *in = nullptr) const
    {
        T *found = (in ? in : m_dialog.get())->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << str(name);
        return found;
    }
    QCheckBox *flag(int n) const { return w<QCheckBox>(QStringLiteral("Flag%1").arg(n)); }
    QComboBox *cbb(int n) const { return w<QComboBox>(QStringLiteral("cbb%1").arg(n)); }
    QTimeEdit *time(int n) const { return w<QTimeEdit>(QStringLiteral("dxtmdt%1").arg(n)); }
    TRadioGroup *radio(int n) const { return w<TRadioGroup>(QStringLiteral("RangeType%1").arg(n)); }
    QStackedWidget *nb(int p) const { return w<QStackedWidget>(QStringLiteral("nb%1").arg(p)); }
    QSpinBox *spin(int m) const { return w<QSpinBox>(QStringLiteral("SpinEdit%1").arg(m)); }
    QLineEdit *ed(int m) const { return w<QLineEdit>(QStringLiteral("ed%1").arg(m)); }

    // On the indicator: a check box answers only over its box and text.
    void click(QAbstractButton *button) const
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    void choose(int radioGroup, int item) const { click(radio(radioGroup)->button(item)); }
    // Asks whether the widget would be visible within the dialog, so the answer does not depend on
    // whether the window system really shows the window.
    bool shown(QWidget *widget) const { return widget->isVisibleTo(m_dialog.get()); }
    // setTime() alone does not emit editingFinished, so the signal is sent by hand, as when the
    // user leaves the field. The order of the times is checked on that signal.
    void leave(int timeEdit, const QTime &t) const
    {
        time(timeEdit)->setTime(t);
        emit time(timeEdit)->editingFinished();
    }
    QString value(const SettingsValues &v, const QString &key) const
    {
        return v.value(K::Config, SettingsTicketSection, key);
    }

    // Declared before the dialog and therefore destroyed after it, so the folder outlives the
    // widgets.
    ProgramFolder m_folder;
    std::unique_ptr<QWidget> m_dialog;
    // Owned by the dialog; it is null until SetUp has run.
    TTicketPages *m_pages = nullptr;
};

TEST_F(TicketPagesTest, EveryControlIsNamedAsTheSettingsName)
{
    // The calls need no check of their own, since the lookup reports a missing name itself.
    for (int n : {40, 41, 42, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54})
        flag(n);
    for (int n = 1; n <= 4; ++n)
        w<QComboBox>(QStringLiteral("ComboBox%1").arg(n));
    for (int n = 5; n <= 12; ++n)
        w<QLineEdit>(QStringLiteral("lbledt%1").arg(n));
    for (int n = 2; n <= 9; ++n)
        EXPECT_NE(cbb(n), nullptr);
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(time(n)->displayFormat(), QStringLiteral("hh:mm"));
    for (int p = 1; p <= PriceListCount; ++p) {
        // Fatal, because widget() returns null for an index past the last page and the loop uses
        // the result directly.
        ASSERT_EQ(nb(p)->count(), FareGroupCount);
        for (int f = 1; f <= FareGroupCount; ++f) {
            QWidget *page = nb(p)->widget(f - 1);
            EXPECT_EQ(page->objectName(), QStringLiteral("Fare%1").arg(f));
            const FareCellNames names = FareCellControlNames(p, f);
            // Searching in the page rather than the dialog proves that the control named for this
            // price list and fare group lies on that fare group's page.
            QSpinBox *start = w<QSpinBox>(names.startTime, page);
            w<QSpinBox>(names.regularTime, page);
            w<QLineEdit>(names.startPrice, page);
            w<QLineEdit>(names.regularPrice, page);
            EXPECT_EQ(start->maximum(), 255); // one byte in the block
        }
    }
    // Every editor has a label that names it.
    for (QWidget *editor : m_dialog->findChildren<QWidget *>()) {
        // QAbstractSpinBox covers both the spin boxes and the time edits.
        if (!qobject_cast<QComboBox *>(editor) && !qobject_cast<QLineEdit *>(editor) &&
            !qobject_cast<QAbstractSpinBox *>(editor))
            continue;
        if (qobject_cast<QAbstractSpinBox *>(editor->parentWidget()))
            continue; // the line edit inside a spin box
        bool labelled = false;
        // The buddy is the link from a label to its editor; one such label anywhere in the dialog
        // is enough.
        for (QLabel *label : m_dialog->findChildren<QLabel *>())
            labelled = labelled || label->buddy() == editor;
        EXPECT_TRUE(labelled) << str(editor->objectName());
    }
}

TEST_F(TicketPagesTest, TicketFlagEnableRulesFollowClicks)
{
    // Defaults: a time ticket.
    ASSERT_TRUE(flag(42)->isChecked());
    EXPECT_FALSE(flag(41)->isEnabled());
    EXPECT_TRUE(flag(43)->isEnabled());
    EXPECT_FALSE(flag(44)->isEnabled());

    // With Flag42 cleared the ticket is no longer a time ticket: Flag41 becomes available and
    // Flag43 does not. Flag44 needs Flag41 ticked as well, as the next clicks show.
    click(flag(42));
    EXPECT_TRUE(flag(41)->isEnabled());
    EXPECT_FALSE(flag(43)->isEnabled());
    EXPECT_FALSE(flag(44)->isEnabled());
    click(flag(41));
    EXPECT_TRUE(flag(44)->isEnabled());
    click(flag(41));
    EXPECT_FALSE(flag(44)->isEnabled());
    // Flag41 is left ticked when Flag42 comes back, so Flag44 must go grey because of Flag42 even
    // though its other condition still holds.
    click(flag(41));
    click(flag(42));
    EXPECT_FALSE(flag(41)->isEnabled());
    EXPECT_FALSE(flag(44)->isEnabled());
    EXPECT_TRUE(flag(43)->isEnabled());
}

TEST_F(TicketPagesTest, IdentifierRulesFollowClicks)
{
    QComboBox *names1 = w<QComboBox>(QStringLiteral("ComboBox3"));
    QComboBox *names2 = w<QComboBox>(QStringLiteral("ComboBox4"));
    // Neither identifier is in use at the start, so there is nothing to search on. Flag51 belongs
    // to ComboBox3 and item 1 of the group, Flag52 to ComboBox4 and item 2; item 0 means no
    // search.
    EXPECT_FALSE(radio(1)->isEnabled());
    EXPECT_FALSE(names1->isEnabled());

    click(flag(51));
    EXPECT_TRUE(names1->isEnabled());
    EXPECT_FALSE(names2->isEnabled());
    EXPECT_TRUE(radio(1)->isEnabled());
    choose(1, 2); // identifier 2 is not in use
    EXPECT_EQ(radio(1)->itemIndex(), 0);
    choose(1, 1);
    EXPECT_EQ(radio(1)->itemIndex(), 1);

    // This was the only identifier in use, so the choice falls back to item 0 and the whole group
    // is disabled.
    click(flag(51));
    EXPECT_EQ(radio(1)->itemIndex(), 0);
    EXPECT_FALSE(radio(1)->isEnabled());
    EXPECT_FALSE(names1->isEnabled());

    // Clearing the box of the identifier searched on also ends the search.
    click(flag(51));
    click(flag(52));
    choose(1, 2);
    click(flag(52));
    EXPECT_EQ(radio(1)->itemIndex(), 0);
    // Identifier 1 is still in use, so only the choice is reset and the group stays enabled.
    EXPECT_TRUE(radio(1)->isEnabled());
}

TEST_F(TicketPagesTest, OnlyAClickOnFlag40ReportsTheMode)
{
    QSignalSpy spy(m_pages, &TTicketPages::ticketModeToggled);
    // Setting the mode from code must stay silent; otherwise a dialog that passes the mode on to
    // the pages would get its own change back as a signal.
    m_pages->setTicketMode(false);
    EXPECT_FALSE(m_pages->ticketMode());
    EXPECT_EQ(spy.count(), 0);
    // The box is not shown, so there is no point to aim a mouse click at; click() works on a
    // hidden button as long as it is enabled.
    flag(40)->click();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the new state: the mode was false, so the click reports true.
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(m_pages->ticketMode());
    EXPECT_FALSE(shown(flag(40)));
}

TEST_F(TicketPagesTest, Flag53AndBasisChooseWhatThePriceListPageShows)
{
    // With Flag53 cleared one price list holds all the time, so only the first is shown and the
    // boundary controls are hidden.
    ASSERT_FALSE(flag(53)->isChecked());
    EXPECT_TRUE(shown(nb(1)));
    for (int p = 2; p <= PriceListCount; ++p)
        EXPECT_FALSE(shown(nb(p))) << p;
    for (int n = 2; n <= 9; ++n)
        EXPECT_FALSE(shown(cbb(n))) << n;
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(shown(time(n))) << n;

    // What the page shows for one basis. hint7 is the tool tip of the seventh price list, and
    // items is the length of the lists in the first boundary row.
    struct Case {
        int basis;
        const char *firstLabel, *hint7, *firstItem, *lastItem;
        int items;
        bool times;
    };
    const Case cases[] = {
        {FareBasisHours, "D1", "D3-4T2-3", "Sunday", "Saturday", 7, true},
        {FareBasisDays, "M1", "M3-4D2-3", "January", "December", 12, false},
    };
    click(flag(53));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.basis);
        choose(2, c.basis);
        for (int p = 1; p <= PriceListCount; ++p)
            EXPECT_TRUE(shown(nb(p))) << p;
        EXPECT_EQ(nb(7)->toolTip().toStdString(), c.hint7);
        EXPECT_EQ(w<QLabel>(QStringLiteral("lblcbb2"))->text().toStdString(), c.firstLabel);
        for (int n = 2; n <= 5; ++n) {
            EXPECT_TRUE(shown(cbb(n)));
            // Fatal, so that the item texts below are read only from a list of the expected
            // length.
            ASSERT_EQ(cbb(n)->count(), c.items);
        }
        EXPECT_EQ(str(cbb(2)->itemText(0)), c.firstItem);
        EXPECT_EQ(str(cbb(2)->itemText(c.items - 1)), c.lastItem);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(shown(time(n)), c.times);
            // The second row is either the four time edits or the four lists cbb6 to cbb9, never
            // both. Those lists hold the seven weekdays even while they are hidden.
            EXPECT_EQ(shown(cbb(n + 5)), !c.times);
            EXPECT_EQ(cbb(n + 5)->count(), 7);
        }
    }
    // The last case leaves the days basis chosen, so clearing the flag has to hide cbb6 as well as
    // the first row.
    click(flag(53));
    EXPECT_FALSE(shown(nb(2)));
    EXPECT_FALSE(shown(cbb(2)));
    EXPECT_FALSE(shown(cbb(6)));
}

TEST_F(TicketPagesTest, BoundaryChoicesKeepTheirOrder)
{
    click(flag(53));
    // The lists are read as a ring. From item 1 of seven, item 5 is four steps ahead and still
    // leaves places for the two later boundaries; items 6 and 0 are five and six ahead and leave
    // too few, and item 1 repeats the start. A refused choice becomes -1.
    cbb(2)->setCurrentIndex(1);
    for (int bad : {0, 6, 1}) {
        cbb(3)->setCurrentIndex(bad);
        EXPECT_EQ(cbb(3)->currentIndex(), -1) << bad;
    }
    cbb(3)->setCurrentIndex(5);
    EXPECT_EQ(cbb(3)->currentIndex(), 5);
    // Item 0 comes after item 5 by going round the end of the list; it is six steps from item 1
    // and so still lies before the start comes round again.
    cbb(4)->setCurrentIndex(0);
    EXPECT_EQ(cbb(4)->currentIndex(), 0);
    cbb(5)->setCurrentIndex(2); // nothing is left before cbb2's item
    EXPECT_EQ(cbb(5)->currentIndex(), -1);

    // Ticking Flag53 again keeps the choices; another basis clears them.
    click(flag(53));
    click(flag(53));
    EXPECT_EQ(cbb(2)->currentIndex(), 1);
    EXPECT_EQ(cbb(3)->currentIndex(), 5);

    // Changing a boundary clears the ones after it even where they would still fit: item 5 is only
    // three steps from item 2.
    cbb(2)->setCurrentIndex(2);
    EXPECT_EQ(cbb(3)->currentIndex(), -1);
    EXPECT_EQ(cbb(4)->currentIndex(), -1);

    choose(2, FareBasisDays);
    EXPECT_EQ(cbb(2)->currentIndex(), -1);
    // With twelve months the limit is nine steps: from item 10, item 7 is nine ahead and accepted,
    // item 8 is ten ahead and refused.
    cbb(2)->setCurrentIndex(10);
    cbb(3)->setCurrentIndex(7);
    EXPECT_EQ(cbb(3)->currentIndex(), 7);
    cbb(3)->setCurrentIndex(8);
    EXPECT_EQ(cbb(3)->currentIndex(), -1);

    // The weekday row: four after the previous one.
    cbb(6)->setCurrentIndex(3);
    // Item 1 is five steps after item 3 and is refused, while item 0 is four steps after it and is
    // accepted.
    cbb(7)->setCurrentIndex(1);
    EXPECT_EQ(cbb(7)->currentIndex(), -1);
    cbb(7)->setCurrentIndex(0);
    EXPECT_EQ(cbb(7)->currentIndex(), 0);
    cbb(6)->setCurrentIndex(4);
    EXPECT_EQ(cbb(7)->currentIndex(), -1);
}

TEST_F(TicketPagesTest, LeavingTheTimeEditsAppliesTheWindow)
{
    click(flag(53));
    leave(1, QTime(8, 0));
    leave(2, QTime(12, 0));
    // 10:00 is earlier than the second boundary at 12:00, so the edit is put back to 00:00.
    leave(3, QTime(10, 0));
    EXPECT_EQ(time(3)->time(), QTime(0, 0));
    leave(3, QTime(18, 0));
    EXPECT_EQ(time(3)->time(), QTime(18, 0));
    // 9:00 is later than the first boundary but earlier than the third at 18:00; each time is held
    // against the one just before it.
    leave(4, QTime(9, 0));
    EXPECT_EQ(time(4)->time(), QTime(0, 0));
    leave(4, QTime(20, 0));
    EXPECT_EQ(time(4)->time(), QTime(20, 0));
    // A new first boundary resets the three after it, even though 12:00, 18:00 and 20:00 would
    // still follow 7:00.
    leave(1, QTime(7, 0));
    for (int n = 2; n <= 4; ++n)
        EXPECT_EQ(time(n)->time(), QTime(0, 0)) << n;
}

TEST_F(TicketPagesTest, FareGroupChoiceTurnsEveryNotebook)
{
    // Items count from zero and fare groups from one, so item 3 shows Fare4. The notebooks that
    // are hidden while Flag53 is cleared have to turn as well.
    choose(3, 3);
    for (int p = 1; p <= PriceListCount; ++p)
        EXPECT_EQ(nb(p)->currentWidget()->objectName(), QStringLiteral("Fare4")) << p;
}

// Every control gets a value of its own, unlike the defaults.
void FillControls(QWidget *dialog, int basis)
{
    // The results are cast without a check, so this relies on the control names that
    // EveryControlIsNamedAsTheSettingsName tests.
    auto find = [&](const QString &name) { return dialog->findChild<QWidget *>(name); };
    // The flags come first because later steps depend on them: search item 2 holds only while
    // Flag52 is ticked. Flag42 and Flag54 are on by default, so those two are cleared instead.
    for (int n : {41, 43, 44, 45, 46, 47, 50, 51, 52, 53})
        static_cast<QCheckBox *>(find(QStringLiteral("Flag%1").arg(n)))->setChecked(true);
    for (int n : {42, 54})
        static_cast<QCheckBox *>(find(QStringLiteral("Flag%1").arg(n)))->setChecked(false);
    static_cast<TRadioGroup *>(find(QStringLiteral("RangeType1")))->setItemIndex(2);
    // A real click, so that the page's own handler runs. It has to come before the boundaries,
    // since a change of basis clears them and swaps the weekdays for months.
    static_cast<TRadioGroup *>(find(QStringLiteral("RangeType2")))->button(basis)->click();
    static_cast<QComboBox *>(find(QStringLiteral("ComboBox1")))->setCurrentIndex(3);
    static_cast<QComboBox *>(find(QStringLiteral("ComboBox2")))->setCurrentIndex(4);
    static_cast<QComboBox *>(find(QStringLiteral("ComboBox3")))->setCurrentIndex(36);
    static_cast<QComboBox *>(find(QStringLiteral("ComboBox4")))->setCurrentIndex(37);
    for (int n = 5; n <= 12; ++n)
        static_cast<QLineEdit *>(find(QStringLiteral("lbledt%1").arg(n)))
            ->setText(QStringLiteral("Info line %1").arg(n));
    // Boundaries in order: first row 1, 3, 5, 6 of the list; weekdays 2, 4, 6, 0.
    const int first[] = {1, 3, 5, 6};
    // The last weekday goes round the end of the list: 0 follows 6 and still comes before 2.
    const int second[] = {2, 4, 6, 0};
    // Each row is filled from its first boundary on, because setting an earlier one clears those
    // after it. The times come out as 06:15, 10:15, 14:15 and 18:15.
    for (int i = 0; i < 4; ++i) {
        static_cast<QComboBox *>(find(QStringLiteral("cbb%1").arg(i + 2)))->setCurrentIndex(first[i]);
        static_cast<QComboBox *>(find(QStringLiteral("cbb%1").arg(i + 6)))->setCurrentIndex(second[i]);
        static_cast<QTimeEdit *>(find(QStringLiteral("dxtmdt%1").arg(i + 1)))->setTime(QTime(6 + 4 * i, 15));
    }
    for (int m = 1; m <= FareControlCount; ++m) {
        // The highest number checked later, control 160, gets 250, which is still below the spin
        // box maximum of 255.
        static_cast<QSpinBox *>(find(QStringLiteral("SpinEdit%1").arg(m)))->setValue(m + 90);
        static_cast<QLineEdit *>(find(QStringLiteral("ed%1").arg(m)))
            ->setText(QStringLiteral("%1.%2").arg(m).arg(m % 100, 2, 10, QLatin1Char('0')));
    }
}

// The parameter is the fare basis, so the whole round trip runs once for hours and once for days.
class TicketPagesRoundTrip : public TicketPagesTest, public testing::WithParamInterface<int> {};

TEST_P(TicketPagesRoundTrip, SaveThenLoadKeepsEveryKey)
{
    const int basis = GetParam();
    FillControls(m_dialog.get(), basis);
    SettingsValues saved = defaults(0);
    m_pages->saveSettings(saved);

    // What was set is what was saved.
    EXPECT_EQ(value(saved, QStringLiteral("Flag53")), QStringLiteral("1"));
    EXPECT_EQ(value(saved, QStringLiteral("Flag42")), QStringLiteral("0"));
    EXPECT_EQ(value(saved, QStringLiteral("Identifier 1 or 2 search")), QStringLiteral("2"));
    EXPECT_EQ(value(saved, QStringLiteral("Identifier name Index4")), QStringLiteral("37"));
    // The name is stored as text next to its index, so both keys have to describe the same item.
    EXPECT_EQ(value(saved, QStringLiteral("Identifier name4")), QStringLiteral("ZNACZNIK 2"));
    EXPECT_EQ(value(saved, QStringLiteral("Ticketname1")), QStringLiteral("STUDENT"));
    // Time10 to Time13 hold the first boundary row and Time14 to Time17 the second. The second row
    // is saved as a time for hours and as a weekday number for days, so Time17 is either 18:15 or
    // 0.
    EXPECT_EQ(value(saved, QStringLiteral("Time13")), QStringLiteral("6"));
    EXPECT_EQ(value(saved, QStringLiteral("Time17")),
              basis == FareBasisDays ? QStringLiteral("0") : QStringLiteral("18:15"));
    // Price list 16, fare group 5 has controls 159 and 160. The regular time is the second of the
    // pair, so its value is 160 + 90 = 250.
    EXPECT_EQ(value(saved, QStringLiteral("P16F5RT")), QString::number(160 + 90));
    EXPECT_EQ(value(saved, QStringLiteral("P7F3SP")), QStringLiteral("65.65"));

    // Through config.ini into pages of their own.
    const QString config = m_folder.file(QStringLiteral("config.ini"));
    QString error;
    ASSERT_TRUE(SaveSettingsValues(saved, config, QString(), &error)) << str(error);
    // A new set of pages still shows defaults. Because the filled values differ from them, a key
    // that fails to load shows up as a difference in the second save.
    auto other = makePages(0);
    auto *pages = other->findChild<TTicketPages *>();
    pages->loadSettings(LoadSettingsValues(0, config, QString()));
    SettingsValues again = defaults(0);
    pages->saveSettings(again);

    for (int i : SettingsSchemaFor(0)) {
        const SettingsSchemaEntry &e = SettingsSchema()[i];
        if (e.section != SettingsTicketSection || e.key == QLatin1String("IsTicketMode"))
            continue;
        // hasKey() proves that the pages wrote the key themselves, since a key they skipped would
        // still read as its default.
        EXPECT_TRUE(again.hasKey(i)) << str(e.key);
        EXPECT_EQ(str(again.value(i)), str(saved.value(i))) << str(e.key);
    }
}

INSTANTIATE_TEST_SUITE_P(TicketPages, TicketPagesRoundTrip, testing::Values(FareBasisHours, FareBasisDays));

TEST_F(TicketPagesTest, LoadFindsTicketNamesAmongTheItems)
{
    QComboBox *name = w<QComboBox>(QStringLiteral("ComboBox1"));
    EXPECT_EQ(name->currentText(), TicketNoNameItem);
    struct Case {
        const char *stored;
        int item;
    };
    // An empty stored name selects the item for no name, at index 10, while an unknown name
    // selects nothing. The same pages are loaded each time, so -1 also shows that the earlier
    // choice was dropped.
    const Case cases[] = {{"REDUCED", 1}, {"NOT A TICKET NAME", -1}, {"", 10}};
    for (const Case &c : cases) {
        SettingsValues v = defaults(0);
        v.set(K::Config, SettingsTicketSection, QStringLiteral("Ticketname1"), QLatin1String(c.stored));
        m_pages->loadSettings(v);
        EXPECT_EQ(name->currentIndex(), c.item) << c.stored;
    }
}

TEST_F(TicketPagesTest, ClearedFlag53SavesPriceListOneForAllAndNoBoundaryTimes)
{
    spin(1)->setValue(11);
    spin(2)->setValue(22);
    // The decimal comma is accepted in the field and saved as a point, so "1,50" becomes "1.50".
    ed(1)->setText(QStringLiteral("1,50"));
    ed(2)->setText(QStringLiteral("3.00"));
    spin(41)->setValue(99); // price list 5, fare group 1: not shown, not saved
    SettingsValues v = defaults(0);
    m_pages->saveSettings(v);
    // The four values of price list 1 are repeated for every list. Price list 5 therefore gets 11
    // as its start time and not the 99 typed into its hidden control.
    for (int p = 1; p <= PriceListCount; ++p) {
        EXPECT_EQ(value(v, FareKey(p, 1, "ST")), QStringLiteral("11")) << p;
        EXPECT_EQ(value(v, FareKey(p, 1, "RT")), QStringLiteral("22")) << p;
        EXPECT_EQ(value(v, FareKey(p, 1, "SP")), QStringLiteral("1.50")) << p;
        EXPECT_EQ(value(v, FareKey(p, 1, "RP")), QStringLiteral("3.00")) << p;
    }
    for (int n = 14; n <= 17; ++n)
        EXPECT_FALSE(v.hasKey(K::Config, SettingsTicketSection, QStringLiteral("Time%1").arg(n))) << n;
    // Only the second row's keys are left out; the first row's keys are still saved with Flag53
    // cleared.
    EXPECT_TRUE(v.hasKey(K::Config, SettingsTicketSection, QStringLiteral("Time10")));
}

TEST_F(TicketPagesTest, BoundaryTimesLoadOnlyWithFlag53)
{
    struct Case {
        bool flag53;
        const char *stored;
        QTime shown;
    };
    const Case cases[] = {
        {true, "07:45", QTime(7, 45)},
        {true, "not a time", QTime(0, 0)},
        {true, "3", QTime(0, 0)},
        {false, "07:45", QTime(5, 5)}, // left as it was
    };
    for (const Case &c : cases) {
        // A starting time that is neither the stored one nor 00:00 tells an edit that was reset
        // apart from one that was not touched. The stored "3" is a weekday number as the days
        // basis saves it, and it does not read as a time.
        time(1)->setTime(QTime(5, 5));
        SettingsValues v = defaults(0);
        v.set(K::Config, SettingsTicketSection, QStringLiteral("Flag53"),
              c.flag53 ? QStringLiteral("1") : QStringLiteral("0"));
        v.set(K::Config, SettingsTicketSection, QStringLiteral("Time14"), QLatin1String(c.stored));
        m_pages->loadSettings(v);
        EXPECT_EQ(time(1)->time(), c.shown) << c.stored << " Flag53 " << c.flag53;
    }
}

TEST_F(TicketPagesTest, LoadedStateObeysTheClickRules)
{
    SettingsValues v = defaults(0);
    auto set = [&](const char *key, const char *text) {
        v.set(K::Config, SettingsTicketSection, QLatin1String(key), QLatin1String(text));
    };
    set("Flag41", "1");
    set("Flag42", "1");
    set("Flag51", "0");
    set("Flag52", "1");
    set("Identifier 1 or 2 search", "1");
    set("Hours or Days calculating fares", "1");
    set("Flag53", "1");
    set("Time10", "11");
    set("Time15", "4");
    // A stale ticket-mode flag must not change the mode.
    set("Flag40", "0");
    m_pages->loadSettings(v);

    // The stored values contradict each other on purpose. Flag41 is ticked, but Flag42 rules it
    // out and with it Flag44; the search names identifier 1, whose Flag51 is cleared, so it falls
    // back to item 0. The group stays enabled because identifier 2 is in use.
    EXPECT_FALSE(flag(41)->isEnabled());
    EXPECT_FALSE(flag(44)->isEnabled());
    EXPECT_EQ(radio(1)->itemIndex(), 0);
    EXPECT_TRUE(radio(1)->isEnabled());
    EXPECT_FALSE(w<QComboBox>(QStringLiteral("ComboBox3"))->isEnabled());
    // Month 11 exists only because the list followed the loaded basis.
    EXPECT_EQ(cbb(2)->currentIndex(), 11);
    // Time15 is the second key of the weekday row and therefore lands in cbb7.
    EXPECT_EQ(cbb(7)->currentIndex(), 4);
    EXPECT_TRUE(shown(cbb(7)));
    EXPECT_TRUE(m_pages->ticketMode());
}

TEST_F(TicketPagesTest, AdditionalLinesFollowMachineTypeAndWidth)
{
    for (int type : {0, 1, 2, 3, 6}) {
        m_pages->FormShow(type);
        for (int n = 5; n <= 12; ++n)
            EXPECT_EQ(shown(w<QLineEdit>(QStringLiteral("lbledt%1").arg(n))), AdditionalInfoLineVisible(n - 4, type))
                << "type " << type << " lbledt" << n;
    }
    // The width limits the length of the lines, so a text of 30 characters is cut to 20.
    m_pages->setHeaderLineWidth(20);
    QLineEdit *line = w<QLineEdit>(QStringLiteral("lbledt5"));
    line->setText(QString(30, QLatin1Char('x')));
    EXPECT_EQ(line->text().size(), 20);
}

TEST_F(TicketPagesTest, WheelStepsThePageAndNeverChangesAFare)
{
    click(flag(53));
    // The dialog is made small so that the price list page no longer fits and has to scroll.
    m_dialog->resize(600, 300);
    QScrollArea *area = w<QScrollArea>(QStringLiteral("PriceListScroll"));
    // The scroll range is worked out when the layout events are handled, so they have to run
    // before the maximum is read.
    QCoreApplication::processEvents();
    QScrollBar *bar = area->verticalScrollBar();
    // Two full steps have to fit, or the bar would stop at its end and the exact positions below
    // would not hold.
    ASSERT_GT(bar->maximum(), 2 * PageWheelStep);

    SendWheel(area->viewport(), -120);
    EXPECT_EQ(bar->value(), PageWheelStep);
    spin(1)->setValue(30);
    // The wheel over a spin box moves the page instead: the fare time stays at 30 and the bar goes
    // one step further.
    SendWheel(spin(1), -120);
    EXPECT_EQ(spin(1)->value(), 30);
    EXPECT_EQ(bar->value(), 2 * PageWheelStep);
    SendWheel(area->viewport(), 120);
    EXPECT_EQ(bar->value(), PageWheelStep);
    bar->setValue(bar->maximum());
    // At the bottom another step down goes back to the top instead of stopping there.
    SendWheel(area->viewport(), -120);
    EXPECT_EQ(bar->value(), 0);
}

} // namespace
