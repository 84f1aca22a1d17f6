// A list file that cannot be read, opened by each form that saves its list:
// the damaged file survives beside itself under a name that says so, the
// operator is told where it went, and the list saved afterwards does not
// hold the damaged bytes.

#include "comm/serial/SerialPostInfo.h"
#include "comm/ui/DetectPortDlg.h"
#include "comm/ui/IpSetForm.h"
#include "core/DataModule.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "core/ui/Dialogs.h"
#include "editors/ui/DepForm.h"
#include "editors/ui/IMeiForm.h"
#include "editors/ui/PluForm.h"
#include "tests/support/DataModuleFixture.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Every port answers.
class AnsweringProbe final : public IPortProbe {
public:
    bool probe(const QString &) override { return true; }
    void cancel() override {}
};

// A table file whose field list cannot be read (a field name of 65535 bytes).
QByteArray brokenBinaryTable()
{
    QByteArray b("Ver");
    const double version = 1;
    b.append(reinterpret_cast<const char *>(&version), sizeof version);
    b.append("\x01\x00\x00\x00", 4); // one field
    b.append("\x04\x00\x00\x00", 4); // its size
    b.append("\x01\x00", 2);         // its type
    b.append("\xFF\xFF", 2);         // its name's length
    b.append("QELMID");
    return b;
}

// A register list whose first bytes were written over by text: read without
// the version mark, its field count is the text's first four bytes.
QByteArray garbledHeadTable()
{
    QByteArray b("Zaplecze, kasa 3; 2024\r\n");
    b.append(QByteArray::fromHex("05000000"      // a text of five bytes
                                 "4b61736100"    // "Kasa"
                                 "0102000000")); // a number
    return b;
}

struct ListCase {
    const char *name;
    const char *file; // in the program folder
    QByteArray damaged;
    // Opens the form over the file and does what saves the list; returns
    // what the form itself shows beside its dialogs.
    std::function<QString()> openAndSave;
    // A copy of an earlier damaged file is already there.
    bool earlierCopy = false;
};

QString detectAtStart()
{
    TSerialPostInfo::setEnumerator([] { return QStringList{QStringLiteral("/dev/ttyS4")}; });
    const bool found = RunPortDetection(std::make_unique<AnsweringProbe>());
    TSerialPostInfo::setEnumerator(nullptr);
    EXPECT_TRUE(found);
    return {};
}

QString openRegisterList()
{
    TfrmIpSet form;
    return {};
}

QString openIdentityForm()
{
    TfrmIMei form;
    return form.pnl2->isVisibleTo(&form) ? form.statusText() : QString();
}

QString openDepartments()
{
    TfrmDEP form;
    return {};
}

QString openPlus()
{
    TfrmPLU form;
    form.btnNewClick();
    return {};
}

const ListCase kCases[] = {
    {"RegisterListAtDetection", "data/QelmCom.Bin", brokenBinaryTable(), detectAtStart},
    {"RegisterListForm", "data/QelmCom.Bin", brokenBinaryTable(), openRegisterList},
    {"RegisterListGarbledHeadAtDetection", "data/QelmCom.Bin", garbledHeadTable(), detectAtStart},
    // The good first row goes with the bad date of the second.
    {"IdentityList", "AllCode.txt",
     "IMEI\tICCIID\tGenerateDateTime\r\n"
     "861234567890123\t89480000000000000001\t2024/05/06 10:11:12\r\n"
     "861234567890124\t89480000000000000002\tnot a date\r\n",
     openIdentityForm, true},
    {"Departments", "data/department.txt", "DepId\tName\r\nx\tBread\r\n", openDepartments},
    {"Plus", "data/plu.txt", "PluNo\tName\tTaxIndex\r\nx\tA\tA\r\n", openPlus},
};

class UnreadableLists : public DataModuleFixture, public ::testing::WithParamInterface<ListCase> {
protected:
    void SetUp() override
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        ASSERT_NO_FATAL_FAILURE(openDataModule());
        InstallDialogMessages();
        setMachineType(1);
    }

    TestDialogs dialogs;
};

TEST_P(UnreadableLists, DamagedFileIsMovedAsideAndTheOperatorIsToldWhere)
{
    const ListCase &c = GetParam();
    const QString file = folder.file(QString::fromLatin1(c.file));
    writeAll(file, c.damaged);
    const QByteArray earlier("an older damaged list");
    if (c.earlierCopy)
        writeAll(file + QStringLiteral(".unreadable"), earlier);
    const QString keptAs = file + (c.earlierCopy ? QStringLiteral(".unreadable.2") : QStringLiteral(".unreadable"));

    QString told = c.openAndSave();
    for (const TestDialogs::Shown &m : std::as_const(dialogs.shown))
        told += m.text + QLatin1Char('\n');

    EXPECT_EQ(readAll(keptAs), c.damaged);
    if (c.earlierCopy)
        EXPECT_EQ(readAll(file + QStringLiteral(".unreadable")), earlier);
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(keptAs))) << str(told);
    EXPECT_TRUE(told.contains(QFileInfo(file).fileName())) << str(told);
    // What was saved after is a list of its own.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_NE(readAll(file), c.damaged);
}

INSTANTIATE_TEST_SUITE_P(Forms, UnreadableLists, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase> &info) { return info.param.name; });

} // namespace
