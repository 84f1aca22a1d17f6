/*
 * Checks that the grid model mirrors a TdxMemData table while records are added, edited, moved,
 * deleted, filtered and loaded. The model is built on an open table and hears of later changes
 * from it; edits made through the model go back into the table and are posted by submit or dropped
 * by revert. A QAbstractItemModelTester is attached before the changes begin, so a signal that
 * breaks Qt's model rules ends the run. Signal spies count how the changes were announced.
 */
#include "TableFixtures.h"

#include "core/table/TdxMemTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void addRegister(TdxMemData &t, const QString &name, int ord)
{
    ASSERT_TRUE(t.append());
    t.fieldByName("QELMNAME").setAsString(name);
    t.fieldByName("ORD").setAsInteger(ord);
    // An odd ORD sets the flag and an even one clears it, so the check box state can be foretold
    // from the number.
    t.fieldByName("ISDEBUG").setAsBoolean(ord % 2);
    ASSERT_TRUE(t.post());
}

} // namespace

TEST(TableModel, FollowsTheTableThroughEveryChange)
{
    TdxMemData t("dxMDIpSet");
    defineRegisterList(t);
    ASSERT_TRUE(t.open());
    TdxMemTableModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Hidden fields (RecId, MCTYPEID) are no columns.
    EXPECT_EQ(model.columnCount(), 12);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "QELMNAME");

    // Sorting is set before the records arrive, so each post has to insert at the sorted place: B,
    // A, C end up as A, B, C.
    t.setSortedField("ORD");
    addRegister(t, "B", 20);
    addRegister(t, "A", 10);
    addRegister(t, "C", 30);
    ASSERT_EQ(model.rowCount(), 3);
    const int nameCol = model.columnOfField(t.fieldIndex("QELMNAME"));
    const int ordCol = model.columnOfField(t.fieldIndex("ORD"));
    EXPECT_EQ(model.index(0, nameCol).data().toString(), "A");
    EXPECT_EQ(model.index(0, model.columnOfField(t.fieldIndex("ISDEBUG"))).data(Qt::CheckStateRole).toInt(),
              int(Qt::Unchecked));

    // Editing through the grid: the record moves to its place on submit.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // Raises A from 10 to 25, between B at 20 and C at 30. The row stays first while the edit is
    // open and moves to row 1 when it is posted.
    ASSERT_TRUE(model.setData(model.index(0, ordCol), 25));
    EXPECT_EQ(t.state(), DataSetState::Edit);
    EXPECT_EQ(model.index(0, ordCol).data().toString(), "25");
    ASSERT_TRUE(model.submit());
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model.index(1, nameCol).data().toString(), "A");

    // Text typed into a cell goes through the field's conversion.
    EXPECT_FALSE(model.setData(model.index(0, ordCol), QString("x")));
    model.revert();
    EXPECT_EQ(t.state(), DataSetState::Browse);

    // Takes out B, leaving A and C, so the insert at row 2 below is an append at the end.
    ASSERT_TRUE(model.removeRows(0, 1));
    EXPECT_EQ(model.rowCount(), 2);
    ASSERT_TRUE(model.insertRows(2, 1));
    EXPECT_EQ(model.rowCount(), 3);

    t.setSortOptions(soDesc);
    EXPECT_EQ(model.index(0, nameCol).data().toString(), "C");
    t.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(TableModel, BulkWorkUnderDisabledControlsEndsInOneReset)
{
    TdxMemData t("dxMDIpSet");
    defineRegisterList(t);
    ASSERT_TRUE(t.open());
    TdxMemTableModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    addRegister(t, "A", 1);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    t.disableControls();
    // ORD runs from 2 to 21, which with the record already there makes 21 rows.
    for (int i = 0; i < 20; ++i)
        addRegister(t, QString("R%1").arg(i), i + 2);
    // The edit is there so that a changed record, not just inserted ones, is covered by the single
    // reset.
    t.first();
    ASSERT_TRUE(t.edit());
    t.fieldByName("QELMNAME").setAsString("Z");
    ASSERT_TRUE(t.post());
    EXPECT_EQ(model.rowCount(), 1); // not told yet
    t.enableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(model.rowCount(), 21);

    // A file read is one reset too.
    QTemporaryDir dir;
    ASSERT_TRUE(t.writeBinaryFile(dir.filePath("QelmCom.Bin")));
    // Drops the reset counted above, so the next count belongs to the file read alone.
    resets.clear();
    ASSERT_TRUE(t.readBinaryFile(dir.filePath("QelmCom.Bin")));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 21);
}

TEST(TableModel, FollowsAFilteredTable)
{
    TdxMemData t("dxMDIpSet");
    defineRegisterList(t);
    ASSERT_TRUE(t.open());
    TdxMemTableModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The handler reads the stored value at the given position, not the current record's. ORD 200
    // fails the test, so that record is stored but gets no row.
    t.setFilterHandler([](const TdxMemData &d, int pos) { return d.storedValue("ORD", pos).toInt() < 100; });
    t.setFiltered(true);
    addRegister(t, "A", 1);
    addRegister(t, "Hidden", 200);
    addRegister(t, "B", 2);
    EXPECT_EQ(t.storedRecordCount(), 3);
    EXPECT_EQ(model.rowCount(), 2);
    const int nameCol = model.columnOfField(t.fieldIndex("QELMNAME"));
    EXPECT_EQ(model.index(1, nameCol).data().toString(), "B");
    // The last post left B current; without this step the delete would take B instead of A.
    t.first();
    ASSERT_TRUE(t.deleteRecord());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, nameCol).data().toString(), "B");
}
