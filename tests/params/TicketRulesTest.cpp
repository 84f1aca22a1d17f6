/*
 * Checks the rule functions behind the ticket parameters: which controls are enabled, what a
 * choice falls back to, which boundary items and times are allowed, and how price list cells are
 * named. The functions take plain values and return plain results, so no widget is created here.
 * Most tests walk a local table of inputs and expected results, while the range and time
 * boundaries run as parameterized suites. The time rules are the ones with state: a FareTimes
 * object carries its window from one left edit to the next, so the order of the steps decides the
 * outcome.
 */
#include "params/TicketRules.h"

#include <gtest/gtest.h>

#include <QSet>
#include <set>

namespace {

// ---- Ticket flags and identifiers ---------------------------------------------

TEST(TicketRules, TicketFlagEnables)
{
    // The table holds all four flag combinations. Its results say that flag43 follows Flag42,
    // flag41 is the reverse of it, and flag44 needs Flag41 ticked and Flag42 clear.
    struct Case {
        bool flag41, flag42;
        bool en41, en43, en44;
    };
    const Case cases[] = {
        {false, false, true, false, false},
        {true, false, true, false, true},
        // A time ticket: Flag41 and with it Flag44 are off whatever Flag41 holds.
        {true, true, false, true, false},
        {false, true, false, true, false},
    };
    for (const Case &c : cases) {
        // The checks below are shared by all rows, so the trace tells which flag combination
        // failed.
        SCOPED_TRACE(testing::Message() << "Flag41 " << c.flag41 << " Flag42 " << c.flag42);
        const TicketFlagEnables e = TicketFlagEnableRule(c.flag41, c.flag42);
        EXPECT_EQ(e.flag41, c.en41);
        EXPECT_EQ(e.flag43, c.en43);
        EXPECT_EQ(e.flag44, c.en44);
    }
}

TEST(TicketRules, IdentifierSearch)
{
    struct Case {
        const char *what;
        int item;
        // clickedTicked is the new state of the box just clicked; flag51 and flag52 are the states
        // of both boxes.
        bool clickedTicked, flag51, flag52;
        // The three results can differ for one input. After a box click the item stays only if
        // that box is now ticked, otherwise it drops to 0. The other two look at the item's own
        // box: item 1 needs Flag51 and item 2 needs Flag52. So clearing Flag51 while item 2 is
        // chosen gives 0 after the click, but 2 from the other two functions.
        int afterBoxClick, afterChoice, consistent;
    };
    const Case cases[] = {
        {"Flag51 cleared while item 1", 1, false, false, false, 0, 0, 0},
        {"Flag51 cleared, Flag52 still ticked, item 2", 2, false, false, true, 0, 2, 2},
        {"Flag52 ticked, item 2", 2, true, false, true, 2, 2, 2},
        {"both ticked, item 1", 1, true, true, true, 1, 1, 1},
        {"item 1 without Flag51", 1, true, false, true, 1, 0, 0},
        {"item 2 without Flag52", 2, true, true, false, 2, 0, 0},
        {"nothing ticked, item 0", 0, false, false, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IdentifierSearchAfterBoxClick(c.item, c.clickedTicked, c.flag51, c.flag52), c.afterBoxClick);
        EXPECT_EQ(IdentifierSearchAfterChoice(c.item, c.flag51, c.flag52), c.afterChoice);
        EXPECT_EQ(ConsistentIdentifierSearch(c.item, c.flag51, c.flag52), c.consistent);
    }
    // Each combo box follows its own flag, while rangeType1 needs just one of the two. With false
    // and true it is on, and with both false it goes off.
    const IdentifierEnables e = IdentifierEnableRule(false, true);
    EXPECT_FALSE(e.comboBox3);
    EXPECT_TRUE(e.comboBox4);
    EXPECT_TRUE(e.rangeType1);
    EXPECT_FALSE(IdentifierEnableRule(false, false).rangeType1);
}

TEST(TicketRules, TicketNameItemFindsTheStoredText)
{
    const QStringList items{QStringLiteral("NORMAL"), QStringLiteral("REDUCED"), QString(), TicketNoNameItem};
    // The result is the position in the list, found without regard to upper or lower case, and -1
    // when the name is not there.
    EXPECT_EQ(TicketNameItem(items, QStringLiteral("REDUCED")), 1);
    EXPECT_EQ(TicketNameItem(items, QStringLiteral("reduced")), 1);
    // An empty name is the "no name" item, not the empty item before it.
    EXPECT_EQ(TicketNameItem(items, QString()), 3);
    EXPECT_EQ(TicketNameItem(items, QStringLiteral("MONTHLY")), -1);
}

TEST(TicketRules, AdditionalInfoLinesByMachineType)
{
    for (int type = 0; type < 8; ++type)
        for (int line = 1; line <= 8; ++line) {
            const bool expected = line <= 4 || (type != 1 && type != 2);
            EXPECT_EQ(AdditionalInfoLineVisible(line, type), expected) << "type " << type << " line " << line;
        }
    // A line number past the eighth is not visible, even on a type that shows all eight.
    EXPECT_FALSE(AdditionalInfoLineVisible(9, 0));
}

// ---- Range boundaries -------------------------------------------------------

struct BoundaryCase {
    const char *what;
    // count is the length of the item list, first the item of the row's first boundary, previous
    // the item of the boundary just before, and span the most items that may follow it. Items
    // count from 0, and -1 means nothing is chosen.
    int count, first, previous, span;
    std::vector<int> allowed;
};

class BoundaryItems : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryItems, FollowInCyclicOrderWithoutReachingTheFirst)
{
    const BoundaryCase &c = GetParam();
    // The order of the result matters too: counting starts after previous and goes around the end
    // of the list. With 7 items, previous 5 and first 1 it takes 6 and 0, then stops because 1 is
    // the first boundary, although the span of 4 is not used up.
    EXPECT_EQ(AllowedBoundaryItems(c.count, c.first, c.previous, c.span), c.allowed);
    // Exactly the allowed items survive a choice; everything else clears.
    const std::set<int> allowed(c.allowed.begin(), c.allowed.end());
    // The loop runs one item below and one above the list, so that -1 and count are also shown to
    // give -1.
    for (int item = -1; item <= c.count; ++item)
        EXPECT_EQ(CheckedBoundaryItem(c.count, c.first, c.previous, c.span, item), allowed.count(item) ? item : -1)
            << "item " << item;
}

// The cases are named by their index because GoogleTest allows only letters, digits and
// underscores in a test name.
INSTANTIATE_TEST_SUITE_P(
    TicketRules, BoundaryItems,
    testing::Values(
        // cbb3 after cbb2 on weekdays: the next four.
        BoundaryCase{"hour basis, cbb2 on 1", 7, 1, 1, FirstBoundarySpan(7), {2, 3, 4, 5}},
        // cbb3 after cbb2 on months: the next nine, counted around.
        BoundaryCase{"day basis, cbb2 on 10", 12, 10, 10, FirstBoundarySpan(12), {11, 0, 1, 2, 3, 4, 5, 6, 7}},
        // cbb4 after cbb3 stops before cbb2's item.
        BoundaryCase{"cbb4 after 5, first 1", 7, 1, 5, FirstBoundarySpan(7), {6, 0}},
        BoundaryCase{"cbb5 after 0, first 1", 7, 1, 0, FirstBoundarySpan(7), {}},
        BoundaryCase{"cbb4 months after 2, first 0", 12, 0, 2, FirstBoundarySpan(12), {3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // The weekday row: four after the previous one.
        BoundaryCase{"cbb7 after cbb6 on 3", 7, 3, 3, WeekdayBoundarySpan, {4, 5, 6, 0}},
        BoundaryCase{"cbb8 after 6, first 3", 7, 3, 6, WeekdayBoundarySpan, {0, 1, 2}},
        // Without the boundary before it a later one cannot be placed.
        BoundaryCase{"previous unset", 7, 1, -1, FirstBoundarySpan(7), {}},
        BoundaryCase{"first unset", 7, -1, 2, WeekdayBoundarySpan, {}}, BoundaryCase{"empty list", 0, 0, 0, 4, {}}),
    [](const testing::TestParamInfo<BoundaryCase> &info) { return std::to_string(info.index); });

// ---- Time boundaries ----------------------------------------------------------

int M(const char *hhmm)
{
    // The time tables below are written as text and compared in minutes since midnight, so "08:00"
    // becomes 480. TimeTexts checks this conversion against plain numbers.
    return TimeTextMinutes(QLatin1String(hhmm));
}

struct TimeStep {
    // The number is also the index into FareTimes::t.
    int edit;         // 0 = T1 .. 3 = T4
    const char *time; // what the operator typed before leaving
};

struct TimeCase {
    const char *what;
    // The steps run in order on one FareTimes object. An edit may come twice, as when the operator
    // goes back to T1.
    std::vector<TimeStep> steps;
    // These are the texts after the last step. A cleared time is 0 minutes and so reads "00:00",
    // the same as midnight.
    std::array<const char *, 4> expected;
    // An empty initializer stands for no window, as before T2 was left or after T1 was left again.
    FareTimeWindow window;
};

class FareTimeRules : public testing::TestWithParam<TimeCase> {};

TEST_P(FareTimeRules, LeavingEachEdit)
{
    const TimeCase &c = GetParam();
    FareTimes times;
    for (const TimeStep &s : c.steps) {
        // The typed value has to be stored before the edit is left, because LeaveFareTime judges
        // the value it finds in t and may clear it.
        times.t[s.edit] = M(s.time);
        LeaveFareTime(times, s.edit);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MinutesTimeText(times.t[i]).toStdString(), c.expected[i]) << "T" << i + 1;
    // The window is checked as well as the times, since the next edit to be left is judged by it.
    EXPECT_EQ(times.window.kind, c.window.kind);
    EXPECT_EQ(times.window.from, c.window.from);
    EXPECT_EQ(times.window.to, c.window.to);
}

using W = FareTimeWindow::Kind;

// A forward window is the stretch that later times must avoid, a wrapped one the stretch they must
// lie in. With T1 08:00 and T2 12:00 the window is 480 to 720: T3 at 10:00 falls inside and is
// cleared, while T3 at 18:00 stays and widens it to 480 to 1080, so T4 at 09:00 is cleared. With
// T1 18:00 and T2 06:00 it is 360 to 1080: T3 at 10:00 stays and narrows it to 600 to 1080, so T4
// at 08:00 is cleared.
INSTANTIATE_TEST_SUITE_P(TicketRules, FareTimeRules,
                         testing::Values(TimeCase{"forward window, T3 inside is cleared",
                                                  {{0, "08:00"}, {1, "12:00"}, {2, "10:00"}},
                                                  {"08:00", "12:00", "00:00", "00:00"},
                                                  {W::Forward, M("08:00"), M("12:00")}},
                                         TimeCase{"forward window, T3 after stays and T4 inside is cleared",
                                                  {{0, "08:00"}, {1, "12:00"}, {2, "18:00"}, {3, "09:00"}},
                                                  {"08:00", "12:00", "18:00", "00:00"},
                                                  {W::Forward, M("08:00"), M("18:00")}},
                                         TimeCase{"forward window, T4 after T3 stays",
                                                  {{0, "08:00"}, {1, "12:00"}, {2, "18:00"}, {3, "20:00"}},
                                                  {"08:00", "12:00", "18:00", "20:00"},
                                                  {W::Forward, M("08:00"), M("18:00")}},
                                         TimeCase{"T2 before T1 wraps; T3 inside narrows the window",
                                                  {{0, "18:00"}, {1, "06:00"}, {2, "10:00"}, {3, "12:00"}},
                                                  {"18:00", "06:00", "10:00", "12:00"},
                                                  {W::Wrapped, M("10:00"), M("18:00")}},
                                         TimeCase{"wrapped window, T3 outside is cleared",
                                                  {{0, "18:00"}, {1, "06:00"}, {2, "20:00"}},
                                                  {"18:00", "06:00", "00:00", "00:00"},
                                                  {W::Wrapped, M("06:00"), M("18:00")}},
                                         TimeCase{"wrapped window, T4 outside is cleared",
                                                  {{0, "18:00"}, {1, "06:00"}, {2, "10:00"}, {3, "08:00"}},
                                                  {"18:00", "06:00", "10:00", "00:00"},
                                                  {W::Wrapped, M("10:00"), M("18:00")}},
                                         TimeCase{"T2 equal to T1 goes to 00:00",
                                                  {{0, "09:00"}, {1, "09:00"}},
                                                  {"09:00", "00:00", "00:00", "00:00"},
                                                  {W::Wrapped, 0, M("09:00")}},
                                         TimeCase{"T1 at midnight counts as the end of the day",
                                                  {{0, "00:00"}, {1, "08:00"}, {2, "23:00"}},
                                                  {"00:00", "08:00", "23:00", "00:00"},
                                                  {W::Wrapped, M("23:00"), MinutesPerDay}},
                                         TimeCase{"T1 at midnight, T3 before T2 is cleared",
                                                  {{0, "00:00"}, {1, "08:00"}, {2, "07:00"}},
                                                  {"00:00", "08:00", "00:00", "00:00"},
                                                  {W::Wrapped, M("08:00"), MinutesPerDay}},
                                         TimeCase{
                                             "leaving T1 clears the rest and forgets the window",
                                             {{0, "08:00"}, {1, "12:00"}, {2, "18:00"}, {3, "20:00"}, {0, "07:00"}},
                                             {"07:00", "00:00", "00:00", "00:00"},
                                             {}},
                                         TimeCase{"without a window T3 and T4 are left alone",
                                                  {{0, "08:00"}, {2, "10:00"}, {3, "09:00"}},
                                                  {"08:00", "00:00", "10:00", "09:00"},
                                                  {}}),
                         [](const testing::TestParamInfo<TimeCase> &info) { return std::to_string(info.index); });

TEST(TicketRules, TimeTexts)
{
    struct Case {
        const char *stored;
        int minutes;
        const char *loaded;
    };
    // Spaces around the text and a one-digit hour are accepted: "8:30" gives 8 * 60 + 30 = 510.
    // "24:00" is already out of range, the last minute being 1439. Text that gives -1 is loaded as
    // "00:00", and valid text is loaded with two-digit hours.
    const Case cases[] = {
        {"08:30", 510, "08:30"}, {"8:30", 510, "08:30"}, {" 23:59 ", 1439, "23:59"}, {"24:00", -1, "00:00"},
        {"3", -1, "00:00"},      {"", -1, "00:00"},      {"ab:cd", -1, "00:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimeTextMinutes(QLatin1String(c.stored)), c.minutes) << c.stored;
        EXPECT_EQ(LoadedTimeText(QLatin1String(c.stored)).toStdString(), c.loaded) << c.stored;
    }
}

// ---- Price lists --------------------------------------------------------------

TEST(TicketRules, FareControlsCoverEveryNumberOnce)
{
    std::set<QString> names;
    for (int p = 1; p <= PriceListCount; ++p)
        for (int f = 1; f <= FareGroupCount; ++f) {
            const FareCellNames n = FareCellControlNames(p, f);
            // insert reports false for a name already in the set, so a number used by two cells
            // fails here.
            EXPECT_TRUE(names.insert(n.startTime).second) << n.startTime.toStdString();
            EXPECT_TRUE(names.insert(n.regularTime).second) << n.regularTime.toStdString();
            // The price control carries the same number as its time control. The prefix "SpinEdit"
            // has eight characters and the price prefix two, so the rest of both names is that
            // number.
            EXPECT_EQ(n.startPrice.mid(2), n.startTime.mid(8));
            EXPECT_EQ(n.regularPrice.mid(2), n.regularTime.mid(8));
        }
    // Uniqueness alone would allow gaps; this shows that each number from 1 to FareControlCount
    // was given out.
    for (int m = 1; m <= FareControlCount; ++m)
        EXPECT_EQ(names.count(QStringLiteral("SpinEdit%1").arg(m)), 1u) << m;

    struct Case {
        int p, f;
        const char *start, *regular;
    };
    // Numbers run through the fare groups first, two per group. List 7, group 3 has 6 * 5 + 2 = 32
    // cells before it, which gives 2 * 32 + 1 = 65 for the start time and 66 for the regular time.
    const Case cases[] = {{1, 1, "SpinEdit1", "SpinEdit2"},
                          {1, 5, "SpinEdit9", "SpinEdit10"},
                          {2, 1, "SpinEdit11", "SpinEdit12"},
                          {7, 3, "SpinEdit65", "SpinEdit66"},
                          {16, 5, "SpinEdit159", "SpinEdit160"}};
    for (const Case &c : cases) {
        const FareCellNames n = FareCellControlNames(c.p, c.f);
        EXPECT_EQ(n.startTime.toStdString(), c.start);
        EXPECT_EQ(n.regularTime.toStdString(), c.regular);
    }
    EXPECT_EQ(FareKey(16, 5, "RP"), QStringLiteral("P16F5RP"));
}

TEST(TicketRules, FareHintsPerBasis)
{
    struct Case {
        int p;
        const char *hours, *days;
    };
    // The first boundary pair changes fastest and the second moves on after four lists. For list
    // 7, 6 % 4 = 2 gives the pair 3-4 and 6 / 4 = 1 gives 2-3, so the hint is "D3-4T2-3". The
    // fourth pair closes the circle as 4-1.
    const Case cases[] = {{1, "D1-2T1-2", "M1-2D1-2"}, {2, "D2-3T1-2", "M2-3D1-2"}, {4, "D4-1T1-2", "M4-1D1-2"},
                          {5, "D1-2T2-3", "M1-2D2-3"}, {7, "D3-4T2-3", "M3-4D2-3"}, {16, "D4-1T4-1", "M4-1D4-1"}};
    const QStringList hours = FareHints(FirstBoundaryPrefix(FareBasisHours), SecondBoundaryPrefix(FareBasisHours));
    const QStringList days = FareHints(FirstBoundaryPrefix(FareBasisDays), SecondBoundaryPrefix(FareBasisDays));
    // A wrong size ends the test here, before at() is called with an index the list may not have.
    ASSERT_EQ(hours.size(), PriceListCount);
    EXPECT_EQ(QSet<QString>(hours.begin(), hours.end()).size(), PriceListCount);
    for (const Case &c : cases) {
        EXPECT_EQ(hours.at(c.p - 1).toStdString(), c.hours);
        EXPECT_EQ(days.at(c.p - 1).toStdString(), c.days);
    }
}

TEST(TicketRules, PriceListLayout)
{
    struct Case {
        bool flag53;
        int basis;
        int lists;
        bool first, time, weekday;
    };
    // With Flag53 off the basis has no effect: one list and no boundaries. With it on, the basis
    // picks the second row of boundaries, times for hours and weekdays for days, never both.
    const Case cases[] = {{false, FareBasisHours, 1, false, false, false},
                          {false, FareBasisDays, 1, false, false, false},
                          {true, FareBasisHours, 16, true, true, false},
                          {true, FareBasisDays, 16, true, false, true}};
    for (const Case &c : cases) {
        const PriceListLayout l = PriceListLayoutFor(c.flag53, c.basis);
        EXPECT_EQ(l.priceLists, c.lists);
        EXPECT_EQ(l.firstBoundaries, c.first);
        EXPECT_EQ(l.timeBoundaries, c.time);
        EXPECT_EQ(l.weekdayBoundaries, c.weekday);
    }
}

TEST(TicketRules, FarePriceTextAndWheel)
{
    // The price is trimmed and its comma becomes a point; an empty text stays empty rather than
    // turning into a zero price.
    EXPECT_EQ(FarePriceText(QStringLiteral(" 12,50 ")), QStringLiteral("12.50"));
    EXPECT_EQ(FarePriceText(QString()), QString());

    // Down in steps, back to the top after the bottom; up never below 0.
    EXPECT_EQ(PageWheelPosition(0, 60, true), 25);
    // A step is 25 and stops at the end: 50 + 25 would be 75, so the page lands on 60. Only a
    // further step down from 60 itself goes back to 0.
    EXPECT_EQ(PageWheelPosition(50, 60, true), 60);
    EXPECT_EQ(PageWheelPosition(60, 60, true), 0);
    // Upwards, 10 - 25 is held at 0 and does not wrap to the bottom.
    EXPECT_EQ(PageWheelPosition(10, 60, false), 0);
    EXPECT_EQ(PageWheelPosition(60, 60, false), 35);
    // A page that has nothing to scroll stays at 0.
    EXPECT_EQ(PageWheelPosition(0, 0, true), 0);
}

} // namespace
