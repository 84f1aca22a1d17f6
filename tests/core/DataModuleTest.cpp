/*
 * Checks the rules that InstallTableRules attaches to the in-memory tables of a TDM: refusals
 * while a field is being typed, refusals when a row is posted, automatic numbering, and the memos
 * kept of the row being edited. A test opens a table, stores rows, starts an edit or an append,
 * sets a value, and then compares the return value, the dataset state, the field text and the
 * dialogs collected in `dialogs.shown`. The check flags and MachineType are globals, so the
 * fixture sets them before a test and puts them back afterwards. Edit must begin before a flag is
 * changed by hand, because starting it switches flags on.
 */
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<std::pair<QString, QVariant>>;

// An English program folder, machine type 0 (3000 PLUs, 99 departments, 10
// extra barcodes) and every check switched off.
class DataModuleRules : public ::testing::Test {
protected:
    // The old machine type is saved before it is overwritten, and type 0 is in place before
    // ApplyAllLimits runs. The case tables rely on the resulting numbers, such as department 99
    // being accepted and 100 refused.
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        m_machineType = MachineType;
        MachineType = 0;
        ApplyAllLimits();
        resetFlags();
    }
    // MachineType, the limits and the flags outlive the fixture object, so a value left behind
    // would change the outcome of whichever test runs next in the same process.
    void TearDown() override
    {
        MachineType = m_machineType;
        ResetLimits();
        resetFlags();
    }
    // Starting an edit turns these globals on, and the fixture is set up once per test rather than
    // once per table case. Loops over cases therefore call this themselves at the end of a round.
    static void resetFlags()
    {
        CodeCheck = false;
        PluNameCheck = false;
        PluNameFilter = false;
    }

    // Appends a row as the editors' bulk loads do: field events off.
    static void addPlu(TDM &dm, const Row &values)
    {
        // With the events off, a row can be stored that typing would be refused for, and no dialog
        // is added. The events come back only after the post, so the value under test is the first
        // one the rules see.
        DisablePluFieldEvents(dm);
        ASSERT_TRUE(dm.dxMDPLU.append());
        // Fields are set in the order given in the row. ASSERT leaves just this helper, so a
        // failure here is reported but the calling test carries on.
        for (const auto &[name, value] : values)
            ASSERT_TRUE(dm.dxMDPLU.fieldByName(name).setValue(value)) << name.toStdString();
        ASSERT_TRUE(dm.dxMDPLU.post()) << dm.dxMDPLU.lastError().toStdString();
        EnablePluFieldEvents(dm);
    }

    // A PLU table holding PluNo 1..count, except `missing`.
    static void fillPluNumbers(TDM &dm, int count, int missing = 0, int extra = 0)
    {
        // The first line names the column and each further line is one row. Numbers start at 1, so
        // 0 can stand for "nothing missing" and "nothing extra".
        QByteArray text = "PluNo\r\n";
        for (int n = 1; n <= count; ++n)
            if (n != missing)
                text += QByteArray::number(n) + "\r\n";
        // The extra number goes in as given, even above the PLU limit: 5000 is stored although the
        // machine type allows 3000. Loading by file makes such a table possible without passing
        // through append, which would choose the number itself.
        if (extra)
            text += QByteArray::number(extra) + "\r\n";
        const QString file = SysInfo.DataPath + QStringLiteral("numbers.txt");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closing writes the buffered text out before readTextFile opens the same file by name.
        f.close();
        QString error;
        ASSERT_TRUE(dm.dxMDPLU.readTextFile(file, &error)) << error.toStdString();
    }

    // Google Test builds a new fixture for each TEST_F, so a test starts with its own folder and
    // an empty dialog list. Cases looped over inside one test share both.
    ProgramFolder folder;
    TestDialogs dialogs;

private:
    int m_machineType = 0;
};

// One typed value on a PLU being edited.
struct PluCase {
    const char *what;
    std::vector<Row> others; // PLUs already stored
    // Appended after the others, which makes it the current row when the edit starts. It may hold
    // a state the rules would refuse, since addPlu stores it with the events off.
    Row current;             // stored values of the PLU being edited
    const char *field;
    // Passed to setText, so the conversion of typed text runs as well as the check: "000123"
    // becomes "123" before it is compared or stored.
    QString input; // typed text
    bool accepted;
    QString message; // shown text; empty: nothing shown
    bool errorCaption;
    // Written as text() formats the field, not as it was typed: a Price of 5 reads "5.00", a Stock
    // of 2 reads "2.000" and WEIGHT reads "1" or "0".
    QString after; // field's text afterwards
    bool codeCheck = true;
};

// These texts are compared character for character, in the English chosen by SetUp's
// configuration. They must stay above the case tables: objects in one source file are initialised
// from top to bottom, and the tables copy them.
const QString kOver = QStringLiteral("Can't be over 9999999.99");
const QString kWeightFirst = QStringLiteral("Weight should be selected!");
const QString kSetError = QStringLiteral("set error!");
const QString kBarcodeExists = QStringLiteral("The barcode already exists!");
const QString kNotUnique = QStringLiteral("Plu Name not unique");
const QString kStockFloat = QStringLiteral("Stock is float!");
const QString kWarnFloat = QStringLiteral("Warning stock is float!");
const QString kStockOver = QStringLiteral("Can't be over 999999.999");
const QString kTooLong = QStringLiteral("The barcode 12345678901234 is longer than 13 digits.");
const QString kNotNumber = QStringLiteral("'12a' is not a valid barcode: enter digits only (a whole number).");
// Fourteen digits, one more than the longest accepted barcode.
const QString kLongCode = QStringLiteral("12345678901234");

const QVariant T(true);

// clang-format off
const PluCase kPluCases[] = {
    // Price
    {"price at the limit", {}, {{"Price", 5}}, "Price", "9999999.99", true, {}, false, "9999999.99"},
    {"price over the limit", {}, {{"Price", 5}}, "Price", "10000000", false, kOver, false, "5.00"},
    {"negative price", {}, {{"Price", 5}}, "Price", "-0.01", false, "Can't be less 0", false, "5.00"},
    // DepId
    {"department 0", {}, {{"DepId", 3}}, "DepId", "0", false, "Can't be less 1", false, "3"},
    {"department over the count", {}, {{"DepId", 3}}, "DepId", "100", false, "Can't be over 99", false, "3"},
    {"last department", {}, {{"DepId", 3}}, "DepId", "99", true, {}, false, "99"},
    {"no department", {}, {{"DepId", 3}}, "DepId", "", true, {}, false, ""},
    // Stock and WarnStocks
    {"fractional stock, not weighed", {}, {{"Stock", 2}}, "Stock", "1.5", false, kWeightFirst, false, "2.000"},
    {"whole stock, not weighed", {}, {{"Stock", 2}}, "Stock", "7", true, {}, false, "7.000"},
    {"fractional stock, weighed", {}, {{"WEIGHT", T}}, "Stock", "1.5", true, {}, false, "1.500"},
    {"stock at the limit", {}, {{"WEIGHT", T}}, "Stock", "999999.999", true, {}, false, "999999.999"},
    {"stock over the limit", {}, {{"WEIGHT", T}, {"Stock", 1}}, "Stock", "1000000", false, kStockOver, false, "1.000"},
    {"fractional warning stock, not weighed", {}, {}, "WarnStocks", "0.25", false, kWeightFirst, false, ""},
    // WEIGHT
    {"weight cleared, fractional stock",
     {}, {{"WEIGHT", T}, {"Stock", 1.5}}, "WEIGHT", "0", false, kStockFloat, false, "1"},
    {"weight cleared, fractional warning stock",
     {}, {{"WEIGHT", T}, {"WarnStocks", 0.5}}, "WEIGHT", "False", false, kWarnFloat, false, "1"},
    {"weight set with a recycle group", {}, {{"Recycle", 5}}, "WEIGHT", "1", false, kSetError, false, "0"},
    {"weight typed as a word", {}, {}, "WEIGHT", "yes", false, kSetError, false, "0"},
    {"weight typed True", {}, {}, "WEIGHT", "True", true, {}, false, "1"},
    {"weight typed 10 clears", {}, {{"WEIGHT", T}}, "WEIGHT", "10", true, {}, false, "0"},
    // Recycle
    {"recycle over 100", {}, {}, "Recycle", "101", false, kSetError, false, ""},
    {"negative recycle", {}, {}, "Recycle", "-1", false, kSetError, false, ""},
    {"recycle 100", {}, {}, "Recycle", "100", true, {}, false, "100"},
    {"recycle on a weighed PLU is kept", {}, {{"WEIGHT", T}}, "Recycle", "5", true, kSetError, false, "5"},
    // Name
    {"name equal but for case and hyphen",
     {{{"Name", "abc"}}}, {{"Name", "Old"}}, "Name", "Ab-C", false, kNotUnique, true, "Old"},
    {"unique name", {{{"Name", "abc"}}}, {{"Name", "Old"}}, "Name", "Ab-D", true, {}, false, "Ab-D"},
    {"own name in other case", {}, {{"Name", "abc"}}, "Name", "ABC", true, {}, false, "ABC"},
    {"typed name filtered", {}, {}, "Name", QStringLiteral("  Mi\u2606lk  "), true, {}, false, "Milk"},
    // Bcode entry
    {"leading zeros dropped", {}, {}, "Bcode", "000123", true, {}, false, "123"},
    {"zeros beyond the field width", {}, {}, "Bcode", "00000000000000123", true, {}, false, "123"},
    {"barcode of 13 digits", {}, {}, "Bcode", "1234567890123", true, {}, false, "1234567890123"},
    {"barcode too long", {}, {{"Bcode", "55"}}, "Bcode", kLongCode, false, kTooLong, false, "55"},
    {"barcode not a number", {}, {{"Bcode", "55"}}, "Bcode", "12a", false, kNotNumber, false, "55"},
    // Duplicate codes
    {"another PLU's barcode", {{{"Bcode", "777"}}}, {}, "Bcode", "777", false, kBarcodeExists, true, ""},
    {"another PLU's extra barcode", {{{"barcode3", "888"}}}, {}, "Bcode", "888", false, kBarcodeExists, true, ""},
    {"extra barcode beyond the machine's count", {{{"barcode11", "999"}}}, {}, "Bcode", "999", true, {}, false, "999"},
    {"duplicate with the check off", {{{"Bcode", "777"}}}, {}, "Bcode", "777", true, {}, false, "777", false},
    {"own barcode typed again", {}, {{"Bcode", "555"}}, "Bcode", "0555", true, {}, false, "555"},
    {"extra barcode equal to another's barcode",
     {{{"Bcode", "777"}}}, {}, "barcode1", "777", false, kBarcodeExists, true, ""},
    {"extra barcode 11 too long", {}, {}, "barcode11", kLongCode, false, kTooLong, false, ""},
    {"extra barcode 11 equal to another's barcode",
     {{{"Bcode", "777"}}}, {}, "barcode11", "777", false, kBarcodeExists, true, ""},
    {"extra barcode 11 compared with barcode 10's memo",
     {}, {{"barcode10", "444"}}, "barcode11", "444", true, {}, false, "444"},
};
// clang-format on

TEST_F(DataModuleRules, PluFieldRules)
{
    // An EXPECT that fails lets the remaining cases run, while an ASSERT in this loop ends the
    // whole test. The trace label tells which case a failure belongs to.
    for (const PluCase &c : kPluCases) {
        SCOPED_TRACE(c.what);
        // A new module per case keeps rows stored for one case from counting as duplicates in the
        // next.
        TDM dm;
        InstallTableRules(dm);
        ASSERT_TRUE(dm.dxMDPLU.open());
        for (const Row &other : c.others)
            addPlu(dm, other);
        // Coming last also separates the edited PLU from its rivals. In "own barcode typed again"
        // the table holds 555 only in this row, so typing 0555 gives 555 and is accepted; with 777
        // in an earlier row, typing 777 is refused.
        addPlu(dm, c.current);
        ASSERT_TRUE(dm.dxMDPLU.edit()); // the last row: switches every check on
        // Has to follow edit(), which would otherwise switch the check on again. The same 777 that
        // is refused as a duplicate is then accepted.
        if (!c.codeCheck)
            CodeCheck = false;
        // The list lives as long as the fixture, so without this the count of one dialog below
        // would include those of earlier cases.
        dialogs.shown.clear();

        // The field name decides how far a duplicate is looked for. On this machine type with 10
        // extra barcodes, 888 stored in barcode3 blocks a Bcode of 888, but 999 stored in
        // barcode11 does not block 999. Typing into barcode11 is still checked: 777 is refused if
        // another PLU has it as Bcode.
        TdxField field = dm.dxMDPLU.fieldByName(QString::fromLatin1(c.field));
        EXPECT_EQ(field.setText(c.input), c.accepted);
        // A refused value does not end the edit, so the user can type another one.
        EXPECT_EQ(dm.dxMDPLU.state(), DataSetState::Edit);
        EXPECT_EQ(str(field.text()), str(c.after));
        // Message and result are checked separately because they do not always go together.
        // Recycle 5 on a weighed PLU is accepted and stored, yet "set error!" is shown.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.value(0).text.toStdString();
        } else {
            // ASSERT rather than EXPECT, since the next lines index the first entry and must not
            // run on an empty list.
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(str(dialogs.shown[0].text), str(c.message));
            // In the PLU cases the "Error" caption goes with duplicate names and barcodes; limits,
            // formats and conflicting fields use "Information".
            EXPECT_EQ(str(dialogs.shown[0].caption), c.errorCaption ? "Error" : "Information");
        }
        resetFlags();
    }
}

TEST_F(DataModuleRules, RefusedPluValueKeepsTheOldOneAfterPost)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDPLU.open();
    addPlu(dm, {{"Price", 5}});
    ASSERT_TRUE(dm.dxMDPLU.edit());
    // The limit also holds for values set by code, not just for typed text: 10000000 is above
    // 9999999.99, so the call returns false and the row being edited keeps 5.
    EXPECT_FALSE(dm.dxMDPLU.fieldByName(QStringLiteral("Price")).setAsFloat(10000000));
    ASSERT_TRUE(dm.dxMDPLU.post());
    // Reads the stored row, index 0 being the only one, to show that the refused number did not
    // reach the table through the post.
    EXPECT_DOUBLE_EQ(dm.dxMDPLU.storedValue(QStringLiteral("Price"), 0).toDouble(), 5);
}

TEST_F(DataModuleRules, NewPluTakesAFreeNumber)
{
    struct Case {
        const char *what;
        int count, missing, extra;
        int expected;
    } const cases[] = {
        {"numbers with a gap: after the highest", 3, 2, 0, 4},
        {"highest at the limit: the first free one", 2999, 17, 0, 17},
        {"empty table", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TDM dm;
        InstallTableRules(dm);
        dm.dxMDPLU.open();
        // For 2999 the file holds 1 to 2999 without 17, plus 3000. That is 2999 rows with the
        // highest number at the limit, so counting on from it is impossible and the gap at 17 is
        // used. With 1 and 3 stored the highest is 3, so 4 is taken and the gap at 2 stays.
        fillPluNumbers(dm, c.count, c.missing, c.count == 2999 ? 3000 : 0);
        // Puts the cursor on the first row, so an expected 4 can't be the result of adding one to
        // the current row's number.
        dm.dxMDPLU.first();
        ASSERT_TRUE(dm.dxMDPLU.append());
        EXPECT_EQ(dm.dxMDPLU.fieldByName(QStringLiteral("PluNo")).asInteger(), c.expected);
        ASSERT_TRUE(dm.dxMDPLU.post());
        // Exactly one row may hold the number, which would fail if the new row repeated a stored
        // one.
        EXPECT_EQ(dm.dxMDPLU.countFieldValue(QStringLiteral("PluNo"), c.expected), 1);
        EXPECT_TRUE(dialogs.shown.isEmpty());
    }
}

TEST_F(DataModuleRules, AppendToAFullPluTableIsRefused)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDPLU.open();
    fillPluNumbers(dm, 3000);
    // Zero means that no number is free. Append turns this into a refusal: no row is added, the
    // table goes back to browsing and one message is shown.
    EXPECT_EQ(dm.NextPluNo(), 0);
    EXPECT_FALSE(dm.dxMDPLU.append());
    EXPECT_EQ(dm.dxMDPLU.state(), DataSetState::Browse);
    EXPECT_EQ(dm.dxMDPLU.storedRecordCount(), 3000);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("The PLU table is full: at most 3000 PLUs."));

    // Numbers above the limit (left by another machine type) do not let the
    // table grow past it.
    TDM other;
    InstallTableRules(other);
    other.dxMDPLU.open();
    // Rows 1 to 2999 plus 5000 make 3000 rows. Number 3000 is still free, but the row count has
    // reached the limit, so append must refuse on the count as well as on the numbers.
    fillPluNumbers(other, 2999, 0, 5000);
    EXPECT_FALSE(other.dxMDPLU.append());
    EXPECT_EQ(other.dxMDPLU.storedRecordCount(), 3000);
}

TEST_F(DataModuleRules, EditingStartRemembersTheRowAndSwitchesChecksOn)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDPLU.open();
    // The chosen barcodes are the first and the last of the machine's 10 extra ones, which pins
    // both ends of the memo array.
    addPlu(dm, {{"Bcode", "123"}, {"Name", "Milk"}, {"Recycle", 4}, {"barcode1", "11"}, {"barcode10", "1010"}});
    ASSERT_TRUE(dm.dxMDPLU.edit());
    EXPECT_EQ(dm.pluMemo.Bcode, QStringLiteral("123"));
    EXPECT_EQ(dm.pluMemo.Name, QStringLiteral("Milk"));
    EXPECT_EQ(dm.pluMemo.Recycle, 4);
    // The memo counts from 0 and the fields from 1, so barcode1 is at index 0 and barcode10 at
    // index 9.
    EXPECT_EQ(dm.pluMemo.barcode[0], QStringLiteral("11"));
    EXPECT_EQ(dm.pluMemo.barcode[9], QStringLiteral("1010"));
    // SetUp left the three flags off, so their being on here comes from edit().
    EXPECT_TRUE(CodeCheck);
    EXPECT_TRUE(PluNameCheck);
    EXPECT_TRUE(PluNameFilter);
    ASSERT_TRUE(dm.dxMDPLU.post());

    // A new row is checked against every stored code, not the last edited
    // row's memo.
    resetFlags();
    ASSERT_TRUE(dm.dxMDPLU.append());
    // Append switches on the name filter but leaves the code check as it was, which is why the
    // test sets CodeCheck by hand further down.
    EXPECT_TRUE(PluNameFilter);
    EXPECT_FALSE(CodeCheck);
    // The memo is what lets a row keep its own code. If 123 from the last edit were still in it,
    // typing 123 on the new row would pass as unchanged although a stored PLU has it.
    EXPECT_TRUE(dm.pluMemo.Bcode.isEmpty());
    CodeCheck = true;
    EXPECT_FALSE(dm.dxMDPLU.fieldByName(QStringLiteral("Bcode")).setText(QStringLiteral("123")));
}

TEST_F(DataModuleRules, PluFieldEventsCanBeDetachedForBulkLoads)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDPLU.open();
    addPlu(dm, {{"Name", "abc"}});
    DisablePluFieldEvents(dm);
    ASSERT_TRUE(dm.dxMDPLU.append());
    // With this flag on, "ABC" would be refused next to the stored "abc", because names are
    // compared without regard to case. Its acceptance below therefore shows that the event is
    // detached, not that the check is off.
    PluNameCheck = true;
    // Both field handles are fetched while the events are off and used again after they are back,
    // so they must follow the change and not keep the behaviour of the moment they were made.
    TdxField price = dm.dxMDPLU.fieldByName(QStringLiteral("Price"));
    TdxField weight = dm.dxMDPLU.fieldByName(QStringLiteral("WEIGHT"));
    EXPECT_TRUE(price.setAsFloat(10000000));
    EXPECT_TRUE(dm.dxMDPLU.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("ABC")));
    EXPECT_TRUE(weight.setText(QStringLiteral("true")));
    EXPECT_EQ(weight.text(), QStringLiteral("True")); // the plain conversion
    // The barcode entry conversion stays.
    EXPECT_TRUE(dm.dxMDPLU.fieldByName(QStringLiteral("Bcode")).setText(QStringLiteral("007")));
    EXPECT_EQ(dm.dxMDPLU.fieldByName(QStringLiteral("Bcode")).asString(), QStringLiteral("7"));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    EnablePluFieldEvents(dm);
    EXPECT_FALSE(price.setAsFloat(20000000));
    // The stored value has not changed since it read "True"; the attached event is what turns it
    // into "1".
    EXPECT_EQ(weight.text(), QStringLiteral("1"));
    // The single dialog belongs to the refused 20000000, as the list was still empty before the
    // events came back.
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(DataModuleRules, DepartmentRules)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDDep.open();
    // The flags are off at this point, so the rows are stored before edit() switches the code
    // check on.
    for (const char *name : {"Bread", "Milk"}) {
        ASSERT_TRUE(dm.dxMDDep.append());
        dm.dxMDDep.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(name));
        ASSERT_TRUE(dm.dxMDDep.post());
    }
    ASSERT_TRUE(dm.dxMDDep.locate(QStringLiteral("Name"), QStringLiteral("Milk")));
    ASSERT_TRUE(dm.dxMDDep.edit());
    EXPECT_TRUE(CodeCheck);
    TdxField name = dm.dxMDDep.fieldByName(QStringLiteral("Name"));

    // "Bread" is in another row and is refused, leaving "Milk" in the field. This is the same
    // check that PLU codes depend on, governed by CodeCheck.
    EXPECT_FALSE(name.setText(QStringLiteral("Bread")));
    EXPECT_EQ(name.asString(), QStringLiteral("Milk"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("This department name already exists."));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("Error"));

    EXPECT_TRUE(name.setText(QStringLiteral("Milk"))); // its own name
    EXPECT_TRUE(name.setText(QStringLiteral("Cheese")));
    // With the check off the duplicate "Bread" is accepted, and the dialog count stays at the one
    // from the first refusal.
    CodeCheck = false;
    EXPECT_TRUE(name.setText(QStringLiteral("Bread")));
    EXPECT_EQ(dialogs.shown.size(), 1);

    // Only "1" and "True" set a department flag; "yes" and empty text clear it without a message.
    // The WEIGHT field of a PLU differs here, since it refuses "yes" with "set error!".
    const struct {
        const char *typed;
        const char *shown;
    } flags[] = {{"1", "1"}, {"0", "0"}, {"True", "1"}, {"yes", "0"}, {"", "0"}};
    for (const auto &f : flags) {
        SCOPED_TRACE(f.typed);
        for (const char *field : {"Flag", "Flag1"}) {
            TdxField flag = dm.dxMDDep.fieldByName(QString::fromLatin1(field));
            EXPECT_TRUE(flag.setText(QString::fromLatin1(f.typed)));
            EXPECT_EQ(flag.displayText(), QString::fromLatin1(f.shown));
        }
    }
}

TEST_F(DataModuleRules, GroupPriceChecks)
{
    // The limit is written with '.' whatever the desktop's locale.
    const QLocale desktop;
    // Polish writes a decimal comma, so a message built with the default locale would read
    // 9999999,99 and fail the comparison. The earlier default was copied first and is put back at
    // the end, because it applies to the whole process.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    TDM dm;
    InstallTableRules(dm);
    dm.dxMdGroup.open();
    ASSERT_TRUE(dm.dxMdGroup.append());
    TdxField price = dm.dxMdGroup.fieldByName(QStringLiteral("Price"));
    EXPECT_TRUE(price.setText(QStringLiteral("9999999.99")));
    EXPECT_FALSE(price.setText(QStringLiteral("10000000")));
    EXPECT_FALSE(price.setText(QStringLiteral("-1")));
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text, kOver);
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Can't be less 0"));
    // The two refusals leave the last accepted value in place, not an empty field.
    EXPECT_EQ(price.text(), QStringLiteral("9999999.99"));
    QLocale::setDefault(desktop);
}

// A register row and whether it may be posted.
struct RegisterCase {
    const char *what;
    // Set on top of a new register already named "Shop 2", so a case that needs another name, such
    // as "name taken", overwrites it.
    Row row;
    bool posted;
    QString message;
    bool errorCaption;
};

// clang-format off
const RegisterCase kRegisterCases[] = {
    {"COM with port and speed", {{"TRANSTYPE", "COM"}, {"COMMNAME", "COM1"}, {"BAUDRATE", 9600}}, true, {}, false},
    {"COM without speed", {{"TRANSTYPE", "COM"}, {"COMMNAME", "COM1"}}, false, "COM NAME OR BaudRate is empty.", false},
    {"USB needs no port", {{"TRANSTYPE", "USB"}}, true, {}, false},
    {"unknown transport without port name",
     {{"TRANSTYPE", "XYZ"}, {"BAUDRATE", 9600}}, false, "COM NAME OR BaudRate is empty.", false},
    {"TCP with address and port", {{"TRANSTYPE", "TCP"}, {"IP", "10.0.0.5"}, {"PORT", 5000}}, true, {}, false},
    {"TCP without port", {{"TRANSTYPE", "TCP"}, {"IP", "10.0.0.5"}}, false, "IP OR PORT is empty.", false},
    {"UDP without address", {{"TRANSTYPE", "UDP"}, {"PORT", 5000}}, false, "IP OR PORT is empty.", false},
    {"name taken",
     {{"QELMNAME", "Shop 1"}, {"TRANSTYPE", "UDP"}, {"IP", "10.0.0.6"}, {"PORT", 5000}},
     false, "ECR Name not Unique", true},
    {"modem number as typed",
     {{"TRANSTYPE", "COM"}, {"COMMNAME", "COM1"}, {"BAUDRATE", 9600}, {"ISMODEM", T}, {"PHONENO", "022-123-45-67"}},
     true, {}, false},
    {"modem number with a line break and a command",
     {{"TRANSTYPE", "COM"}, {"COMMNAME", "COM1"}, {"BAUDRATE", 9600}, {"ISMODEM", T}, {"PHONENO", "0221\r\nATZ"}},
     false, "The phone number of register Shop 2 holds a line break or another control character. Enter the number on one line.", false},
    {"number with a tab on a network register",
     {{"TRANSTYPE", "UDP"}, {"IP", "10.0.0.6"}, {"PORT", 5000}, {"PHONENO", "12\t34"}},
     false, "The phone number of register Shop 2 holds a line break or another control character. Enter the number on one line.", false},
};
// clang-format on

TEST_F(DataModuleRules, RegisterListPosting)
{
    for (const RegisterCase &c : kRegisterCases) {
        SCOPED_TRACE(c.what);
        TDM dm;
        InstallTableRules(dm);
        TdxMemData &t = dm.dxMDIpSet;
        t.open();
        // This first register supplies the name that "name taken" collides with, and the count of
        // one that a refused post must leave.
        ASSERT_TRUE(t.append());
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Shop 1"));
        t.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("TCP"));
        t.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("10.0.0.1"));
        t.fieldByName(QStringLiteral("PORT")).setAsInteger(5000);
        ASSERT_TRUE(t.post());

        ASSERT_TRUE(t.append());
        // Comes before the case's own values so that they can replace it. The phone number
        // messages quote "Shop 2" from here.
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Shop 2"));
        for (const auto &[name, value] : c.row)
            ASSERT_TRUE(t.fieldByName(name).setValue(value));
        dialogs.shown.clear();
        // Register rules look at the whole row when it is posted, not at single fields as they are
        // set. The transport picks the fields required: TCP and UDP need address and port, USB
        // needs neither, and the unknown "XYZ" is treated like COM, so a speed of 9600 without a
        // port name is refused. Control characters in the phone number are refused even on a UDP
        // register that isn't marked as a modem.
        EXPECT_EQ(t.post(), c.posted);
        if (c.posted) {
            EXPECT_TRUE(dialogs.shown.isEmpty());
            EXPECT_EQ(t.storedRecordCount(), 2);
        } else {
            // The refused row stays open for insertion with its values, so it can be corrected and
            // posted again.
            EXPECT_EQ(t.state(), DataSetState::Insert);
            EXPECT_EQ(t.storedRecordCount(), 1);
            ASSERT_EQ(dialogs.shown.size(), 1);
            EXPECT_EQ(str(dialogs.shown[0].text), str(c.message));
            EXPECT_EQ(str(dialogs.shown[0].caption), c.errorCaption ? "Error" : "Information");
        }
    }
}

TEST_F(DataModuleRules, RegisterEditedWithItsOwnNameIsPostedButNotRenamedOntoAnother)
{
    TDM dm;
    InstallTableRules(dm);
    TdxMemData &t = dm.dxMDIpSet;
    t.open();
    // Both registers have the same address and port and are accepted; the name is what has to be
    // unique.
    for (const char *name : {"Shop 1", "Shop 2"}) {
        ASSERT_TRUE(t.append());
        t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QString::fromLatin1(name));
        t.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("UDP"));
        t.fieldByName(QStringLiteral("IP")).setAsString(QStringLiteral("10.0.0.1"));
        t.fieldByName(QStringLiteral("PORT")).setAsInteger(5000);
        ASSERT_TRUE(t.post());
    }
    ASSERT_TRUE(t.locate(QStringLiteral("QELMNAME"), QStringLiteral("Shop 2")));
    ASSERT_TRUE(t.edit());
    // Edit keeps the name the row started with. The uniqueness check needs it to tell a row's own
    // name from a clash, so changing just the port can be posted.
    EXPECT_EQ(dm.ecrNameMemo, QStringLiteral("Shop 2"));
    t.fieldByName(QStringLiteral("PORT")).setAsInteger(5001);
    EXPECT_TRUE(t.post());

    ASSERT_TRUE(t.edit());
    t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Shop 1"));
    // "Shop 1" differs from the remembered "Shop 2" and belongs to another row, so the post is
    // refused and the edit stays open.
    EXPECT_FALSE(t.post());
    EXPECT_EQ(t.state(), DataSetState::Edit);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("ECR Name not Unique"));

    // Moving away posts a pending edit (and it is refused the same way).
    t.fieldByName(QStringLiteral("QELMNAME")).setAsString(QStringLiteral("Shop 3"));
    t.first();
    // Browsing here means that the move ended the edit, and the search below finds the new name
    // among the stored rows, so it was posted and not dropped.
    EXPECT_EQ(t.state(), DataSetState::Browse);
    EXPECT_GE(t.findStoredRecord(QStringLiteral("QELMNAME"), QStringLiteral("Shop 3")), 0);
}

TEST_F(DataModuleRules, RegisterDebugFlagShownAsYesOrNo)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDIpSet.open();
    ASSERT_TRUE(dm.dxMDIpSet.append());
    TdxField debug = dm.dxMDIpSet.fieldByName(QStringLiteral("ISDEBUG"));
    debug.setAsBoolean(true);
    // Yes and No are display wording. The edit text is a separate conversion, which has to be
    // readable by setText again, or leaving the field untouched would change the flag.
    EXPECT_EQ(debug.displayText(), QStringLiteral("Yes"));
    // Typing the edit text back keeps the value.
    EXPECT_TRUE(debug.setText(debug.text()));
    EXPECT_TRUE(debug.asBoolean());
    debug.setAsBoolean(false);
    EXPECT_EQ(debug.displayText(), QStringLiteral("No"));
}

TEST_F(DataModuleRules, NextEcrId)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDIpSet.open();
    EXPECT_EQ(dm.NextEcrId(), 1);
    // Leaves 1 and 3 unused to show that gaps are not filled: the next id is the highest plus one,
    // here 5. An empty table gives 1.
    for (int id : {2, 4}) {
        ASSERT_TRUE(dm.dxMDIpSet.append());
        dm.dxMDIpSet.fieldByName(QStringLiteral("QELMID")).setAsInteger(id);
        // A different name per row, and a port and speed for COM, are needed here because post
        // would otherwise refuse the row.
        dm.dxMDIpSet.fieldByName(QStringLiteral("QELMNAME")).setAsString(QString::number(id));
        dm.dxMDIpSet.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(QStringLiteral("COM"));
        dm.dxMDIpSet.fieldByName(QStringLiteral("COMMNAME")).setAsString(QStringLiteral("COM1"));
        dm.dxMDIpSet.fieldByName(QStringLiteral("BAUDRATE")).setAsInteger(9600);
        ASSERT_TRUE(dm.dxMDIpSet.post());
    }
    EXPECT_EQ(dm.NextEcrId(), 5);
}

TEST_F(DataModuleRules, UserFormSeesTheCurrentRowName)
{
    TDM dm;
    InstallTableRules(dm);
    dm.dxMDUser.open();
    for (const char *name : {"Master", "Guest"}) {
        ASSERT_TRUE(dm.dxMDUser.append());
        dm.dxMDUser.fieldByName(QStringLiteral("C_USERNAME")).setAsString(QString::fromLatin1(name));
        ASSERT_TRUE(dm.dxMDUser.post());
    }
    dm.dxMDUser.first();
    // The name follows the cursor without being asked for, through first(), next() and deletion.
    EXPECT_EQ(dm.currentUserRowName, QStringLiteral("Master"));
    dm.dxMDUser.next();
    EXPECT_EQ(dm.currentUserRowName, QStringLiteral("Guest"));
    // Removing the last row moves the cursor back to the one before it, so the name becomes
    // "Master" again. Once no row is left it must be empty and not keep the deleted name.
    ASSERT_TRUE(dm.dxMDUser.deleteRecord());
    EXPECT_EQ(dm.currentUserRowName, QStringLiteral("Master"));
    ASSERT_TRUE(dm.dxMDUser.deleteRecord());
    EXPECT_TRUE(dm.currentUserRowName.isEmpty());
}

TEST_F(DataModuleRules, OpenRecvListReadsTheKindsFile)
{
    // Both spellings of the file name must be found, which matters where the file system tells
    // upper from lower case.
    for (const char *fileName : {"Daily.txt", "daily.txt"}) {
        SCOPED_TRACE(fileName);
        {
            // A separate module writes the file and is gone before the reading one is created, so
            // the row can reach the second module only through the file.
            TDM writer;
            writer.dxDailyRpt.open();
            ASSERT_TRUE(writer.dxDailyRpt.append());
            writer.dxDailyRpt.fieldByName(QStringLiteral("RECV_FILE")).setAsString(QStringLiteral("/tmp/r1.txt"));
            writer.dxDailyRpt.fieldByName(QStringLiteral("RECV_QELMID")).setAsInteger(3);
            ASSERT_TRUE(writer.dxDailyRpt.post());
            ASSERT_TRUE(writer.dxDailyRpt.writeTextFile(SysInfo.DataPath + QString::fromLatin1(fileName)));
        }
        TDM dm;
        InstallTableRules(dm);
        QString error;
        ASSERT_TRUE(dm.OpenRecvList(QStringLiteral("Daily"), &error)) << error.toStdString();
        EXPECT_TRUE(dm.dxDailyRpt.isActive());
        ASSERT_EQ(dm.dxDailyRpt.storedRecordCount(), 1);
        EXPECT_EQ(dm.dxDailyRpt.storedValue(QStringLiteral("RECV_FILE"), 0).toString(), QStringLiteral("/tmp/r1.txt"));
        EXPECT_EQ(dm.dxDailyRpt.storedValue(QStringLiteral("RECV_QELMID"), 0).toInt(), 3);
        // Without this, "Daily.txt" would still be there in the second round and could be read in
        // place of "daily.txt".
        QFile::remove(SysInfo.DataPath + QString::fromLatin1(fileName));
    }

    // No file: an open, empty list; an unknown kind does nothing.
    TDM dm;
    EXPECT_TRUE(dm.OpenRecvList(QStringLiteral("Fiscal")));
    EXPECT_TRUE(dm.dxFiscal.isActive());
    EXPECT_TRUE(dm.dxFiscal.isEmpty());
    // An unknown kind also returns true, so the result alone does not tell that a list was opened.
    EXPECT_TRUE(dm.OpenRecvList(QStringLiteral("nothing")));
}

} // namespace
