/*
 * Exercises TdxMemData, an in-memory table, from editing states and cursor moves to sorting,
 * searching, filtering, signals and rounding on entry. Many tests build their rows with fillNames
 * and compare the result through order, whose serials tell equal names apart. A record is written
 * in a fixed sequence: open the table, call append, insert or edit, set the fields, then post or
 * cancel. Each test creates its own table, so no rows, options or handlers carry over from one to
 * the next.
 */
#include "TableFixtures.h"

#include "core/table/TdxMemData.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// A table with Name (text) and Num (integer), filled in the given order.
void fillNames(TdxMemData &t, const QStringList &names)
{
    // Fields are defined only while the table is closed, so a second call on the same table just
    // adds rows. Tests rely on this to post into a table that is already sorted, filtered or
    // holding bookmarks.
    if (!t.isActive()) {
        t.addField("Name", FieldKind::Text, 20);
        t.addField("Num", FieldKind::Integer);
        ASSERT_TRUE(t.open());
    }
    for (const QString &n : names) {
        // A failing ASSERT leaves only this helper; the calling test goes on with the rows posted
        // so far.
        ASSERT_TRUE(t.append());
        // An empty name is not written at all, so the field stays null. The null-key search and
        // the Polish sort test depend on that.
        if (!n.isEmpty())
            t.fieldByName("Name").setAsString(n);
        // The pending record is not yet in the stored count, so the first row gets Num 1, the
        // second 2, and so on.
        t.fieldByName("Num").setAsInteger(t.storedRecordCount() + 1);
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
}

// "name/RecId" per record in table order.
QStringList order(TdxMemData &t)
{
    // Reads by stored position, which leaves the cursor where it is and shows all rows even under
    // a filter. RecId is given out in order of creation, so "b/5" is the fifth record created,
    // wherever it now stands.
    QStringList out;
    for (int i = 0; i < t.storedRecordCount(); ++i)
        out << t.storedValue("Name", i).toString() + "/" + t.storedValue("RecId", i).toString();
    return out;
}

} // namespace

TEST(Engine, StatesAndEditing)
{
    TdxMemData t("dxMDDep");
    t.addField("DepId", FieldKind::Integer);
    t.addField("Name", FieldKind::Text, 18);
    EXPECT_EQ(t.state(), DataSetState::Inactive);
    ASSERT_TRUE(t.open());
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_TRUE(t.isEmpty());
    // In Browse state a write is refused through the return value and lastError, with no
    // exception.
    EXPECT_FALSE(t.fieldByName("Name").setAsString("x"));
    EXPECT_EQ(t.lastError(), "Dataset not in edit or insert mode");

    ASSERT_TRUE(t.append());
    EXPECT_EQ(t.state(), DataSetState::Insert);
    // The serial is already assigned on append, before the post.
    EXPECT_EQ(t.fieldByName("RecId").asInteger(), 1);
    t.fieldByName("DepId").setAsInteger(1);
    t.fieldByName("Name").setAsString("Nabiał");
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.edit());
    t.fieldByName("Name").setAsString("Pieczywo");
    // During an edit the field holds both values: the new one and, in oldValue, the one that
    // cancel brings back.
    EXPECT_EQ(t.fieldByName("Name").oldValue().toString(), QString::fromUtf8("Nabiał"));
    t.cancel();
    EXPECT_EQ(t.fieldByName("Name").asString(), QString::fromUtf8("Nabiał"));
    ASSERT_TRUE(t.edit());
    EXPECT_TRUE(t.fieldByName("Name").setAsString("Pieczywo"));
    t.next(); // moving posts
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_EQ(t.fieldByName("Name").asString(), "Pieczywo");

    // An unknown name yields a field object that is invalid and reads as null, so the call can be
    // chained without a check.
    EXPECT_FALSE(t.fieldByName("Missing").isValid());
    EXPECT_TRUE(t.fieldByName("Missing").isNull());
    ASSERT_TRUE(t.edit());
    EXPECT_FALSE(t.fieldByName("DepId").setAsString("abc"));
    EXPECT_EQ(t.lastError(), "'abc' is not a valid integer value");
    // RecId belongs to the table: even in edit mode it cannot be written.
    EXPECT_FALSE(t.fieldByName("RecId").setAsInteger(5));
    t.cancel();

    // Closing and opening empties the table and restarts the serials.
    t.close();
    ASSERT_TRUE(t.open());
    EXPECT_EQ(t.recordCount(), 0);
    ASSERT_TRUE(t.append());
    EXPECT_EQ(t.fieldByName("RecId").asInteger(), 1);
}

TEST(Engine, CursorWalk)
{
    TdxMemData t;
    fillNames(t, {"a", "b", "c"});
    QStringList seen;
    // Stepping past the last record sets eof but leaves the cursor on that record. That is why
    // recNo is 3 after the loop and prior goes to 2, not 3.
    for (t.first(); !t.eof(); t.next())
        seen << t.fieldByName("Name").asString();
    EXPECT_EQ(seen, QStringList({"a", "b", "c"}));
    EXPECT_EQ(t.recNo(), 3);
    t.prior();
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_TRUE(t.setRecNo(1));
    // A record number outside 1 to recordCount is refused and the cursor keeps its place.
    EXPECT_FALSE(t.setRecNo(4));
    EXPECT_EQ(t.recNo(), 1);
    // Deleting the last record moves the cursor to the new last one.
    t.last();
    ASSERT_TRUE(t.deleteRecord());
    EXPECT_EQ(t.fieldByName("Name").asString(), "b");
    // With a record behind it, the deleted one is replaced by its successor: "a" goes and "b"
    // becomes current.
    t.first();
    ASSERT_TRUE(t.deleteRecord());
    EXPECT_EQ(t.fieldByName("Name").asString(), "b");
}

TEST(Engine, InsertGoesBeforeTheCurrentRecord)
{
    TdxMemData t;
    fillNames(t, {"a", "c"});
    ASSERT_TRUE(t.setRecNo(2));
    ASSERT_TRUE(t.insert());
    t.fieldByName("Name").setAsString("b");
    ASSERT_TRUE(t.post());
    // The new record has serial 3, being the third created, but stands second; the serial says
    // nothing about position.
    EXPECT_EQ(order(t), QStringList({"a/1", "b/3", "c/2"}));
    EXPECT_EQ(t.recNo(), 2);
}

TEST(Engine, FullSortTiesDescendingAndCase)
{
    // The rows are created as b/1, A/2, a/3, B/4, b/5. With case respected, a small letter sorts
    // before its capital. Records with equal keys keep their order of creation in both directions,
    // so descending gives b/1 before b/5 and is not the ascending list reversed. Ignoring case
    // makes all three b's equal, hence b/1, B/4, b/5.
    struct Case {
        const char *what;
        TdxSortOptions options;
        QStringList want;
    } cases[] = {
        {"ascending", {}, {"a/3", "A/2", "b/1", "b/5", "B/4"}},
        {"descending", soDesc, {"B/4", "b/1", "b/5", "A/2", "a/3"}},
        {"case-insensitive", soCaseInsensitive, {"A/2", "a/3", "b/1", "B/4", "b/5"}},
        {"both", soDesc | soCaseInsensitive, {"b/1", "B/4", "b/5", "A/2", "a/3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TdxMemData t;
        fillNames(t, {"b", "A", "a", "B", "b"});
        t.setSortOptions(c.options);
        t.setSortedField("Name");
        EXPECT_EQ(order(t), c.want);
    }
}

TEST(Engine, PolishAlphabetOrder)
{
    // Plain code point order would put ć, ł, ź and ż behind "zebra". Here ć follows c, ł follows
    // l, and ź comes before ż after z. Digits precede letters, and the unset name, read back as an
    // empty string, precedes everything.
    TdxMemData t;
    fillNames(t, {"maj", QString::fromUtf8("łódź"), "lody", QString::fromUtf8("żaba"), QString::fromUtf8("źle"),
                  "zebra", QString::fromUtf8("ćma"), "cebula", "12", ""});
    t.setSortedField("Name");
    QStringList names;
    for (int i = 0; i < t.storedRecordCount(); ++i)
        names << t.storedValue("Name", i).toString();
    EXPECT_EQ(names, QStringList({"", "12", "cebula", QString::fromUtf8("ćma"), "lody", QString::fromUtf8("łódź"),
                                  "maj", "zebra", QString::fromUtf8("źle"), QString::fromUtf8("żaba")}));
}

TEST(Engine, SortedFieldSetToItsOwnNameDoesNotSortAgain)
{
    TdxMemData t;
    fillNames(t, {"b", "a"});
    t.setSortedField("Name");
    // The spy is attached after the first sort, so it counts only what the later calls emit.
    QSignalSpy resets(&t, &TdxMemData::recordsReset);
    t.setSortedField("Name");
    EXPECT_EQ(resets.count(), 0);
    // Clearing the name makes the next assignment a real change again; the two calls together emit
    // a single reset.
    t.setSortedField("");
    t.setSortedField("Name");
    EXPECT_EQ(resets.count(), 1);
}

TEST(Engine, PostedRecordsArePlaced)
{
    TdxMemData t;
    fillNames(t, {"b", "d", "d", "f"});
    t.setSortedField("Name");

    // New record with the greatest key stays last; a smaller one moves in.
    fillNames(t, {"g", "c"});
    // The sort field was set before these two were posted, so each post finds its own place: g/5
    // stays at the end, while c/6 passes f and both d's and stops behind b/1.
    EXPECT_EQ(order(t), QStringList({"b/1", "c/6", "d/2", "d/3", "f/4", "g/5"}));
    EXPECT_EQ(t.fieldByName("Name").asString(), "c"); // the cursor follows

    // Unchanged key, and a key that still lies between its neighbours: stays.
    ASSERT_TRUE(t.setRecNo(5));
    // The cursor is on f/4. Changing Num leaves the key alone, and "e" still fits between d/3 and
    // g/5, so neither post moves the record.
    ASSERT_TRUE(t.edit());
    t.fieldByName("Num").setAsInteger(100);
    ASSERT_TRUE(t.post());
    ASSERT_TRUE(t.edit());
    t.fieldByName("Name").setAsString("e");
    ASSERT_TRUE(t.post());
    EXPECT_EQ(order(t), QStringList({"b/1", "c/6", "d/2", "d/3", "e/4", "g/5"}));

    // Toward the front: before the first equal key; toward the back: after the last.
    ASSERT_TRUE(t.edit());
    // e/4 becomes "c" and travels forward past both d's and c/6, ending at position 2.
    t.fieldByName("Name").setAsString("c");
    ASSERT_TRUE(t.post());
    EXPECT_EQ(order(t), QStringList({"b/1", "c/4", "c/6", "d/2", "d/3", "g/5"}));
    EXPECT_EQ(t.recNo(), 2);
    ASSERT_TRUE(t.setRecNo(1));
    ASSERT_TRUE(t.edit());
    // b/1 becomes "d" and travels back. The rows it passes each move up one, which puts it at
    // position 5, behind d/3.
    t.fieldByName("Name").setAsString("d");
    ASSERT_TRUE(t.post());
    EXPECT_EQ(order(t), QStringList({"c/4", "c/6", "d/2", "d/3", "d/1", "g/5"}));
    EXPECT_EQ(t.recNo(), 5);
    // Equal to its predecessor: it lies in order and stays.
    ASSERT_TRUE(t.setRecNo(2));
    // c/6 becomes "d" between c/4 and d/2. Neither neighbour is out of order with it, so it is not
    // carried to the far end of the d's.
    ASSERT_TRUE(t.edit());
    t.fieldByName("Name").setAsString("d");
    ASSERT_TRUE(t.post());
    EXPECT_EQ(order(t), QStringList({"c/4", "d/6", "d/2", "d/3", "d/1", "g/5"}));

    // Descending order places the other way round.
    t.setSortOptions(soDesc);
    // Changing the options reorders the rows already there, so g/5 leads and the new e/7 goes in
    // right behind it.
    fillNames(t, {"e"});
    EXPECT_EQ(order(t).mid(0, 2), QStringList({"g/5", "e/7"}));
}

TEST(Engine, LocateOnAndOffTheSortField)
{
    // Each key below fits at most one record, so the sorted and unsorted runs must find the same
    // name whatever the row order.
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "unsorted");
        TdxMemData t;
        fillNames(t, {"ABC", "abd", "AB", "xyz", "Abz"});
        if (sorted)
            t.setSortedField("Name");
        struct Case {
            QVariant key;
            TLocateOptions options;
            const char *found; // nullptr: not found
        } cases[] = {
            {"AB", {}, "AB"},
            {"ab", {}, nullptr},
            {"ab", loCaseInsensitive, "AB"},
            {"ABC", loPartialKey, "ABC"},
            {"ab", loPartialKey, "abd"},
            {"Ab", loPartialKey, "Abz"},
            {"abc", loPartialKey, nullptr},
            {"abc", loPartialKey | loCaseInsensitive, "ABC"},
            {"x", {}, nullptr},
            {"x", loPartialKey, "xyz"},
            {"xyzz", loPartialKey, nullptr},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.key.toString().toStdString() + " " + std::to_string(int(c.options)));
            // Start each case from the first record, so the name read afterwards does not depend
            // on where the previous case ended.
            t.first();
            const bool ok = t.locate("Name", c.key, c.options);
            EXPECT_EQ(ok, c.found != nullptr);
            // The name is compared only when a hit was both expected and made; for a nullptr case
            // there is no text to compare with.
            if (c.found && ok) {
                EXPECT_EQ(t.fieldByName("Name").asString(), c.found);
            }
        }
    }
}

TEST(Engine, LocateOnTheSortFieldMatchesAPlainScan)
{
    // Random names from a small alphabet give many shared prefixes.
    QRandomGenerator rnd(7);
    QStringList names;
    for (int i = 0; i < 400; ++i) {
        QString s;
        // The upper bound is exclusive: lengths run from 0 to 3, which allows only 85 different
        // names for 400 rows. Duplicates are certain, and the search has to return the first of
        // them.
        const int len = rnd.bounded(0, 4);
        for (int k = 0; k < len; ++k)
            s += QChar("aAbB"[rnd.bounded(4)]);
        names << s;
    }
    for (TdxSortOptions so : {TdxSortOptions(), TdxSortOptions(soDesc), TdxSortOptions(soCaseInsensitive),
                              TdxSortOptions(soDesc | soCaseInsensitive)}) {
        TdxMemData t;
        fillNames(t, names);
        t.setSortOptions(so);
        t.setSortedField("Name");
        const bool ci = so.testFlag(soCaseInsensitive);
        for (const QString key : {"a", "A", "ab", "Ab", "aBa", "b", "BBB"}) {
            for (const bool partial : {false, true}) {
                // The search ignores case exactly when the sort does, so the rows are ordered by
                // the same comparison the search uses.
                TLocateOptions o = ci ? loCaseInsensitive : TLocateOptions();
                if (partial)
                    o |= loPartialKey;
                // The reference answer: the first position, in table order, whose name equals the
                // key or, for a partial search, is longer and begins with it.
                int want = -1;
                for (int i = 0; i < t.storedRecordCount() && want < 0; ++i) {
                    const QString s = t.storedValue("Name", i).toString();
                    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                    if (s.compare(key, cs) == 0 || (partial && s.size() > key.size() && s.startsWith(key, cs)))
                        want = i;
                }
                // findStoredRecord only reports a zero-based position, or -1; locate must agree
                // with it and also move the cursor there.
                EXPECT_EQ(t.findStoredRecord("Name", key, o), want) << key.toStdString() << int(so) << partial;
                EXPECT_EQ(t.locate("Name", key, o), want >= 0);
                if (want >= 0) {
                    EXPECT_EQ(t.currentStoredPosition(), want);
                }
            }
        }
    }
}

TEST(Engine, LocateErrorsEmptyTableAndSeveralFields)
{
    TdxMemData t;
    fillNames(t, {});
    EXPECT_FALSE(t.locate("Name", "a"));
    EXPECT_FALSE(t.locate("Nope", "a"));
    EXPECT_EQ(t.lastError(), "Field 'Nope' not found");
    fillNames(t, {"a", "a", "b"});
    // Field names are separated by semicolons and the values follow in the same order. Record 1
    // also has "a", but its Num is 1, so the match is record 2.
    EXPECT_TRUE(t.locate("Name;Num", QVariantList({"a", 2})));
    EXPECT_EQ(t.recNo(), 2);
    // "b" and 1 both occur, but in different records. The search fails and the cursor stays on
    // record 2.
    EXPECT_FALSE(t.locate("Name;Num", QVariantList({"b", 1})));
    EXPECT_EQ(t.recNo(), 2);
    // Numbers: the option changes nothing; a null key matches only a null.
    EXPECT_TRUE(t.locate("Num", "1", loCaseInsensitive));
    EXPECT_EQ(t.recNo(), 1);
    // The fourth record's name is never set, so it is the one null that the null key can find.
    fillNames(t, {""});
    EXPECT_TRUE(t.locate("Name", QVariant()));
    EXPECT_EQ(t.recNo(), 4);
}

TEST(Engine, CountLookupAndStoredValuesDoNotMoveTheCursor)
{
    TdxMemData t;
    fillNames(t, {"Jan", "jan", "Ewa"});
    t.setRecNo(2);
    QSignalSpy moves(&t, &TdxMemData::currentChanged);
    EXPECT_EQ(t.countFieldValue("Name", "jan"), 1);
    // No field is sorted here, yet the case option still governs countFieldValue: "Jan" now counts
    // along with "jan".
    t.setSortOptions(soCaseInsensitive);
    // Drops any signal caused by changing the options, so that only the reads below are judged.
    moves.clear();
    EXPECT_EQ(t.countFieldValue("Name", "jan"), 2);
    // A result of -1 means the question made no sense, through an unknown field or a key that is
    // no number; it is distinct from a count of 0.
    EXPECT_EQ(t.countFieldValue("Nope", "jan"), -1);
    EXPECT_EQ(t.countFieldValue("Num", "x"), -1);
    EXPECT_EQ(t.countFieldValue("Num", 3), 1);
    EXPECT_EQ(t.lookup("Name", "Ewa", "Num").toInt(), 3);
    // What a failed lookup returns depends on the result field: empty text for Name, false for
    // Num.
    EXPECT_EQ(t.lookup("Name", "Ola", "Name").toString(), "");
    EXPECT_EQ(t.lookup("Name", "Ola", "Num"), QVariant(false));
    EXPECT_EQ(t.storedRecordCount(), 3);
    EXPECT_EQ(t.storedValue("Name", 2).toString(), "Ewa");
    EXPECT_EQ(t.findStoredRecord("Name", "ewa", loCaseInsensitive), 2);
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(moves.count(), 0);
}

TEST(Engine, CursorFreeReadsFromAnotherThreadUnderTheCallersLock)
{
    TdxMemData t;
    t.addField("TaskID", FieldKind::Integer);
    t.addField("arrQelmId", FieldKind::Integer);
    ASSERT_TRUE(t.open());
    t.setSortedField("TaskID");
    std::recursive_mutex lock;
    for (int i = 1; i <= 50; ++i) {
        // The lock is taken by the caller around the whole append-to-post sequence, so another
        // thread holding it never sees a half-written record.
        std::lock_guard g(lock);
        ASSERT_TRUE(t.append());
        t.fieldByName("TaskID").setAsInteger(i);
        t.fieldByName("arrQelmId").setAsInteger(i % 5);
        ASSERT_TRUE(t.post());
    }
    t.setRecNo(10);
    // Both calls use -1 for failure, so a -2 left at the end would show that the worker never
    // stored its result.
    int found = -2, count = -2;
    std::thread worker([&] {
        std::lock_guard g(lock);
        found = t.findStoredRecord("TaskID", 42, loCaseInsensitive);
        count = t.countFieldValue("arrQelmId", 3);
    });
    // Joining first makes the worker's results visible here and lets the cursor be read without
    // the lock.
    worker.join();
    // TaskID 42 is at zero-based position 41. The remainder 3 occurs for 3, 8 and so on up to 48,
    // ten times in 50 rows.
    EXPECT_EQ(found, 41);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(t.recNo(), 10);
}

TEST(Engine, Bookmarks)
{
    TdxMemData t;
    fillNames(t, {"m", "n"});
    t.setSortedField("Name");
    t.last();
    // The bookmark belongs to the record, not to its position: "n" is second now and fifth after
    // three names are placed in front of it.
    const auto b = t.bookmark();
    fillNames(t, {"a", "b", "c"}); // in front of it
    EXPECT_TRUE(t.gotoBookmark(b));
    EXPECT_EQ(t.fieldByName("Name").asString(), "n");
    t.first();
    // Bookmarks compare by table order, and 0 ranks before a real one.
    EXPECT_LT(t.compareBookmarks(t.bookmark(), b), 0);
    EXPECT_LT(t.compareBookmarks(0, b), 0);
    t.gotoBookmark(b);
    ASSERT_TRUE(t.deleteRecord());
    EXPECT_FALSE(t.bookmarkValid(b));
    EXPECT_FALSE(t.gotoBookmark(b));
    EXPECT_EQ(t.lastError(), "Bookmark not found");
}

TEST(Engine, ReadOnlyRefusesChanges)
{
    TdxMemData t;
    fillNames(t, {"a"});
    t.setReadOnly(true);
    EXPECT_FALSE(t.edit());
    EXPECT_FALSE(t.append());
    EXPECT_FALSE(t.deleteRecord());
    EXPECT_EQ(t.recordCount(), 1);
}

TEST(Engine, HandlersCanRefuse)
{
    TdxMemData t;
    // A validator that returns false rejects the value, and the field keeps what it held:
    // 9999999.99 survives the attempt to store 10000000.
    t.addField("Price", FieldKind::Currency).onValidate = [](TdxField &f) { return f.asFloat() <= 9999999.99; };
    t.addField("IP", FieldKind::Text, 15);
    ASSERT_TRUE(t.open());
    // Returning false stops the post but keeps the record in Insert state, so the missing field
    // can be filled in and post called again.
    t.beforePost = [](TdxMemData &d) {
        if (d.fieldByName("IP").isNull()) {
            d.setError("IP OR PORT is empty.");
            return false;
        }
        return true;
    };
    int limit = 1;
    // Runs inside append, before the new record counts. The first append sees 0 records and
    // passes; the second sees 1, reaches the limit and is cancelled, which makes append return
    // false.
    t.onNewRecord = [&](TdxMemData &d) {
        if (d.recordCount() >= limit)
            d.cancel();
    };
    ASSERT_TRUE(t.append());
    EXPECT_TRUE(t.fieldByName("Price").setAsFloat(9999999.99));
    EXPECT_FALSE(t.fieldByName("Price").setAsFloat(10000000));
    EXPECT_DOUBLE_EQ(t.fieldByName("Price").asFloat(), 9999999.99);
    EXPECT_FALSE(t.post());
    EXPECT_EQ(t.lastError(), "IP OR PORT is empty.");
    EXPECT_EQ(t.state(), DataSetState::Insert);
    t.fieldByName("IP").setAsString("10.0.0.1");
    EXPECT_TRUE(t.post());
    EXPECT_FALSE(t.append()); // the new-record handler cancelled it
    EXPECT_EQ(t.state(), DataSetState::Browse);
}

TEST(Engine, TextHandlers)
{
    TdxMemData t;
    TdxFieldDef &w = t.addField("WEIGHT", FieldKind::Boolean);
    w.onGetText = [](const TdxField &f, bool) { return f.asBoolean() ? QString("1") : QString("0"); };
    TdxFieldDef &code = t.addField("Bcode", FieldKind::Text, 13);
    code.onSetText = [](TdxField &f, const QString &text) {
        bool ok = false;
        const qulonglong v = text.toULongLong(&ok);
        // toULongLong also fails on an empty string, so empty text is let through separately and
        // clears the field instead of raising the error.
        if (!text.isEmpty() && !ok) {
            f.table()->setError("not a number");
            return false;
        }
        // Going through the number drops leading zeros: "000123" is stored as "123". The write
        // uses setAsString because setText is the call that led here.
        return f.setAsString(text.isEmpty() ? QString() : QString::number(v));
    };
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    EXPECT_TRUE(t.fieldByName("Bcode").setText("000123"));
    EXPECT_EQ(t.fieldByName("Bcode").asString(), "123");
    EXPECT_FALSE(t.fieldByName("Bcode").setText("12a"));
    EXPECT_TRUE(t.fieldByName("WEIGHT").setText("True"));
    EXPECT_EQ(t.fieldByName("WEIGHT").displayText(), "1");
    ASSERT_TRUE(t.post());
}

TEST(Engine, FilterList)
{
    TdxMemData t;
    fillNames(t, {"a", "b", "c", "d"});
    // The handler gets a stored position and reads with storedValue, so filtering does not need
    // the cursor. Num 2 and 4 pass, which leaves "b" and "d".
    t.setFilterHandler([](const TdxMemData &d, int pos) { return d.storedValue("Num", pos).toInt() % 2 == 0; });
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(), 2);
    EXPECT_EQ(t.storedRecordCount(), 4);
    QStringList seen;
    for (t.first(); !t.eof(); t.next())
        seen << t.fieldByName("Name").asString();
    EXPECT_EQ(seen, QStringList({"b", "d"}));
    // The search covers only records the filter lets through; "c" has Num 3 and is hidden until
    // the filter is switched off.
    EXPECT_FALSE(t.locate("Name", "c"));
    t.setFiltered(false);
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_TRUE(t.locate("Name", "c"));
}

TEST(Engine, DisableControlsNestsAndEndsWithOneReset)
{
    TdxMemData t;
    fillNames(t, {"a"});
    QSignalSpy resets(&t, &TdxMemData::recordsReset);
    QSignalSpy inserts(&t, &TdxMemData::recordInserted);
    // The calls are counted: two disables need two enables. Inserts made in between emit no signal
    // of their own and are covered by the one reset from the last enable.
    t.disableControls();
    t.disableControls();
    fillNames(t, {"b", "c"});
    t.first();
    t.enableControls();
    EXPECT_EQ(resets.count(), 0);
    t.enableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    fillNames(t, {"d"});
    EXPECT_EQ(inserts.count(), 1);
}

TEST(Engine, DateTimeZeroSortsFirst)
{
    TdxMemData t;
    t.addField("arrStart", FieldKind::DateTime);
    ASSERT_TRUE(t.open());
    const QDateTime dates[] = {QDateTime(QDate(2024, 1, 2), QTime(3, 4)), QDateTime(),
                               QDateTime(QDate(1, 1, 1), QTime())};
    // The null is added between two real dates, so it can come first only by being sorted there,
    // ahead even of year 1.
    for (const auto &d : dates) {
        ASSERT_TRUE(t.append());
        t.fieldByName("arrStart").setAsDateTime(d);
        ASSERT_TRUE(t.post());
    }
    t.setSortedField("arrStart");
    EXPECT_TRUE(t.storedValue("arrStart", 0).isNull());
    EXPECT_EQ(t.storedValue("arrStart", 1).toDateTime().date(), QDate(1, 1, 1));
    EXPECT_EQ(t.storedValue("arrStart", 2).toDateTime(), dates[0]);
}

// A fixed-point field rounds what enters it once, half to even on the
// number's 15-digit decimal text, whichever way the value comes; the
// validator sees the rounded value. Other fields keep what they are given.
TEST(Engine, FixedPointFieldsRoundOnEntryHalfToEven)
{
    TdxMemData t("t");
    t.addField("Price", FieldKind::Currency).fixedDecimals = 2;
    t.addField("Stock", FieldKind::Float).fixedDecimals = 3;
    t.addField("Ratio", FieldKind::Float);
    double validated = -1;
    // The definition is looked up by index after all fields have been added; the handler records
    // what it is shown, starting from a -1 that no case expects.
    t.fieldDef(t.fieldIndex("Price")).onValidate = [&validated](TdxField &f) {
        validated = f.asFloat();
        return true;
    };
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.append());
    // Each value is first reduced to 15 significant digits, then rounded. 12.345000000000001
    // becomes 12.3450000000000, an exact tie, and goes to the even 12.34, although the raw number
    // lies above the middle. 2.015 is a tie too and goes up to the even 2.02, while 2.0150001 is
    // past the tie and simply rounds up. 9999999.995 carries over to 10000000. The comma in
    // "0,015" is accepted as a decimal separator.
    const struct {
        const char *field;
        QVariant value;
        double stored;
    } cases[] = {
        {"Price", QStringLiteral("0.005"), 0.0},
        {"Price", QStringLiteral("0,015"), 0.02},
        {"Price", 12.345000000000001, 12.34},
        {"Price", 1.005, 1.0},
        {"Price", QStringLiteral("2.015"), 2.02},
        {"Price", QStringLiteral("2.0150001"), 2.02},
        {"Price", QStringLiteral("-2.025"), -2.02},
        {"Price", QStringLiteral("-0.004"), 0.0},
        {"Price", 9999999.995, 10000000.0},
        {"Price", 1e-20, 0.0},
        {"Price", 1.5e20, 1.5e20},
        {"Stock", QStringLiteral("1.0005"), 1.0},
        {"Stock", QStringLiteral("1.0015"), 1.002},
        {"Stock", 12.345500000000001, 12.346},
        {"Ratio", 0.015, 0.015},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.toString().toStdString());
        ASSERT_TRUE(t.fieldByName(c.field).setValue(c.value)) << t.lastError().toStdString();
        EXPECT_EQ(t.fieldByName(c.field).asFloat(), c.stored);
        // The same value entered as text must give the same stored number as setValue did.
        ASSERT_TRUE(t.fieldByName(c.field).setText(c.value.toString()));
        EXPECT_EQ(t.fieldByName(c.field).asFloat(), c.stored);
        if (QLatin1String(c.field) == QLatin1String("Price"))
            EXPECT_EQ(validated, c.stored);
    }
    // Null is not rounded to 0.0; it clears the field.
    EXPECT_TRUE(t.fieldByName("Price").setValue(QVariant()));
    EXPECT_TRUE(t.fieldByName("Price").isNull());
}
