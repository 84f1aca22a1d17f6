#include "reports/RecordDecoders.h"

#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "editors/PluRecord.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestFiles.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr int W = 40;

RecordBytes bytes(const QByteArray &b)
{
    return RecordBytes(b.constData(), size_t(b.size()));
}

// Records written by the download's own encoder come back as they went.
class DecodeRoundTrip : public DataModuleFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(GetParam()));
        ASSERT_TRUE(DM->dxMDPLU.open());
    }
};

TEST_P(DecodeRoundTrip, EncodedRecordDecodesToItsValues)
{
    const int type = GetParam();
    TdxMemData &t = DM->dxMDPLU;
    DisablePluFieldEvents(*DM);
    ASSERT_TRUE(t.append());
    const QList<std::pair<const char *, QVariant>> values = {
        {"PluNo", 4321},          {"Bcode", "5901234123457"},       {"Name", "Chleb żytni"},
        {"Price", 12.34},         {"DepId", 5},                     {"Stock", 1.5},
        {"Recycle", 7},           {"Unit", "kg"},                   {"TaxIndex", "g"},
        {"WEIGHT", true},         {"WarnStocks", 0.25},             {"DescriptionAdd1", "1 - AUTOMATIC"},
        {"DescriptionType3", "2 - ASSIGNED TO PLU NUMBER"},        {"LinkPluNo", 1234},
        {"GDPLUDESCRIPTIONLEN", "Opis"}};
    for (const auto &[name, value] : values)
        ASSERT_TRUE(t.fieldByName(QString::fromUtf8(name)).setValue(value)) << name;
    ASSERT_TRUE(t.post()) << str(t.lastError());
    EnablePluFieldEvents(*DM);

    const PluRecordLayout layout = PluRecordLayout::of(type, false);
    QByteArray record(layout.size, '\0');
    QString error;
    ASSERT_TRUE(BuildPluRecord(t, PluColumns(t), t.storagePosition(0), layout, true, record.data(), &error))
        << str(error);
    ASSERT_EQ(PluDataRecordSize(type, W), layout.size);

    const std::optional<TPluDataRec> r = DecodePluData(bytes(record), 0, type, W);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->empty);
    EXPECT_EQ(r->number, 4321);
    EXPECT_EQ(r->code, QStringLiteral("5901234123457"));
    EXPECT_EQ(r->name, QStringLiteral("Chleb żytni"));
    EXPECT_DOUBLE_EQ(r->price, 12.34);
    EXPECT_EQ(r->department, 5);
    EXPECT_DOUBLE_EQ(r->stock, 1.5);
    EXPECT_EQ(r->group, 7);
    EXPECT_EQ(r->unit, QStringLiteral("kg"));
    EXPECT_EQ(r->taxIndex, 7);
    EXPECT_TRUE(r->weight);
    // Only machine types 1 and 2 send a warning level.
    EXPECT_DOUBLE_EQ(r->warnStock, type == 2 ? 0.25 : 0.0);
    EXPECT_EQ(r->descriptionNumbers, (std::array<int, 5>{type == 2 ? 1 : 0, 0, 0, 0, 0}));
    EXPECT_EQ(r->descriptionTypes, (std::array<int, 5>{0, 0, type == 2 ? 2 : 0, 0, 0}));
    EXPECT_EQ(r->linkPluNo, type == 2 ? 1234 : 0);
    EXPECT_EQ(r->hasExtraBarcodes, type == 2);
    EXPECT_EQ(r->description, type == 6 ? QStringLiteral("Opis") : QString());

    // The same record behind a real-data index decodes alike, numbered by the index.
    const QByteArray real = QByteArray::fromHex("0a000000") + record.left(PluRealDataRecordBytes(type, W) - 4);
    const std::optional<TPluDataRec> rr = DecodePluRealData(bytes(real), 0, type, W);
    ASSERT_TRUE(rr);
    EXPECT_EQ(rr->number, 11);
    EXPECT_EQ(rr->code, r->code);
    EXPECT_EQ(rr->name, r->name);
    EXPECT_DOUBLE_EQ(rr->price, r->price);
    EXPECT_EQ(rr->department, r->department);
    EXPECT_EQ(rr->taxIndex, r->taxIndex);
    EXPECT_EQ(rr->weight, r->weight);
    EXPECT_EQ(rr->linkPluNo, r->linkPluNo);
    EXPECT_EQ(rr->descriptionTypes, r->descriptionTypes);
    EXPECT_TRUE(rr->description.isEmpty());
    EXPECT_FALSE(rr->hasExtraBarcodes);
}

INSTANTIATE_TEST_SUITE_P(MachineTypes, DecodeRoundTrip, ::testing::Values(0, 2, 6));

// Hand-made blocks: the markers and bounds.
TEST(RecordDecoders, EmptyMarkersAndBounds)
{
    // An all-0xFF slot: empty, no tax, department 256, stripped code of zeros.
    const QByteArray ff(90, char(0xFF));
    const std::optional<TPluDataRec> slot = DecodePluData(bytes(ff), 0, 2, W);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->empty);
    EXPECT_EQ(slot->taxIndex, 0);
    EXPECT_EQ(slot->department, 256);
    EXPECT_EQ(slot->code, QStringLiteral("00000000000000"));

    // "987" packed, tax byte 0 is A, the type-2 flag only when exactly 1.
    QByteArray rec(90, '\0');
    rec.replace(0, 7, QByteArray::fromHex("00000000000987"));
    rec[W + 21] = 0;
    rec[W + 49] = 2;
    const std::optional<TPluDataRec> code = DecodePluData(bytes(rec), 0, 2, W);
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->empty);
    EXPECT_EQ(code->code, QStringLiteral("987"));
    EXPECT_EQ(code->taxIndex, 1);
    EXPECT_FALSE(code->hasExtraBarcodes);

    // A span of exactly one record decodes; one byte less, or a second
    // record cut off, does not.
    const QByteArray one(80, char(0xFF));
    EXPECT_TRUE(DecodePluData(bytes(one), 0, 0, W));
    EXPECT_FALSE(DecodePluData(bytes(one.left(79)), 0, 0, W));
    EXPECT_FALSE(DecodePluData(bytes(one), 1, 0, W));
    EXPECT_FALSE(DecodePluData(bytes(one), -1, 0, W));
    EXPECT_FALSE(DecodePluData(bytes(ff), 0, 6, W)); // 128 bytes needed

    // Real-data index 0 is PLU 1; tax byte 0 is A.
    QByteArray real(84, '\0');
    real.replace(4, 7, QByteArray::fromHex("00000000000123"));
    const std::optional<TPluDataRec> first = DecodePluRealData(bytes(real), 0, 0, W);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 1);
    EXPECT_EQ(first->code, QStringLiteral("123"));
    EXPECT_EQ(first->taxIndex, 1);
    EXPECT_FALSE(DecodePluRealData(bytes(real), 0, 2, W)); // 94 bytes needed
    // An index no PLU has gives number 0, never a wrapped one.
    for (const char *index : {"ffffff7f", "ffffffff", "00000080"}) {
        real.replace(0, 4, QByteArray::fromHex(index));
        const std::optional<TPluDataRec> odd = DecodePluRealData(bytes(real), 0, 0, W);
        ASSERT_TRUE(odd) << index;
        EXPECT_EQ(odd->number, 0) << index;
    }
    real.replace(0, 4, QByteArray::fromHex("feffff7f"));
    EXPECT_EQ(DecodePluRealData(bytes(real), 0, 0, W)->number, std::numeric_limits<int>::max());

    // Extra-barcode entries: zeros and 0xFF are empty; the number low byte first.
    struct EntryCase {
        const char *hex;
        bool empty;
        const char *code;
        int number;
    } entries[] = {
        {"00000000000000 0000 00000000000000", true, "", 0},
        {"FFFFFFFFFFFFFF FFFF FFFFFFFFFFFFFF", true, "00000000000000", 65535},
        {"00000005901234 2C01 00000000000000", false, "5901234", 300},
    };
    for (const EntryCase &c : entries) {
        const QByteArray e = QByteArray::fromHex(QByteArray(c.hex).replace(' ', ""));
        ASSERT_EQ(e.size(), 16);
        const std::optional<TPluDataRec> d = DecodeCodeEntry(bytes(e), 0);
        ASSERT_TRUE(d) << c.hex;
        EXPECT_EQ(d->empty, c.empty) << c.hex;
        EXPECT_EQ(d->code, QString::fromLatin1(c.code)) << c.hex;
        EXPECT_EQ(d->number, c.number) << c.hex;
        EXPECT_FALSE(DecodeCodeEntry(bytes(e.left(15)), 0));
    }

    // Descriptions: 34 characters without a terminator; numbers at 34 and 36.
    QByteArray desc(40, 'x');
    desc.replace(34, 6, QByteArray::fromHex("2C0104FFFFFF"));
    const std::optional<TPluDescription> pd = DecodePluDescription(bytes(desc), 0);
    ASSERT_TRUE(pd);
    EXPECT_EQ(pd->text, QString(34, QLatin1Char('x')));
    EXPECT_EQ(pd->number, 300);
    const std::optional<TGeneralDescription> gd = DecodeGeneralDescription(bytes(desc), 0);
    ASSERT_TRUE(gd);
    EXPECT_EQ(gd->number, 4);
    EXPECT_FALSE(DecodeGeneralDescription(bytes(desc.left(39)), 0));
}

} // namespace
