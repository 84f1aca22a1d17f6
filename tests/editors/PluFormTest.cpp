/*
 * Drives the PLU editor window as a user would: real clicks and keys on its buttons and grid, with
 * message boxes, file dialogs and the input box answered from queues. A test usually creates the
 * form, loads a small table through a text file, acts, and compares the table as "number:name:tax"
 * strings along with the messages shown. The editor, the grid model and the tests all work on the
 * one table in the data module. The form reads its table file when created and writes it when
 * destroyed, so the form has to go before the data module closes. Helpers at the top build a small
 * .xls file byte by byte for the import test.
 */
#include "editors/ui/PluForm.h"

#include "comm/ui/DownloadForm.h"
#include "core/DataModule.h"
#include "core/ModelLimits.h"
#include "core/SharedConstants.h"
#include "core/Spreadsheet.h"
#include "core/SysInfo.h"
#include "core/table/Cp1250.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "core/ui/McTypeSetForm.h"
#include "editors/PluTable.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Polls while the event loop runs, so queued signals and focus changes can take effect. The
// condition is asked once more at the end, so one that comes true during the last wait still
// counts.
bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(5);
    return condition();
}

// A text table file: tab-separated lines, CR LF, Windows-1250.
QByteArray textFile(const QStringList &lines)
{
    // The last line is terminated too, so a file has exactly as many CR LF pairs as lines.
    return toCp1250(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// --- A minimal legacy .xls: one BIFF8 workbook stream in a compound file.

void put16(QByteArray *b, quint16 v)
{
    // The file format is little-endian, so the bytes are laid out explicitly instead of copying
    // the host's integer.
    char raw[2];
    qToLittleEndian(v, raw);
    b->append(raw, 2);
}

void put32(QByteArray *b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b->append(raw, 4);
}

// Each BIFF record is a type, the length of the body and the body. The length excludes these four
// leading bytes, which the sheet position below has to allow for.
void record(QByteArray *stream, quint16 type, const QByteArray &body)
{
    put16(stream, type);
    put16(stream, quint16(body.size()));
    stream->append(body);
}

QByteArray utf16(const QString &text)
{
    // The length is in bytes, two per UTF-16 unit. This constructor copies, so the result does not
    // depend on the string passed in.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Body of the record that opens a substream: 0x0600 says BIFF8, and the kind is 0x0005 for the
// workbook globals or 0x0010 for a worksheet.
QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(&b, 0x0600);
    put16(&b, kind);
    put16(&b, 0x0DBB);
    put16(&b, 0x07CC);
    put32(&b, 0);
    put32(&b, 6);
    return b;
}

// One sheet "Sheet1"; the k-th text cell shows strings[k].
QByteArray xlsWorkbook(const QStringList &strings, const std::vector<std::pair<int, int>> &textCells,
                       const std::vector<std::tuple<int, int, double>> &numbers)
{
    // The stream is the workbook globals (code page, sheet entry, shared strings, end) followed by
    // the sheet (dimensions, cells, end). A reader finds the sheet through the position stored in
    // the globals.
    QByteArray s;
    record(&s, 0x0809, bof(0x0005));
    QByteArray codePage;
    put16(&codePage, 1200);
    record(&s, 0x0042, codePage);
    QByteArray sheet;
    put32(&sheet, 0); // stream position of the sheet, patched below
    // Two zero bytes for a visible worksheet, the name's length in characters, then 1 to say that
    // the characters take 16 bits.
    sheet.append('\0').append('\0').append(char(6)).append('\1').append(utf16(QStringLiteral("Sheet1")));
    // Taken before the record is appended: the position is the first field of the body and thus
    // lies four bytes, type and length, after the present end.
    const int positionAt = int(s.size()) + 4;
    record(&s, 0x0085, sheet);
    QByteArray sst;
    // The table holds the number of references and the number of distinct strings. They are equal
    // because each string is used by one cell.
    put32(&sst, quint32(strings.size()));
    put32(&sst, quint32(strings.size()));
    for (const QString &t : strings) {
        // The length counts characters, not bytes, and the 1 after it again marks 16-bit text.
        put16(&sst, quint16(t.size()));
        sst.append('\1').append(utf16(t));
    }
    record(&s, 0x00FC, sst);
    record(&s, 0x000A, {});
    // Right after the end record of the globals the stream's size is where the sheet begins.
    // Appending anything in between would make the stored position wrong.
    qToLittleEndian(quint32(s.size()), s.data() + positionAt);

    // The dimensions record wants one past the last used row and column, hence the + 1: a last
    // cell in row 2, counted from 0, gives 3 rows.
    int rows = 0, columns = 0;
    for (auto [r, c] : textCells)
        rows = std::max(rows, r + 1), columns = std::max(columns, c + 1);
    for (auto [r, c, v] : numbers)
        rows = std::max(rows, r + 1), columns = std::max(columns, c + 1);
    record(&s, 0x0809, bof(0x0010));
    QByteArray dims;
    put32(&dims, 0);
    put32(&dims, quint32(rows));
    put16(&dims, 0);
    put16(&dims, quint16(columns));
    put16(&dims, 0);
    record(&s, 0x0200, dims);
    // A text cell holds only an index into the shared strings, so there must be at least as many
    // strings as text cells.
    for (std::size_t k = 0; k < textCells.size(); ++k) {
        QByteArray b;
        put16(&b, quint16(textCells[k].first));
        put16(&b, quint16(textCells[k].second));
        put16(&b, 0);
        put32(&b, quint32(k));
        record(&s, 0x00FD, b);
    }
    for (auto [r, c, v] : numbers) {
        QByteArray b;
        put16(&b, quint16(r));
        put16(&b, quint16(c));
        put16(&b, 0);
        // A number cell stores the eight bytes of the IEEE double as they are in memory.
        char raw[8];
        std::memcpy(raw, &v, 8);
        b.append(raw, 8);
        record(&s, 0x0203, b);
    }
    record(&s, 0x000A, {});
    return s;
}

// The workbook stream padded to 4096 bytes, so it has sectors of its own.
QByteArray compoundFile(QByteArray workbook)
{
    // Streams shorter than the cutoff of 4096 bytes are looked up in the mini stream, which this
    // file does not have; padding avoids that. The zeros lie after the sheet's end record.
    if (workbook.size() < 4096)
        workbook.append(QByteArray(4096 - workbook.size(), '\0'));
    // Rounds up to whole sectors of 512 bytes: 4096 gives 8 and 5000 gives 10.
    const int sectors = int((workbook.size() + 511) / 512);
    QByteArray header = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(16, '\0');
    put16(&header, 0x003E);
    put16(&header, 0x0003);
    put16(&header, 0xFFFE);
    // Sector sizes are powers of two: 9 stands for 512 bytes and, in the next field, 6 for mini
    // sectors of 64.
    put16(&header, 9);
    put16(&header, 6);
    header.append(QByteArray(6, '\0'));
    put32(&header, 0);
    put32(&header, 1); // FAT sectors
    put32(&header, 1); // first directory sector
    put32(&header, 0);
    put32(&header, 4096);
    put32(&header, 0xFFFFFFFE); // no mini FAT
    put32(&header, 0);
    put32(&header, 0xFFFFFFFE);
    put32(&header, 0);
    put32(&header, 0); // the FAT is sector 0
    // The rest of the header's list of FAT sectors is marked free, which brings the header to 512
    // bytes, the size of a sector.
    while (header.size() < 512)
        put32(&header, 0xFFFFFFFF);
    QByteArray fat;
    // Entry 0 marks the FAT's own sector and entry 1 ends the one-sector directory chain.
    put32(&fat, 0xFFFFFFFD);
    put32(&fat, 0xFFFFFFFE);
    // The workbook starts at sector 2 and each entry names the next sector: with 8 sectors, entry
    // 2 holds 3, entry 8 holds 9, and entry 9 ends the chain. One FAT sector has 128 entries, so
    // the workbook may take at most 126 sectors.
    for (int i = 0; i < sectors; ++i)
        put32(&fat, i + 1 < sectors ? quint32(2 + i + 1) : 0xFFFFFFFE);
    while (fat.size() < 512)
        put32(&fat, 0xFFFFFFFF);
    // Builds a directory entry of 128 bytes. The name field is always 64 bytes, and its stored
    // length counts bytes including the terminator, so "Workbook" gives 18; an unused entry has
    // length 0.
    const auto entry = [](const QString &name, char type, quint32 child, quint32 start, quint32 size) {
        QByteArray e = utf16(name);
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(&e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
        e.append(type).append(name.isEmpty() ? '\0' : '\1');
        put32(&e, 0xFFFFFFFF);
        put32(&e, 0xFFFFFFFF);
        put32(&e, child);
        e.append(QByteArray(36, '\0'));
        put32(&e, start);
        put32(&e, size);
        put32(&e, 0);
        return e;
    };
    // The root's child is entry 1, the workbook stream, which starts at sector 2. Two empty
    // entries fill the sector. The size is taken here, before the padding to whole sectors below.
    const QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
                                 entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(workbook.size())) +
                                 entry({}, 0, 0xFFFFFFFF, 0, 0) + entry({}, 0, 0xFFFFFFFF, 0, 0);
    workbook.append(QByteArray(sectors * 512 - workbook.size(), '\0'));
    // The order has to match the sector numbers used above: FAT 0, directory 1, workbook from 2
    // on.
    return header + fat + directory + workbook;
}

// An English program folder with the data module; the editor is created by
// each test, so that it reads data/plu.txt as the test left it.
class PluForm : public DataModuleFixture {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        InstallDialogMessages();
        setMachineType(1);
        // The input box is a process-wide hook; the old one is kept so that TearDown can put it
        // back.
        m_inputBox = PluInputBox();
        PluInputBox() = [this](QWidget *, const QString &, const QString &, QString *text) {
            // An empty queue acts like pressing Cancel, so a prompt that a test did not expect
            // changes nothing.
            if (answers.isEmpty())
                return false;
            *text = answers.takeFirst();
            return true;
        };
    }
    void TearDown() override
    {
        // The form goes first: its destructor still saves the table and so needs the data module,
        // which the base class closes further down.
        form.reset();
        PluHooks() = PluEditorHooks{};
        // The replacement refers to this test object and must not outlive it.
        PluInputBox() = m_inputBox;
        McTypeHooks().updatePluEditor = nullptr;
        DataModuleFixture::TearDown();
        // These switches are globals that the editor and the tests change; left on, they would
        // affect the tests that follow.
        CodeCheck = false;
        PluNameCheck = false;
        PluNameFilter = false;
    }

    TfrmPLU *create()
    {
        // The assignment builds the new form before it destroys the old one, so on a second call
        // both exist for a moment.
        form = std::make_unique<TfrmPLU>();
        form->resize(900, 500);
        form->show();
        // Mouse and key events need a window that is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form.get();
    }

    TdxMemData &plu() { return DM->dxMDPLU; }

    // Records as "PluNo:Name:TaxIndex", in table order.
    QStringList rows()
    {
        QStringList out;
        for (int row = 0; row < plu().recordCount(); ++row) {
            // Maps the row in sorted order to its place in storage. Reading this way leaves the
            // table's cursor alone, so tests can check the current record afterwards.
            const int pos = plu().storagePosition(row);
            out << QStringLiteral("%1:%2:%3")
                       .arg(plu().storedValue(QStringLiteral("PluNo"), pos).toInt())
                       .arg(plu().storedValue(QStringLiteral("Name"), pos).toString(),
                            plu().storedValue(QStringLiteral("TaxIndex"), pos).toString());
        }
        return out;
    }

    // Loads a small table through a text file.
    void load(const QStringList &lines)
    {
        // A file of its own, not plu.txt, so that loading does not touch the table the editor
        // reads and saves.
        const QString file = SysInfo.DataPath + QStringLiteral("fixture.txt");
        writeAll(file, textFile(lines));
        QString error;
        ASSERT_TRUE(plu().readTextFile(file, &error)) << str(error);
        // Sorting by number makes the row order independent of the order of lines in the file.
        plu().setSortedField(QStringLiteral("PluNo"));
        plu().first();
    }

    int currentPluNo() { return plu().fieldByName(QStringLiteral("PluNo")).asInteger(); }

    // An empty string stands for no message at all, which lets case tables use "" for silence.
    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    TestDialogs dialogs;
    // Replies for the input box, taken from the front, one for each prompt.
    QStringList answers;
    std::unique_ptr<TfrmPLU> form;

private:
    PluInputProc m_inputBox;
};

// ---------------------------------------------------------------------------

TEST_F(PluForm, NewFillsEveryNumberOfTheMachineWithEmptySlots)
{
    for (auto [type, count] : {std::pair{0, 3000}, std::pair{2, 9999}}) {
        setMachineType(type);
        create();
        // Values other than 1, so that the reset of both fields by New can be seen.
        form->seFrom->setValue(5);
        form->seTo->setValue(9);
        QTest::mouseClick(form->btnNew, Qt::LeftButton);
        ASSERT_EQ(plu().recordCount(), count) << type;
        // The last row has the highest number, so the slots run without a gap from 1 to the
        // machine's limit.
        EXPECT_EQ(plu().storedValue(QStringLiteral("PluNo"), plu().storagePosition(count - 1)).toInt(), count);
        EXPECT_TRUE(plu().storedValue(QStringLiteral("Name"), plu().storagePosition(0)).isNull());
        EXPECT_EQ(form->seFrom->value(), 1);
        EXPECT_EQ(form->seTo->value(), 1);
        EXPECT_EQ(form->seTo->maximum(), count);
        EXPECT_TRUE(form->btnNew->isEnabled());
        EXPECT_EQ(form->model()->rowCount(), count);
        EXPECT_EQ(form->grid()->currentIndex().row(), 0);
    }
}

TEST_F(PluForm, AddPluTakesOnlyAFreeNumberInRange)
{
    create();
    load({"PluNo\tName\tTaxIndex", "1\tA\tA", "3\tC\tA"});
    const QString max = QString::number(MaxPluCount);
    const QString beyond = QString::number(MaxPluCount + 1);
    // The cases build on each other: " 2 " leaves slot 2 in the table, and the last case expects
    // it there. A blank answer is taken like a cancel, while 0, a number above the limit and text
    // with letters are refused.
    const struct {
        QString answer;
        const char *message; // "" when none
        QStringList rows;
    } cases[] = {
        {"  ", "", {"1:A:A", "3:C:A"}},
        {"0", "Invalid Input", {"1:A:A", "3:C:A"}},
        {beyond, "Invalid Input", {"1:A:A", "3:C:A"}},
        {"x7", "Invalid Input", {"1:A:A", "3:C:A"}},
        {"3", "PluNo Have Exist", {"1:A:A", "3:C:A"}},
        {" 2 ", "", {"1:A:A", "2::", "3:C:A"}},
        {max, "", {"1:A:A", "2::", "3:C:A", max + "::"}},
    };
    for (const auto &c : cases) {
        // Only messages of this case may count, since the last one shown is compared.
        dialogs.shown.clear();
        answers = {c.answer};
        QTest::mouseClick(form->btnAddPlu, Qt::LeftButton);
        EXPECT_EQ(str(lastMessage()), c.message) << str(c.answer);
        EXPECT_EQ(rows(), c.rows) << str(c.answer);
    }
    // The cursor and the grid stand on the number added last.
    EXPECT_EQ(currentPluNo(), MaxPluCount);
    EXPECT_EQ(form->grid()->currentIndex().row(), 3);
}

TEST_F(PluForm, FindByNumberOrNameIgnoringCase)
{
    create();
    load({"PluNo\tName\tTaxIndex", "1\tChleb\tA", "5\tMleko Łaciate\tB", "9\tSer\tC"});
    const struct {
        const char *key;
        int pluNo; // 0: not found
        const char *message;
    } cases[] = {
        {"5", 5, ""},   {"12", 0, "Can not Find PluNo 12"},         {"mleko łaciate", 5, ""},
        {"SER", 9, ""}, {"Masło", 0, "Can not Find PluName Masło"},
    };
    for (const auto &c : cases) {
        // Starts each search from PLU 1, which is also where the cursor must still be when nothing
        // is found.
        plu().first();
        dialogs.shown.clear();
        form->edtPluKey->setText(QString::fromUtf8(c.key));
        QTest::keyClick(form->edtPluKey, Qt::Key_Return);
        EXPECT_EQ(str(lastMessage()), c.message) << c.key;
        // A key of digits is looked up as a number and other text as a name. Upper and lower case
        // match for letters outside ASCII as well, as in "łaciate".
        EXPECT_EQ(currentPluNo(), c.pluNo ? c.pluNo : 1) << c.key;
        if (c.pluNo) {
            // Record numbers count from 1 and grid rows from 0.
            EXPECT_EQ(form->grid()->currentIndex().row(), plu().recNo() - 1) << c.key;
        }
    }
}

TEST_F(PluForm, NavigatorDeleteLeavesTheNumberAsABlankSlot)
{
    // Type 2 has the link number, the descriptions and more than ten barcodes, which this test
    // needs to see kept.
    setMachineType(2);
    create();
    load({"PluNo\tBcode\tName\tPrice\tDepId\tTaxIndex\tUnit\tStock\tRecycle\tDescriptionAdd1\tLinkPluNo\tbarcode1\t"
          "barcode50",
          "6\t11\tA\t1.5\t2\tA\tszt\t4\t3\t1 - AUTOMATIC\t9\t777\t888",
          "7\t12\tB\t2.5\t3\tB\tkg\t5\t0\t2 - ASK\t8\t999\t444"});
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 7));

    // Answering No must leave both rows as they were.
    dialogs.answers.enqueue(QMessageBox::No);
    QTest::mouseClick(form->navButton(TfrmPLU::nbDelete), Qt::LeftButton);
    EXPECT_EQ(rows(), (QStringList{"6:A:A", "7:B:B"}));

    dialogs.answers.enqueue(QMessageBox::Yes);
    QTest::mouseClick(form->navButton(TfrmPLU::nbDelete), Qt::LeftButton);
    // Row 7 is still in the table with its number; only name, tax letter and the sale values are
    // cleared.
    EXPECT_EQ(rows(), (QStringList{"6:A:A", "7::"}));
    EXPECT_EQ(dialogs.shown.last().caption, "Confirm");
    // The change is posted at once, so no record is left open in edit.
    EXPECT_EQ(plu().state(), DataSetState::Browse);
    for (const char *cleared : {"Bcode", "Price", "DepId", "Stock", "Recycle", "Unit"})
        EXPECT_TRUE(plu().fieldByName(QString::fromLatin1(cleared)).isNull()) << cleared;
    EXPECT_FALSE(plu().fieldByName(QStringLiteral("WEIGHT")).asBoolean());
    // What the slot carries beside its values stays.
    EXPECT_EQ(plu().fieldByName(QStringLiteral("DescriptionAdd1")).asString(), "2 - ASK");
    EXPECT_EQ(plu().fieldByName(QStringLiteral("LinkPluNo")).asInteger(), 8);
    EXPECT_EQ(plu().fieldByName(QStringLiteral("barcode1")).asString(), "999");
    EXPECT_EQ(plu().fieldByName(QStringLiteral("barcode50")).asString(), "444");
}

TEST_F(PluForm, WeightCellIsACheckBoxThatSpaceAndAClickToggle)
{
    create();
    load({"PluNo\tName\tTaxIndex\tPrice\tWEIGHT", "6\tA\tA\t2\t0"});
    QTableView *grid = form->grid();
    TdxMemTableModel *model = form->model();
    const int column = model->columnOfField(plu().fieldIndex(QStringLiteral("WEIGHT")));
    // A negative column means that the field is not shown in the grid.
    ASSERT_GE(column, 0);
    const QModelIndex weight = model->index(0, column);
    grid->setCurrentIndex(weight);
    QTest::keyClick(grid, Qt::Key_Space);
    EXPECT_EQ(str(weight.data().toString()), "1");
    // Space must flip the value directly, without opening a text editor in the cell.
    EXPECT_TRUE(grid->viewport()->findChildren<QLineEdit *>().isEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(weight).center());
    EXPECT_EQ(str(weight.data().toString()), "0");
    // Only the left button toggles; a right click leaves the value at 0.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(weight).center());
    EXPECT_EQ(str(weight.data().toString()), "0");

    // Any other cell is typed into.
    grid->setCurrentIndex(model->index(0, model->columnOfField(plu().fieldIndex(QStringLiteral("Name")))));
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(grid->viewport()->findChildren<QLineEdit *>().size(), 1);
}

TEST_F(PluForm, OpenDropsBlankSlotsAndTaxRatesTheMachineLacks)
{
    setMachineType(6);
    create();
    load({"PluNo\tName\tTaxIndex", "1\tOld\tA"});
    const QString file = folder.file(QStringLiteral("items.txt"));
    // 4 has neither name nor tax letter, 9 has a blank tax letter and 10 a name of blanks: all
    // three are dropped without being listed. 6 and 7 are dropped for their tax rate and named in
    // the message. The lower-case b is accepted as it stands.
    writeAll(file, textFile({"PluNo\tName\tTaxIndex\tPrice", "4\t\t\t", "5\t Mleko\u00A4 \tA\t2.5", "6\tChleb\th\t3",
                             "7\tSer\tI\t4", "8\tMaslo\tb\t5", "9\tX\t \t1", "10\t  \tC\t1"}));
    dialogs.fileNames.enqueue(file);
    ASSERT_TRUE(form->btnOpenClick());
    // The name passed the typed-name filter: trimmed, without the sign.
    EXPECT_EQ(rows(), (QStringList{"5:Mleko:A", "8:Maslo:b"}));
    // The range starts at the file's first record although it was blank.
    EXPECT_EQ(form->seFrom->value(), 4);
    // The end of the range is the last PLU kept, 8, although the file goes on to 10.
    EXPECT_EQ(form->seTo->value(), 8);
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(lastMessage().endsWith("6, 7")) << str(lastMessage());
    // The checks used during loading must be off again afterwards, or they would act on later
    // changes to the table.
    EXPECT_FALSE(PluNameFilter);
    EXPECT_FALSE(CodeCheck);
    EXPECT_EQ(form->model()->rowCount(), 2);

    // Machine type 1 knows H and I.
    setMachineType(1);
    dialogs.fileNames.enqueue(file);
    ASSERT_TRUE(form->btnOpenClick());
    EXPECT_EQ(rows(), (QStringList{"5:Mleko:A", "6:Chleb:h", "7:Ser:I", "8:Maslo:b"}));
}

TEST_F(PluForm, OpenRefusesDuplicateNumbersNamingThemAndKeepsTheTable)
{
    create();
    // The blank slot 2 shows that a refused file leaves even blank rows in place, which a
    // successful open would drop.
    load({"PluNo\tName\tTaxIndex", "1\tOld\tA", "2\t\t"});
    const QStringList before = rows();
    const QString text = folder.file(QStringLiteral("dup.txt"));
    // 2 and 7 are there twice as real PLUs. The second 3 is blank and so is no duplicate; the
    // message must read "2, 7" without it.
    writeAll(text, textFile({"PluNo\tName\tTaxIndex", "7\tE\tA", "1\tA\tA", "2\tB\tA", "2\tC\tA", "3\tD\tA", "3\t\t",
                             "7\tF\tB"}));
    const QString sheet = folder.file(QStringLiteral("dup.xlsx"));
    QString error;
    ASSERT_TRUE(WriteSpreadsheet(
        sheet, QString(),
        {{"PluNo", "Name", "TaxIndex"}, {"2", "B", "A"}, {"7", "E", "A"}, {"2", "C", "A"}, {"7", "F", "A"}}, {},
        &error))
        << str(error);
    // Text and spreadsheet are read by different routines, so the refusal is checked for both.
    for (const QString &file : {text, sheet}) {
        dialogs.shown.clear();
        dialogs.fileNames.enqueue(file);
        form->seFrom->setValue(1);
        EXPECT_FALSE(form->btnOpenClick()) << str(file);
        ASSERT_EQ(dialogs.shown.size(), 1) << str(file);
        EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(dialogs.shown[0].text.contains("2, 7")) << str(dialogs.shown[0].text);
        EXPECT_EQ(rows(), before) << str(file);
        EXPECT_EQ(form->seFrom->value(), 1);
        EXPECT_EQ(form->model()->rowCount(), 2);
    }
}

TEST_F(PluForm, OpenReadsALegacyXlsWorkbook)
{
    create();
    const QString file = folder.file(QStringLiteral("legacy.xls"));
    // The eight strings belong to the text cells in order: four headings, then name and tax letter
    // of each row. Numbers and prices are number cells, so this also shows that a numeric 12
    // arrives as PLU number 12.
    writeAll(file, compoundFile(xlsWorkbook({"PluNo", "Name", "TaxIndex", "Price", "Chleb", "A", "Bułka", "B"},
                                            {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {2, 1}, {2, 2}},
                                            {{1, 0, 12}, {1, 3, 3.5}, {2, 0, 14}, {2, 3, 0.99}})));
    dialogs.fileNames.enqueue(file);
    ASSERT_TRUE(form->btnOpenClick()) << str(lastMessage());
    EXPECT_EQ(rows(), (QStringList{"12:Chleb:A", "14:Bułka:B"}));
    EXPECT_DOUBLE_EQ(plu().fieldByName(QStringLiteral("Price")).asFloat(), 3.5);
    EXPECT_EQ(form->seFrom->value(), 12);
    EXPECT_EQ(form->seTo->value(), 14);
}

TEST_F(PluForm, SaveDropsBlankSlotsAndReadsBackTheSame)
{
    create();
    // The rows are out of order, and 2 has a price but no name or tax letter, which still makes it
    // a blank slot.
    const QStringList table = {"PluNo\tName\tTaxIndex\tPrice\tWEIGHT\tStock\tbarcode1\tbarcode10",
                               "3\tŻółw\tC\t12.34\t1\t1.5\t123\t456", "1\tChleb\tA\t2\t0\t4\t\t", "2\t\t\t9\t0\t\t\t",
                               "5\tSer\tB\t0.5\t0\t\t\t"};
    // A name without an extension gets .txt, and .xls is written as .xlsx, so the file to look for
    // differs from the name typed.
    const struct {
        const char *typed;
        const char *written;
    } cases[] = {{"plu", "plu.txt"}, {"plu.xlsx", "plu.xlsx"}, {"old.xls", "old.xlsx"}};
    for (const auto &c : cases) {
        load(table);
        dialogs.fileNames.enqueue(folder.file(QString::fromLatin1(c.typed)));
        ASSERT_TRUE(form->btnSaveClick()) << c.typed << str(lastMessage());
        const QString written = folder.file(QString::fromLatin1(c.written));
        ASSERT_TRUE(QFile::exists(written)) << c.written;
        const QStringList saved = {"1:Chleb:A", "3:Żółw:C", "5:Ser:B"};
        // Saving removes the blank slot from the open table as well as from the file.
        EXPECT_EQ(rows(), saved) << c.typed;

        // Closing the table first makes sure that the rows compared next come from the file.
        plu().close();
        dialogs.fileNames.enqueue(written);
        ASSERT_TRUE(form->btnOpenClick()) << c.written << str(lastMessage());
        EXPECT_EQ(rows(), saved) << c.written;
        ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 3));
        EXPECT_DOUBLE_EQ(plu().fieldByName(QStringLiteral("Price")).asFloat(), 12.34);
        EXPECT_TRUE(plu().fieldByName(QStringLiteral("WEIGHT")).asBoolean());
        EXPECT_DOUBLE_EQ(plu().fieldByName(QStringLiteral("Stock")).asFloat(), 1.5);
        EXPECT_EQ(plu().fieldByName(QStringLiteral("barcode10")).asString(), "456");
    }
    // Machine type 1 writes the text up to barcode10.
    const QByteArray text = readAll(folder.file(QStringLiteral("plu.txt")));
    const QByteArray header = text.left(text.indexOf("\r\n"));
    // One tab fewer than columns, hence the + 1.
    EXPECT_EQ(header.count('\t') + 1, 34);
    EXPECT_TRUE(header.endsWith("barcode10"));
}

TEST_F(PluForm, SaveToAPlaceThatCannotBeWrittenShowsTheErrorAndKeepsTheTable)
{
    create();
    load({"PluNo\tName\tTaxIndex", "1\tA\tA", "2\t\t", "3\tC\tC"});
    // Using a plain file as a folder in the path makes the write fail for both formats.
    folder.writeFile(QStringLiteral("blocker"), "a file, not a folder");
    for (const char *name : {"blocker/plu.txt", "blocker/plu.xlsx"}) {
        dialogs.shown.clear();
        dialogs.fileNames.enqueue(folder.file(QString::fromLatin1(name)));
        EXPECT_FALSE(form->btnSaveClick()) << name;
        ASSERT_EQ(dialogs.shown.size(), 1) << name;
        EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(dialogs.shown[0].text.startsWith("Save file error: ")) << str(dialogs.shown[0].text);
        // Blank slot 2 is still there: when the file cannot be written, the table is not stripped
        // either.
        EXPECT_EQ(rows(), (QStringList{"1:A:A", "2::", "3:C:C"})) << name;
        EXPECT_EQ(form->model()->rowCount(), 3);
    }
}

TEST_F(PluForm, DownloadButtonsAskFirstAndStopWithTheReason)
{
    create();
    load({"PluNo\tName\tTaxIndex", "1\tA\tA", "2\tB\tA", "3\tC\tA"});
    form->seFrom->setValue(1);
    form->seTo->setValue(3);
    // A number entered twice (a file written elsewhere, an old table).
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 3));
    ASSERT_TRUE(plu().edit());
    ASSERT_TRUE(plu().fieldByName(QStringLiteral("PluNo")).setAsInteger(2));
    ASSERT_TRUE(plu().post());
    for (QPushButton *button : {form->btn1, form->btnDeletePLU}) {
        dialogs.shown.clear();
        dialogs.answers.enqueue(QMessageBox::No);
        QTest::mouseClick(button, Qt::LeftButton);
        // Answering No ends it after the question.
        ASSERT_EQ(dialogs.shown.size(), 1) << str(button->objectName());
        EXPECT_EQ(dialogs.shown[0].caption, "Confirm");

        dialogs.answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(button, Qt::LeftButton);
        // The count goes on from the first click: the earlier question, the new one, and the
        // error.
        ASSERT_EQ(dialogs.shown.size(), 3) << str(button->objectName());
        EXPECT_EQ(dialogs.shown[2].icon, QMessageBox::Critical);
        EXPECT_TRUE(dialogs.shown[2].text.contains("more than once: 2.")) << str(dialogs.shown[2].text);
    }
    // A range without blank or missing numbers has nothing to delete.
    ASSERT_TRUE(plu().locate(QStringLiteral("Name"), QStringLiteral("C")));
    ASSERT_TRUE(plu().edit());
    ASSERT_TRUE(plu().fieldByName(QStringLiteral("PluNo")).setAsInteger(3));
    ASSERT_TRUE(plu().post());
    dialogs.shown.clear();
    dialogs.answers.enqueue(QMessageBox::Yes);
    form->btnDeletePLUClick();
    // Two messages: the question and the note that there is nothing to delete.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].icon, QMessageBox::Information);
    EXPECT_TRUE(dialogs.shown[1].text.contains("nothing to delete")) << str(dialogs.shown[1].text);

    // A clean table: the files are built and the download form opens with them.
    dialogs.shown.clear();
    dialogs.answers.enqueue(QMessageBox::Yes);
    // The download form is modal, so the helper has to act on it while the click handler is still
    // running; here it just closes it.
    EXPECT_TRUE(DriveModal<TfrmDownload>([&] { form->btn1Click(); }, [](TfrmDownload *download) { download->reject(); }));
    // Only the question was shown, so building the files raised no message.
    ASSERT_EQ(dialogs.shown.size(), 1) << str(lastMessage());
    EXPECT_FALSE(QDir(SysInfo.TempPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// A record in edit whose post is refused stays in edit; a download started
// then would send that PLU's old value, so it stops before it asks.
TEST_F(PluForm, RefusedPostOfTheEditedRecordStopsTheDownloadThere)
{
    create();
    load({"PluNo\tName\tTaxIndex", "1\tA\tA", "2\tB\tA"});
    form->seFrom->setValue(1);
    form->seTo->setValue(2);
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 2));
    ASSERT_TRUE(plu().edit());
    ASSERT_TRUE(plu().fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("B2")));
    int refused = 0;
    // Returning false refuses the post. The count shows that each button tries to post exactly
    // once.
    plu().beforePost = [&refused](TdxMemData &) {
        ++refused;
        return false;
    };
    // Listing the temp folder before and after proves that no files were built.
    const QStringList tempBefore = QDir(SysInfo.TempPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (QPushButton *button : {form->btn1, form->btnDeletePLU}) {
        SCOPED_TRACE(str(button->objectName()));
        dialogs.shown.clear();
        const int before = refused;
        // Queued in case the question does come up; then the list of messages would not be empty
        // and the test fails instead of waiting for an answer.
        dialogs.answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(refused, before + 1);
        EXPECT_TRUE(dialogs.shown.isEmpty()) << str(lastMessage());
        EXPECT_EQ(plu().state(), DataSetState::Edit);
        // The unused answer must not be left for the next button.
        dialogs.answers.clear();
    }
    EXPECT_EQ(QDir(SysInfo.TempPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), tempBefore);
    // The handler refers to a local variable, so it is removed before the test returns; cancel
    // then leaves the edit state, which a post would have to do otherwise.
    plu().beforePost = nullptr;
    plu().cancel();
}

TEST_F(PluForm, DownArrowNumbersTheNextSlot)
{
    setMachineType(0); // 3000 PLUs
    create();
    load({"PluNo\tName\tTaxIndex", "1\tA\tA", "2\tB\tA", "5\tE\tA", "2999\tY\tA", "3000\tZ\tA"});
    QTableView *grid = form->grid();
    // Puts the cursor on a number, checks that the grid has followed, and presses Down there.
    const auto down = [&](int from) {
        ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), from));
        ASSERT_EQ(grid->currentIndex().row(), plu().recNo() - 1);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
    };
    // Into a gap: the number after the one left is created.
    down(2);
    EXPECT_EQ(currentPluNo(), 3);
    EXPECT_EQ(grid->currentIndex().row(), 2);
    // From a number whose successor exists: just the move.
    down(1);
    EXPECT_EQ(currentPluNo(), 2);
    // From the last number of the machine: nothing is added.
    down(3000);
    // The five loaded rows and the 3 added above; neither later key press added one.
    EXPECT_EQ(plu().recordCount(), 6);
    // From the last row below the limit: the next number.
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 3000));
    ASSERT_TRUE(plu().deleteRecord());
    down(2999);
    EXPECT_EQ(currentPluNo(), 3000);
    EXPECT_EQ(rows().last(), "3000::");
}

TEST_F(PluForm, GridEditorsDropKeysTheFieldCannotTake)
{
    setMachineType(6);
    create();
    load({"PluNo\tName\tTaxIndex\tBcode", "1\tA\tA\t5"});
    QTableView *grid = form->grid();
    const auto column = [&](const char *field) {
        return form->model()->columnOfField(plu().fieldIndex(QString::fromLatin1(field)));
    };
    const struct {
        const char *field;
        const char *typed;
        const char *stored;
    } cases[] = {
        {"TaxIndex", "hIc", "c"}, // machine type 6: A to G only
        {"Bcode", "1a2,3", "123"},
        {"Stock", "2x,0", "2.000"},
        {"Name", "Ab-C", "Ab-C"},
    };
    for (const auto &c : cases) {
        grid->setFocus();
        grid->setCurrentIndex(form->model()->index(0, column(c.field)));
        // Each key goes where the focus is: the first opens the editor.
        for (const char ch : std::string(c.typed))
            QTest::keyClick(form->focusWidget(), ch);
        QTest::keyClick(form->focusWidget(), Qt::Key_Return);
        // The editor closes through the event loop, so the test waits for the focus to return
        // before it looks at the record.
        EXPECT_TRUE(waitFor([&] { return form->focusWidget() == grid; })) << c.field;
        // Return both ends the typing and posts the record.
        EXPECT_EQ(plu().state(), DataSetState::Browse) << c.field;
        EXPECT_EQ(str(plu().fieldByName(QString::fromLatin1(c.field)).text()), c.stored) << c.field;
    }
}

TEST_F(PluForm, ColumnsFollowTheMachineTypeAndTicketMode)
{
    // Ticket mode alone decides on Fares; the other columns depend on the machine type. Type 0
    // ends its barcodes at barcode10 and type 2 goes up to barcode100.
    const struct {
        int type;
        bool ticket;
        QStringList shown, hidden;
    } cases[] = {
        {0,
         false,
         {"PluNo", "Bcode", "barcode10"},
         {"Fares", "WarnStocks", "GDPLUDESCRIPTIONLEN", "LinkPluNo", "barcode11"}},
        {1, true, {"Fares", "WarnStocks"}, {"DescriptionAdd1", "barcode11"}},
        {2,
         false,
         {"WarnStocks", "DescriptionAdd5", "DescriptionType1", "LinkPluNo", "barcode100"},
         {"Fares", "GDPLUDESCRIPTIONLEN"}},
        {6, true, {"GDPLUDESCRIPTIONLEN", "Fares"}, {"WarnStocks", "LinkPluNo", "barcode11"}},
    };
    create();
    for (const auto &c : cases) {
        setMachineType(c.type);
        IsTicketMode = c.ticket;
        // The columns are chosen when the form is shown, so a change of type or mode on an open
        // editor takes effect after hiding and showing it.
        form->hide();
        form->show();
        for (const QString &f : c.shown)
            EXPECT_GE(form->model()->columnOfField(plu().fieldIndex(f)), 0) << c.type << str(f);
        for (const QString &f : c.hidden)
            EXPECT_LT(form->model()->columnOfField(plu().fieldIndex(f)), 0) << c.type << str(f);
        EXPECT_EQ(form->model()->fieldOfColumn(0), plu().fieldIndex(QStringLiteral("PluNo")));
    }
}

TEST_F(PluForm, TableFileIsReadAtCreationAndWrittenWhenTheEditorCloses)
{
    const QString file = SysInfo.DataPath + QStringLiteral("plu.txt");
    writeAll(file, textFile({"PluNo\tName\tTaxIndex", "2\tB\tB", "1\tA\tA", "3\t\t"}));
    create();
    // On reading, the rows are sorted and blank slot 3 is dropped.
    EXPECT_EQ(rows(), (QStringList{"1:A:A", "2:B:B"}));
    answers = {QStringLiteral("9")};
    form->btnAddPluClick();
    form.reset();
    // The heading and the PLUs 1, 2 and 9. The blank slot 9 just added is written, so closing,
    // unlike Save, keeps blank slots.
    EXPECT_EQ(readAll(file).count("\r\n"), 4);
}

TEST_F(PluForm, MainWindowDocksTheEditorAndRunsDemoAndMachineTypeChange)
{
    setMachineType(0);
    auto window = std::make_unique<TfrmMain>();
    // Has to come before the menu is used, since it ties the main window's menu to the editor
    // forms.
    ConnectForms(*window);
    window->menuItem(QStringLiteral("mnuPLU"))->trigger();
    ASSERT_NE(frmPLU, nullptr);
    EXPECT_EQ(frmPLU->parentWidget(), window->ownPanel());
    TfrmPLU *editor = frmPLU;

    // Switched on so that the demo can be seen to turn it off.
    CodeCheck = true;
    window->menuItem(QStringLiteral("hotkeyF3"))->trigger();
    EXPECT_FALSE(CodeCheck);
    ASSERT_EQ(plu().recordCount(), 3000);
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 100));
    EXPECT_EQ(plu().fieldByName(QStringLiteral("Name")).asString(), "PLUNAME_0100");
    EXPECT_EQ(plu().fieldByName(QStringLiteral("Bcode")).asString(), "100");
    EXPECT_DOUBLE_EQ(plu().fieldByName(QStringLiteral("Price")).asFloat(), 100);
    EXPECT_EQ(plu().fieldByName(QStringLiteral("DepId")).asInteger(), 100 % MaxDepCount);
    const int tax = 100 % MaxTaxIndex;
    // Letters are counted from 1 while the array starts at 0. A remainder of 0 stands for the last
    // letter, not the first.
    EXPECT_EQ(plu().fieldByName(QStringLiteral("TaxIndex")).asString(),
              QLatin1String(TaxLetters[tax == 0 ? MaxTaxIndex - 1 : tax - 1]));
    // The same rule for departments: 297 is to leave no remainder, which must give the highest
    // department and not 0.
    ASSERT_TRUE(plu().locate(QStringLiteral("PluNo"), 99 * 3));
    EXPECT_EQ(plu().fieldByName(QStringLiteral("DepId")).asInteger(), MaxDepCount);

    // The machine-type change renews the table through the editor's New.
    setMachineType(2);
    // The hook is called directly, as a change of machine type would call it, and must renew the
    // table of the editor that is already open.
    ASSERT_TRUE(McTypeHooks().updatePluEditor);
    McTypeHooks().updatePluEditor();
    EXPECT_EQ(plu().recordCount(), 9999);
    EXPECT_EQ(editor->seTo->maximum(), 9999);

    // The window owns the docked editor. Destroying it also clears the global pointer and writes
    // the table file.
    window.reset();
    EXPECT_EQ(frmPLU, nullptr);
    EXPECT_TRUE(QFile::exists(SysInfo.DataPath + QStringLiteral("plu.txt")));
}

} // namespace
