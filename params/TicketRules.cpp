/*
 * Turns tick states, combo items, times and price-list numbers into the state that the ticketing
 * and price-list pages show or store. All functions work on plain values and keep nothing between
 * calls; the time boundaries alone carry state, in the FareTimes object the caller passes to
 * LeaveFareTime. That state builds up in order: T1 resets it, T2 opens the window, T3 moves it and
 * T4 is only checked against it. Bad input mostly gives a neutral result such as 0, -1 or an empty
 * list.
 */
#include "params/TicketRules.h"

#include "core/SharedConstants.h"

#include <QTime>
#include <algorithm>

const QString TicketNoNameItem = QStringLiteral("bez nazwy");
// Every part is optional, so an empty text or a lone separator also matches while the operator is
// still typing.
const char *const FarePricePattern = "^\\d{0,7}([.,]\\d{0,2})?$";

TicketFlagEnables TicketFlagEnableRule(bool flag41Ticked, bool flag42Ticked)
{
    TicketFlagEnables e;
    e.flag41 = !flag42Ticked;
    e.flag43 = flag42Ticked;
    // Follows the enable state of flag41 as well as its tick: with both boxes ticked, flag44 stays
    // disabled.
    e.flag44 = e.flag41 && flag41Ticked;
    return e;
}

IdentifierEnables IdentifierEnableRule(bool flag51Ticked, bool flag52Ticked)
{
    return {flag51Ticked, flag52Ticked, flag51Ticked || flag52Ticked};
}

int IdentifierSearchAfterBoxClick(int item, bool clickedTicked, bool flag51Ticked, bool flag52Ticked)
{
    // Clearing either box resets the search, even when it was on the other identifier.
    if (!IdentifierEnableRule(flag51Ticked, flag52Ticked).rangeType1 || !clickedTicked)
        return 0;
    return item;
}

int IdentifierSearchAfterChoice(int item, bool flag51Ticked, bool flag52Ticked)
{
    if ((item == 1 && !flag51Ticked) || (item == 2 && !flag52Ticked))
        return 0;
    return item;
}

int ConsistentIdentifierSearch(int item, bool flag51Ticked, bool flag52Ticked)
{
    // With both boxes clear every item becomes 0, including values other than 1 and 2, which the
    // choice rule would let through.
    if (!IdentifierEnableRule(flag51Ticked, flag52Ticked).rangeType1)
        return 0;
    return IdentifierSearchAfterChoice(item, flag51Ticked, flag52Ticked);
}

int TicketNameItem(const QStringList &items, const QString &stored)
{
    const QString name = stored.isEmpty() ? TicketNoNameItem : stored;
    // Combo items are found regardless of case, as the register's own
    // texts may come back in another case.
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool AdditionalInfoLineVisible(int line, int machineType)
{
    if (line < 1 || line > 8)
        return false;
    return line <= 4 || machineType == 0 || machineType >= 3;
}

int FirstBoundarySpan(int itemCount)
{
    return std::max(0, itemCount - 3);
}

std::vector<int> AllowedBoundaryItems(int itemCount, int firstItem, int previousItem, int span)
{
    std::vector<int> out;
    if (itemCount <= 0 || firstItem < 0 || firstItem >= itemCount || previousItem < 0 || previousItem >= itemCount)
        return out;
    // With 7 items, first 5, previous 2 and span 4 this gives 3 and 4, then stops at 5. The k <
    // itemCount limit keeps the walk from coming round to previousItem itself.
    for (int k = 1; k <= span && k < itemCount; ++k) {
        const int item = (previousItem + k) % itemCount;
        if (item == firstItem)
            break;
        out.push_back(item);
    }
    return out;
}

int CheckedBoundaryItem(int itemCount, int firstItem, int previousItem, int span, int chosen)
{
    const std::vector<int> allowed = AllowedBoundaryItems(itemCount, firstItem, previousItem, span);
    return std::find(allowed.begin(), allowed.end(), chosen) != allowed.end() ? chosen : -1;
}

int TimeTextMinutes(const QString &text)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("h:mm"));
    return time.isValid() ? time.hour() * 60 + time.minute() : -1;
}

QString MinutesTimeText(int minutes)
{
    // A window end of 1440 would come out as "23:59", not "24:00".
    minutes = std::clamp(minutes, 0, MinutesPerDay - 1);
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString LoadedTimeText(const QString &stored)
{
    // Unreadable text gives -1, which is raised to 0.
    return MinutesTimeText(std::max(0, TimeTextMinutes(stored)));
}

namespace {

bool StrictlyBetween(int value, int from, int to)
{
    // Both ends are excluded, so a boundary equal to a window end counts as outside.
    return from < value && value < to;
}

} // namespace

void LeaveFareTime(FareTimes &times, int index)
{
    using Kind = FareTimeWindow::Kind;
    auto &t = times.t;
    FareTimeWindow &w = times.window;
    switch (index) {
    case 0:
        // A new T1 makes the later boundaries meaningless, so T2 has to be left again before T3
        // and T4 are checked.
        t[1] = t[2] = t[3] = 0;
        w = {};
        return;
    case 1: {
        // Midnight as T1 is the end of the day, so the first range wraps.
        const int t1 = t[0] == 0 ? MinutesPerDay : t[0];
        if (t[1] > t1) {
            w = {Kind::Forward, t[0], t[1]};
        } else if (t[1] < t1) {
            // T1 08:00 and T2 06:00 give the window 360 to 480: the first range runs over
            // midnight, and only these minutes remain for T3 and T4.
            w = {Kind::Wrapped, t[1], t1};
        } else {
            // T2 equal to T1 would leave an empty range, so T2 becomes midnight.
            t[1] = 0;
            w = {Kind::Wrapped, 0, t1};
        }
        return;
    }
    case 2:
        if (w.kind == Kind::Forward) {
            // With T1 08:00 and T2 16:00, T3 at 10:00 is reset to 0 and the window stays; T3 at
            // 20:00 makes it 480 to 1200 for T4.
            if (StrictlyBetween(t[2], w.from, w.to))
                t[2] = 0;
            else
                w = {Kind::Forward, t[0], t[2]};
        } else if (w.kind == Kind::Wrapped) {
            // An accepted T3 becomes the window's start, so T4 must fall between T3 and T1.
            if (StrictlyBetween(t[2], w.from, w.to))
                w = {Kind::Wrapped, t[2], w.to};
            else
                t[2] = 0;
        }
        return;
    case 3:
        if (w.kind == Kind::Forward && StrictlyBetween(t[3], w.from, w.to))
            t[3] = 0;
        else if (w.kind == Kind::Wrapped && !StrictlyBetween(t[3], w.from, w.to))
            t[3] = 0;
        return;
    default:
        return;
    }
}

int FareControlNumber(int priceList, int fareGroup)
{
    // Each price list takes ten numbers: list 1 group 1 gives 2, list 16 group 5 gives 160. The
    // arguments are not checked, and a group of 6 would collide with group 1 of the next list.
    return 10 * priceList + 2 * fareGroup - 10;
}

FareCellNames FareCellControlNames(int priceList, int fareGroup)
{
    const int m = FareControlNumber(priceList, fareGroup);
    return {QStringLiteral("SpinEdit%1").arg(m - 1), QStringLiteral("ed%1").arg(m - 1),
            QStringLiteral("SpinEdit%1").arg(m), QStringLiteral("ed%1").arg(m)};
}

QString FareKey(int priceList, int fareGroup, const char *suffix)
{
    return QStringLiteral("P%1F%2").arg(priceList).arg(fareGroup) + QLatin1String(suffix);
}

QString FareHint(int priceList, const QString &firstPrefix, const QString &secondPrefix)
{
    if (priceList < 1 || priceList > PriceListCount)
        return {};
    // Columns run fastest: price list 7 is column 2, row 1, counted from 0.
    const int column = (priceList - 1) % 4;
    const int row = (priceList - 1) / 4;
    return firstPrefix + QLatin1String(FarePeriodNames[column]) + secondPrefix + QLatin1String(FarePeriodNames[row]);
}

QStringList FareHints(const QString &firstPrefix, const QString &secondPrefix)
{
    QStringList out;
    for (int p = 1; p <= PriceListCount; ++p)
        out << FareHint(p, firstPrefix, secondPrefix);
    return out;
}

QString FirstBoundaryPrefix(int fareBasis)
{
    return fareBasis == FareBasisDays ? QStringLiteral("M") : QStringLiteral("D");
}

QString SecondBoundaryPrefix(int fareBasis)
{
    return fareBasis == FareBasisDays ? QStringLiteral("D") : QStringLiteral("T");
}

PriceListLayout PriceListLayoutFor(bool flag53Ticked, int fareBasis)
{
    PriceListLayout l;
    if (!flag53Ticked)
        return l;
    l.priceLists = PriceListCount;
    l.firstBoundaries = true;
    l.timeBoundaries = fareBasis != FareBasisDays;
    l.weekdayBoundaries = fareBasis == FareBasisDays;
    return l;
}

QString FarePriceText(const QString &edited)
{
    QString text = edited.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}

int PageWheelPosition(int value, int maximum, bool down)
{
    if (maximum <= 0)
        return 0;
    if (!down)
        return std::max(0, value - PageWheelStep);
    // Scrolling down from 100 with a maximum of 110 stops at 110 first, and only the next step
    // returns to 0. Scrolling up stops at 0 without wrapping.
    if (value >= maximum)
        return 0;
    return std::min(maximum, value + PageWheelStep);
}
