#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// The rules of the ticketing and price-list pages over plain values, so
// that they can be checked without a window.

// ---- Ticket flags and identifiers -----------------------------------------

struct TicketFlagEnables {
    bool flag41 = true;  // "Ticket printed"
    bool flag43 = false; // "Time barcode printing"
    bool flag44 = false; // "Number barcode printing"
};
// A time ticket is never a printed ticket; the number barcode needs a
// printed ticket, the time barcode a time ticket.
TicketFlagEnables TicketFlagEnableRule(bool flag41Ticked, bool flag42Ticked);

struct IdentifierEnables {
    bool comboBox3 = false;
    bool comboBox4 = false;
    bool rangeType1 = false;
};
IdentifierEnables IdentifierEnableRule(bool flag51Ticked, bool flag52Ticked);

// The identifier search (0 none, 1 identifier 1, 2 identifier 2) after a
// click on Flag51 or Flag52: back to 0 when the search is disabled or the
// clicked box was cleared.
int IdentifierSearchAfterBoxClick(int item, bool clickedTicked, bool flag51Ticked, bool flag52Ticked);
// After the operator chose `item`: a search on an identifier not in use is 0.
int IdentifierSearchAfterChoice(int item, bool flag51Ticked, bool flag52Ticked);
// Both of the above for a state that was loaded rather than clicked.
int ConsistentIdentifierSearch(int item, bool flag51Ticked, bool flag52Ticked);

// ---- Names ------------------------------------------------------------------

// The ticket-name item that stands for "no name".
extern const QString TicketNoNameItem; // "bez nazwy"

// The item of a ticket-name combo for a stored name; an empty name is
// TicketNoNameItem. -1 when the name is not among the items.
int TicketNameItem(const QStringList &items, const QString &stored);

// Additional information line `line` (1..8) is offered on the machine type.
bool AdditionalInfoLineVisible(int line, int machineType);

// ---- Range boundaries ---------------------------------------------------------

// How many items a later first-row boundary (cbb3..cbb5) may move on from
// the one before it: n - 3 for n items.
int FirstBoundarySpan(int itemCount);
// The same for the weekday row (cbb7..cbb9).
constexpr int WeekdayBoundarySpan = 4;

// The items a later boundary may take, in cyclic order: up to `span` items
// after `previousItem`, stopping before `firstItem` (the item of the row's
// first combo). None when the previous or the first combo has no item.
std::vector<int> AllowedBoundaryItems(int itemCount, int firstItem, int previousItem, int span);
// `chosen` when it is allowed, else -1 (no item).
int CheckedBoundaryItem(int itemCount, int firstItem, int previousItem, int span, int chosen);

// ---- Time boundaries T1..T4 ---------------------------------------------------

constexpr int MinutesPerDay = 24 * 60;

// Minutes of an "hh:mm" text (a one-digit hour is read too); -1 when the
// text is not a time of day.
int TimeTextMinutes(const QString &text);
// "hh:mm" of minutes 0..1439.
QString MinutesTimeText(int minutes);
// A stored time as the edit shows it: "hh:mm", or "00:00" when the stored
// text is not a time of day.
QString LoadedTimeText(const QString &stored);

// The window that the later time boundaries are checked against. Forward
// (from, to): T1 to T2 run forward in the day, and a later boundary must not
// fall strictly inside. Wrapped (from, to): the first range runs over
// midnight, and a later boundary must fall strictly inside. `to` may be
// 1440 ("24:00").
struct FareTimeWindow {
    enum class Kind { None, Forward, Wrapped };
    Kind kind = Kind::None;
    int from = 0;
    int to = 0;
    bool operator==(const FareTimeWindow &) const = default;
};

struct FareTimes {
    std::array<int, 4> t{}; // T1..T4 in minutes
    FareTimeWindow window;
};

// The operator left time edit `index` (0 = T1 .. 3 = T4): the boundaries
// and the window as the rules leave them. Without a window T3 and T4 are
// left as they are.
void LeaveFareTime(FareTimes &times, int index);

// ---- Price lists ----------------------------------------------------------------

constexpr int PriceListCount = 16;
constexpr int FareGroupCount = 5;
constexpr int FareControlCount = PriceListCount * FareGroupCount * 2; // SpinEdit1..160, ed1..160
// The settings block keeps each fare time in one byte.
constexpr int FareTimeMax = 255;

// M = 10p + 2f - 10 for price list p (1..16) and fare group f (1..5): the
// regular time and price are SpinEdit M and ed M, the start ones M - 1.
int FareControlNumber(int priceList, int fareGroup);

struct FareCellNames {
    QString startTime, startPrice, regularTime, regularPrice;
};
FareCellNames FareCellControlNames(int priceList, int fareGroup);

// The [Ticket mode] key of one fare cell: "P"p"F"f + "ST", "SP", "RT" or "RP".
QString FareKey(int priceList, int fareGroup, const char *suffix);

// Fare basis of RangeType2.
constexpr int FareBasisHours = 0;
constexpr int FareBasisDays = 1;

// The hint of price list p: the first prefix with its column range of the
// first boundaries, then the second prefix with its row range ("D1-2T1-2").
QString FareHint(int priceList, const QString &firstPrefix, const QString &secondPrefix);
QStringList FareHints(const QString &firstPrefix, const QString &secondPrefix);
// "D" and "T" on the hour basis, "M" and "D" on the day basis.
QString FirstBoundaryPrefix(int fareBasis);
QString SecondBoundaryPrefix(int fareBasis);

// What the price-list page shows for Flag53 and the basis.
struct PriceListLayout {
    int priceLists = 1;             // nb1..nb(priceLists) are visible
    bool firstBoundaries = false;   // cbb2..cbb5
    bool timeBoundaries = false;    // dxtmdt1..dxtmdt4
    bool weekdayBoundaries = false; // cbb6..cbb9
};
PriceListLayout PriceListLayoutFor(bool flag53Ticked, int fareBasis);

// A fare price as written to the settings file: trimmed, with a decimal
// point whatever separator the operator typed.
QString FarePriceText(const QString &edited);
// What a price edit accepts while typing: up to seven digits, and up to two
// decimals behind a point or a comma.
extern const char *const FarePricePattern;

// The wheel on a long settings page: one step down or up from `value`,
// back to the top once the bottom (`maximum`) was reached.
constexpr int PageWheelStep = 25;
int PageWheelPosition(int value, int maximum, bool down);
