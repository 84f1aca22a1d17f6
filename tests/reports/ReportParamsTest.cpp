/*
 * Checks how the input of a report form becomes the parameter bytes of its request, and how those
 * bytes are kept. A table of inputs with expected hex drives BuildReportParams, and further tests
 * cover the messages for input that cannot be sent and the variant chosen for a command. The
 * remaining tests write the bytes through WriteReportParam into a report's part file and the
 * global ReportParams buffer, then read them back per file. That buffer and its length outlive a
 * single test, so the fixture resets both before each one.
 */
#include "reports/ReportParams.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "tests/support/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using V = ReportParamVariant;

// Lets a table row set just the fields it is about, in one expression. Fields the lambda leaves
// alone keep the defaults of ReportParamValues, and several rows rely on that: "group record date
// X" sets no mode and still expects the mode byte 00.
ReportParamValues values(std::function<void(ReportParamValues &)> set)
{
    ReportParamValues v;
    set(v);
    return v;
}

// A fixed time makes the fiscal daily row predictable: after two zero bytes come 15 03 09 and 14
// 05 09, the date and time with two decimal digits per byte.
const QDateTime queuedAt(QDate(2015, 3, 9), QTime(14, 5, 9));

struct ParamCase {
    const char *name;
    V variant;
    ReportParamValues values;
    const char *hex; // nullptr: no bytes
};

// Numbers and dates are packed as two decimal digits per byte, so 7 and 42 give 07 42, and 12 and
// 3456 give 0012 3456. Tax letters and the clerk go as characters: C is 43, "3" is 33, and a clerk
// that is no number falls back to "1", 31. The number forms of group record and fiscal periodical
// start with 00, their date forms with 01. An empty hex string differs from nullptr: the build
// succeeds with zero bytes.
const ParamCase paramCases[] = {
    {"mode X", V::Mode, values([](auto &v) { v.mode = 0; }), "00"},
    {"mode Z", V::Mode, values([](auto &v) { v.mode = 1; }), "01"},
    {"mode out of range", V::Mode, values([](auto &v) { v.mode = 2; }), nullptr},
    {"tax C to E", V::TaxRange, values([](auto &v) { v.taxFrom = "C", v.taxTo = "E"; }), "4345"},
    {"tax without second letter", V::TaxRange, values([](auto &v) { v.taxFrom = "C"; }), nullptr},
    {"tax letter outside A..G", V::TaxRange, values([](auto &v) { v.taxFrom = "A", v.taxTo = "H"; }), nullptr},
    {"group 7 to 42", V::GroupRange, values([](auto &v) { v.from = 7, v.to = 42; }), "0742"},
    {"group above 99", V::GroupRange, values([](auto &v) { v.from = 7, v.to = 100; }), nullptr},
    {"cashier clerk 3, Z", V::Cashier, values([](auto &v) { v.clerk = "3", v.mode = 1; }), "3301"},
    {"cashier clerk not a number", V::Cashier, values([](auto &v) { v.clerk = "x"; }), "3100"},
    {"cashier without clerk", V::Cashier, values([](auto &) {}), nullptr},
    {"month 201501", V::FiscalMonth, values([](auto &v) { v.month = "201501"; }), "201501"},
    {"month with blanks around", V::FiscalMonth, values([](auto &v) { v.month = " 201502 "; }), "201502"},
    {"month of five characters", V::FiscalMonth, values([](auto &v) { v.month = "20151"; }), "201501"},
    {"month hex letters pass", V::FiscalMonth, values([](auto &v) { v.month = "2A15B1"; }), "2a15b1"},
    {"month 201513 goes unchanged", V::FiscalMonth, values([](auto &v) { v.month = "201513"; }), "201513"},
    {"month 2015", V::FiscalMonth, values([](auto &v) { v.month = "2015"; }), nullptr},
    {"month with a non-hex character", V::FiscalMonth, values([](auto &v) { v.month = "2015G1"; }), nullptr},
    {"month empty", V::FiscalMonth, values([](auto &v) { v.month = "  "; }), nullptr},
    {"group record number Z 1..99", V::GroupRecordNumber, values([](auto &v) { v.mode = 1, v.from = 1, v.to = 99; }),
     "00010199"},
    {"group record number below 1", V::GroupRecordNumber, values([](auto &v) { v.from = 0; }), nullptr},
    {"group record date X", V::GroupRecordDate, values([](auto &v) { v.dateFrom = "201401", v.dateTo = "201402"; }),
     "0100201401201402"},
    {"group record date, second too short", V::GroupRecordDate,
     values([](auto &v) { v.dateFrom = "201401", v.dateTo = "2014"; }), nullptr},
    {"fiscal periodical number 12..3456", V::FiscalPeriodNumber, values([](auto &v) { v.from = 12, v.to = 3456; }),
     "0000123456"},
    {"fiscal periodical number above 9999", V::FiscalPeriodNumber, values([](auto &v) { v.from = 1, v.to = 10000; }),
     nullptr},
    {"fiscal periodical date", V::FiscalPeriodDate, values([](auto &v) { v.dateFrom = "150311", v.dateTo = "150311"; }),
     "01150311150311"},
    {"fiscal periodical date with a blank", V::FiscalPeriodDate,
     values([](auto &v) { v.dateFrom = "15 311", v.dateTo = "150311"; }), nullptr},
    {"fiscal daily", V::FiscalDaily, values([](auto &) {}), "0000150309140509"},
    {"no parameters", V::None, values([](auto &) {}), ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParamCase. Without it a row would be printed as a raw byte dump.
void PrintTo(const ParamCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportParamBytes : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ReportParamBytes, Build)
{
    const ParamCase &c = GetParam();
    QString error;
    const auto bytes = BuildReportParams(c.variant, c.values, queuedAt, &error);
    // For a refused row value_or keeps the message valid in both cases and shows the bytes that
    // were built by mistake.
    if (!c.hex) {
        EXPECT_FALSE(bytes.has_value()) << c.name << ": " << bytes.value_or("").toHex().constData();
        return;
    }
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(bytes.has_value()) << c.name << ": " << qPrintable(error);
    // toHex gives lower-case digits, so the table's hex must be lower case too, as in "2a15b1" for
    // the input "2A15B1".
    EXPECT_EQ(bytes->toHex(), QByteArray(c.hex)) << c.name;
    // ReportParamsLength has to agree with what is really built, since reading the parameters back
    // stops at the form's length.
    EXPECT_EQ(bytes->size(), ReportParamsLength(c.variant)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, ReportParamBytes, ::testing::ValuesIn(paramCases));

TEST(ReportParamCheck, OnlyEmptyMonthAndMissingClerkStopTheUpload)
{
    ProgramFolder folder;
    folder.activate();
    // The messages are the keyed texts of the language in use.
    QString message;
    EXPECT_FALSE(CheckReportParams(V::FiscalMonth, values([](auto &v) { v.month = " "; }), &message));
    // Checked before the comparison, because two empty strings would also compare equal if the
    // text were not found.
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(message, LangKey(QStringLiteral("L138"), QString()));
    EXPECT_FALSE(CheckReportParams(V::Cashier, {}, &message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(message, LangKey(QStringLiteral("L139"), QString()));
    // A month that cannot be converted passes the check: the refusal below
    // says why nothing is requested.
    EXPECT_TRUE(CheckReportParams(V::FiscalMonth, values([](auto &v) { v.month = "2015"; })));
    // Missing tax letters pass this check although BuildReportParams yields nothing for them;
    // ReportRequestRefusal reports that case.
    EXPECT_TRUE(CheckReportParams(V::TaxRange, {}));
}

// Values a form cannot send are refused with the reason, in the program's
// language; values that can be sent are not.
TEST(ReportParamCheck, ARequestThatCannotBeSentSaysWhy)
{
    ProgramFolder folder;
    // The refusals below are compared with literal Polish text, so the result depends on this
    // language setting.
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    folder.activate();
    const struct {
        const char *name;
        V variant;
        ReportParamValues values;
        // There are three cases: a text is the exact refusal, "" means no refusal, and nullptr
        // means the message comes from CheckReportParams and is compared by its key.
        const char *refusal; // empty: something can be sent
    } cases[] = {
        {"no tax letter", V::TaxRange, {}, "Nie wybrano liter stawek VAT.\nNie zlecono żadnego odczytu."},
        {"one tax letter", V::TaxRange, values([](auto &v) { v.taxTo = "B"; }),
         "Nie wybrano liter stawek VAT.\nNie zlecono żadnego odczytu."},
        {"tax A to G", V::TaxRange, values([](auto &v) { v.taxFrom = "A", v.taxTo = "G"; }), ""},
        {"month too short", V::FiscalMonth, values([](auto &v) { v.month = "2015"; }),
         "Tekst daty \"2015\" jest za krótki.\nNie zlecono żadnego odczytu."},
        {"empty month", V::FiscalMonth, values([](auto &v) { v.month = " "; }), nullptr},
        {"group above 99", V::GroupRange, values([](auto &v) { v.from = 7, v.to = 100; }),
         "Numer 100 jest poza zakresem od 1 do 99.\nNie zlecono żadnego odczytu."},
        {"mode out of range", V::Mode, values([](auto &v) { v.mode = 2; }),
         "Tryb 2 nie jest ani X, ani Z.\nNie zlecono żadnego odczytu."},
        {"no parameters", V::None, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString refusal = ReportRequestRefusal(c.variant, c.values, queuedAt);
        // "" is a non-null pointer, so rows that can be sent take this branch and require an empty
        // refusal.
        if (c.refusal) {
            EXPECT_EQ(refusal.toStdString(), c.refusal);
        } else {
            // The check's own message.
            EXPECT_EQ(refusal, LangKey(QStringLiteral("L138"), QString()));
            EXPECT_FALSE(refusal.isEmpty());
        }
    }
}

// Two characters are read as hex digits, not only decimal ones, which is why a month such as
// "2A15B1" passes. A single character fills the low half, so "20151" splits into 20, 15 and 1 and
// ends in 01. Empty or non-hex text gives no value.
TEST(ReportParamCheck, BcdPairs)
{
    EXPECT_EQ(BcdPair(u"45"), 0x45);
    EXPECT_EQ(BcdPair(u"2A"), 0x2A);
    EXPECT_EQ(BcdPair(u"1"), 0x01);
    EXPECT_FALSE(BcdPair(u""));
    EXPECT_FALSE(BcdPair(u"1G"));
}

// The optional second argument picks the date form over the number form: the group record command
// with true gives GroupRecordDate, while the fiscal periodical command without it gives
// FiscalPeriodNumber.
TEST(ReportParamVariants, CommandsOfTheForms)
{
    EXPECT_EQ(ReportParamVariantFor(ctUpXPluRpt), V::Mode);
    EXPECT_EQ(ReportParamVariantFor(ctUpRecycleRep), V::Mode);
    EXPECT_EQ(ReportParamVariantFor(ctUpPluForTaxReport), V::TaxRange);
    EXPECT_EQ(ReportParamVariantFor(ctUpGroupRecordsDetail, true), V::GroupRecordDate);
    EXPECT_EQ(ReportParamVariantFor(ctUpFiscalPeriodicalReportSummary), V::FiscalPeriodNumber);
    EXPECT_EQ(ReportParamVariantFor(ctUpFiscalMonthReportDetail), V::FiscalMonth);
    EXPECT_EQ(ReportParamVariantFor(ctUpFiscalDailyReport), V::FiscalDaily);
    EXPECT_EQ(ReportParamVariantFor(ctUpDailyReport), V::None);
    EXPECT_EQ(ReportParamVariantFor(ctUpPluChangeReport), V::None);
}

class ReportParamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A non-zero filler makes it visible whether a write clears the rest of the buffer; with
        // zeros the check in WriteFillsFileAndBuffer would prove nothing.
        ReportParams.fill(0xEE);
        ReportParamsLen = 0;
    }
    QString path(const char *name) { return dir.filePath(QString::fromLatin1(name)); }
    // A file that cannot be opened returns a marker instead of an empty array, so the tests can
    // tell a missing file from an empty one.
    static QByteArray content(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(ReportParamFiles, WriteFillsFileAndBuffer)
{
    // A report read again: its earlier file stays whole until the new one is.
    const QString file = path("upX_3_.txt");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(300, 'r'));
    old.close();
    QFile oldPart(ReceivedFiles::partOf(file));
    ASSERT_TRUE(oldPart.open(QIODevice::WriteOnly));
    oldPart.write(QByteArray(300, 'p')); // a part is replaced, not overwritten in part
    oldPart.close();

    QByteArray sent;
    ASSERT_TRUE(
        WriteReportParam(file, V::Cashier, values([](auto &v) { v.clerk = "3", v.mode = 1; }), queuedAt, &sent));
    // The 300 old bytes are gone: only '3' (0x33) and mode 1 remain. The finished report beside it
    // is untouched.
    EXPECT_EQ(content(ReceivedFiles::partOf(file)), QByteArray("\x33\x01", 2));
    EXPECT_EQ(content(file), QByteArray(300, 'r'));
    EXPECT_EQ(sent, QByteArray("\x33\x01", 2));
    EXPECT_EQ(ReportParamsLen, 2);
    EXPECT_EQ(ReportParamsBytes(), QByteArray("\x33\x01", 2));
    // Everything after the two bytes must be zero, although SetUp had filled it with 0xEE.
    for (int i = 2; i < ReportParamsSize; ++i)
        ASSERT_EQ(ReportParams[i], 0) << i;
}

TEST_F(ReportParamFiles, FailedWriteLeavesAnEmptyFileAndTheBuffer)
{
    // Gives the buffer known content, so the last line can show that a failed write leaves it
    // alone.
    StoreReportParams(QByteArray("\x01", 1));
    const QString file = path("upX_4_.txt");
    QString error;
    EXPECT_FALSE(
        WriteReportParam(file, V::TaxRange, values([](auto &v) { v.taxFrom = "C"; }), queuedAt, nullptr, &error));
    // An empty result here means the part file exists with no bytes, as a missing one would read
    // "<missing>".
    EXPECT_EQ(content(ReceivedFiles::partOf(file)), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReportParamsBytes(), QByteArray("\x01", 1));
}

TEST_F(ReportParamFiles, FormWithoutParametersKeepsTheBytes)
{
    // The explicit length is needed because the data starts with a zero byte, where a plain C
    // string would end.
    StoreReportParams(QByteArray("\x00\x01\x01\x99", 4));
    ClearReportParamsLen();
    EXPECT_EQ(ReportParamsLen, 0);
    EXPECT_TRUE(ReportParamsBytes().isEmpty());
    // Clearing resets just the length; the fourth byte is still in the buffer.
    EXPECT_EQ(ReportParams[3], 0x99);
}

TEST_F(ReportParamFiles, BufferNeverTakesMoreThan256Bytes)
{
    StoreReportParams(QByteArray(300, 'p'));
    EXPECT_EQ(ReportParamsLen, ReportParamsSize);
    EXPECT_EQ(ReportParamsBytes(), QByteArray(256, 'p'));
}

TEST_F(ReportParamFiles, EachReportKeepsItsOwnParameters)
{
    // X first, Z second for the same busy register: the first still reads X.
    const QString first = path("upX_5_a.txt"), second = path("upX_5_b.txt");
    ASSERT_TRUE(WriteReportParam(first, V::Mode, values([](auto &v) { v.mode = 0; }), queuedAt));
    ASSERT_TRUE(WriteReportParam(second, V::Mode, values([](auto &v) { v.mode = 1; }), queuedAt));
    // The shared buffer holds only the latest write, so the parameters of the first report can be
    // had from its file alone.
    EXPECT_EQ(ReportParamsBytes(), QByteArray("\x01", 1));
    EXPECT_EQ(ReadReportParamFile(first, V::Mode), QByteArray("\x00", 1));
    EXPECT_EQ(ReadReportParamFile(second, V::Mode), QByteArray("\x01", 1));
}

TEST_F(ReportParamFiles, ReadStopsAtTheFormsLength)
{
    // A receive file the worker has already filled with the report.
    const QString file = path("upX_6_.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x20\x15\x01", 3) + QByteArray(600, 'R'));
    f.close();
    // The form takes three bytes, so the 600 bytes of report text after them are not returned.
    // Here the bytes stand in the report file itself, with no part file beside it.
    EXPECT_EQ(ReadReportParamFile(file, V::FiscalMonth), QByteArray("\x20\x15\x01", 3));
    EXPECT_TRUE(ReadReportParamFile(file, V::None).isEmpty());
    // A missing file gives an empty array, the same as a form without parameters, so the caller
    // cannot tell the two apart by the result.
    EXPECT_TRUE(ReadReportParamFile(path("missing.txt"), V::Mode).isEmpty());
}

} // namespace
