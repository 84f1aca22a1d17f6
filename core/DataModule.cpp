/*
 * Holds the program's in-memory tables in one TDM object and defines their columns.
 * CreateDataModule builds the object, installs the table rules, opens the register list, the queue
 * and the history, and then loads the users; the received-file lists are read later, on request,
 * from text files under SysInfo.DataPath. ClearCutFiles removes references to deleted files from
 * an open list, and ClearCutFilesFromListFile does the same for a list on disk. Helpers hand out
 * free register and PLU numbers, find files whatever the case of their name, and filter the
 * characters of names.
 */
#include "core/DataModule.h"

#include "core/Language.h"
#include "core/Messages.h"
#include "core/ModelLimits.h"
#include "core/SharedConstants.h"
#include "core/SysInfo.h"
#include "core/TaskRecord.h"
#include "core/table/Cp1250.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <set>

// The one shared instance, null until CreateDataModule and again after FreeDataModule. It owns the
// tables, so a pointer from recvList ends with it.
TDM *DM = nullptr;
// These three flags are atomic, so threads can set and read them without a lock.
std::atomic<bool> CodeCheck{false};
std::atomic<bool> PluNameCheck{false};
std::atomic<bool> PluNameFilter{false};

namespace {

// Returns the same definition, so the call can wrap addField. The column stays in the table and
// just isn't shown.
TdxFieldDef &hidden(TdxFieldDef &d)
{
    d.visible = false;
    return d;
}

// A number the registers get as fixed point: shown with the record's
// decimals and rounded to them as it enters the table, so that the grid,
// the files and the register agree.
void fixedPoint(TdxFieldDef &d, int decimals)
{
    // With decimals = 2 the format becomes "0.00".
    d.displayFormat = QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
    d.fixedDecimals = decimals;
}

// Used both as file names without ".txt" and as the kinds recvList understands. A new kind has to
// be added in both places, or its file is cleaned on disk while its table cannot be opened.
const char *const kRecvKinds[] = {"daily", "deprpt", "grouprpt", "fiscal", "depdata",
                                  "pludatarpt", "groupdata", "ej", "mpludata"};

} // namespace

// RECV_ID must stay the first column, because ClearCutFiles takes field 0 as the record's key. The
// optional second file name goes last, so the other columns keep the same positions in both forms.
void DefineRecvList(TdxMemData &t, bool secondFile)
{
    t.addField(QStringLiteral("RECV_ID"), FieldKind::AutoInc);
    t.addField(QStringLiteral("RECV_FILE"), FieldKind::Text, 255);
    t.addField(QStringLiteral("RECV_QELMID"), FieldKind::Integer);
    t.addField(QStringLiteral("RECV_ST"), FieldKind::DateTime);
    t.addField(QStringLiteral("RECV_END"), FieldKind::DateTime);
    t.addField(QStringLiteral("UDP_STA"), FieldKind::Text, 10);
    if (secondFile)
        t.addField(QStringLiteral("Recv_file2"), FieldKind::Text, 255);
}

// Works in two passes: the first reads the stored rows and notes what to do, the second edits and
// deletes. Changing rows during the first pass would shift the positions it counts through. The
// result is the number of rows actually changed or deleted.
int ClearCutFiles(TdxMemData &list, const QStringList &cut)
{
    // Outside Browse state a row is being edited or inserted, and the locate and edit calls below
    // would disturb it, so nothing is done.
    if (cut.isEmpty() || !list.isActive() || list.state() != DataSetState::Browse)
        return 0;
    // Most lists lack the second file column; just the columns that exist are examined.
    QList<int> fields;
    for (const char *name : {"RECV_FILE", "Recv_file2"})
        if (const int f = list.fieldIndex(QString::fromLatin1(name)); f >= 0)
            fields << f;
    // Both sides go through cleanPath, so "data//a.txt" and "data/a.txt" count as the same file.
    // The comparison remains case-sensitive.
    QSet<QString> cutSet;
    for (const QString &file : cut)
        cutSet.insert(QDir::cleanPath(file));
    struct Change {
        int recId;
        QList<int> cleared; // empty: the row goes
    };
    QList<Change> changes; // by RecId, which no deletion moves
    for (int pos = 0; pos < list.storedRecordCount(); ++pos) {
        QList<int> cleared;
        bool whole = false; // some file the row names is there
        for (const int f : std::as_const(fields)) {
            const QString file = list.storedValue(f, pos).toString();
            if (file.isEmpty())
                continue;
            // Being in the cut list is not enough: a file that still exists keeps its reference. A
            // missing file that is not in the list is left alone too.
            if (QFileInfo::exists(file))
                whole = true;
            else if (cutSet.contains(QDir::cleanPath(file)))
                cleared << f;
        }
        // Suppose a row names A and B, and B was cut. If A exists, just B's field is cleared; if A
        // is missing or empty, the list stays empty and the row is deleted. A row with no cut file
        // is not recorded at all.
        if (!cleared.isEmpty())
            changes.append({list.storedValue(0, pos).toInt(), whole ? cleared : QList<int>()});
    }
    if (changes.isEmpty())
        return 0;
    const QString recId = list.fieldDef(0).name;
    int changed = 0;
    // Remembers the user's row and holds back the attached controls while the cursor jumps about.
    // Every path from here must reach enableControls, so don't add an early return in between.
    const auto mark = list.bookmark();
    list.disableControls();
    for (const Change &c : std::as_const(changes)) {
        if (!list.locate(recId, c.recId))
            continue;
        if (c.cleared.isEmpty()) {
            if (list.deleteRecord())
                ++changed;
            continue;
        }
        // The first step that fails stops the remaining ones, and the cancel below drops the
        // half-made edit, so the list is not left in edit state for the next row.
        bool ok = list.edit();
        for (const int f : c.cleared)
            ok = ok && list.fieldByName(list.fieldDef(f).name).setAsString(QString());
        if (ok && list.post())
            ++changed;
        else
            list.cancel();
    }
    // The remembered row may be one of those just deleted; then the cursor goes to the first row.
    if (list.bookmarkValid(mark))
        list.gotoBookmark(mark);
    else
        list.first();
    list.enableControls();
    return changed;
}

bool ClearCutFilesFromListFile(const RecvListFile &listFile, const QStringList &cut, QString *error)
{
    // With nothing cut or no list file there is nothing to clean, which counts as success.
    if (cut.isEmpty() || !QFileInfo::exists(listFile.path))
        return true;
    // A temporary table is used, so a list of the same kind open in DM is neither read nor
    // changed.
    TdxMemData list(QStringLiteral("dxRecvList"));
    DefineRecvList(list, listFile.secondFile);
    // Leaving here on a read error keeps a partly read list from being written over the file.
    if (!list.readTextFile(listFile.path, error))
        return false;
    // ClearCutFiles ignores an inactive table, so it has to be open whatever the reading left
    // behind.
    if (!list.isActive())
        list.open();
    // When no row changed, the right-hand side is not run and the file stays untouched.
    return ClearCutFiles(list, cut) == 0 || list.writeTextFile(listFile.path, error);
}

QList<RecvListFile> RecvListFiles()
{
    QList<RecvListFile> out;
    for (const char *kind : kRecvKinds) {
        const QString k = QString::fromLatin1(kind);
        // Kinds whose file does not exist are listed as well; ClearCutFilesFromListFile passes
        // over them.
        out.append({ResolveFileCase(SysInfo.DataPath + k + QStringLiteral(".txt")), RecvListHasSecondFile(k)});
    }
    return out;
}

bool RecvListHasSecondFile(const QString &kind)
{
    // The single place for this rule, so the table in TDM and the temporary one for the disk file
    // get the same columns.
    return kind.compare(QLatin1String("pludatarpt"), Qt::CaseInsensitive) == 0;
}

TDM::TDM()
{
    // Defines the columns but opens nothing; that is left to CreateDataModule and OpenRecvList.
    defineTables();
}

TDM::~TDM() = default;

void TDM::defineTables()
{
    // Users.
    dxMDUser.addField(QStringLiteral("C_USERNAME"), FieldKind::Text, 30);
    dxMDUser.addField(QStringLiteral("C_PSWD"), FieldKind::Text, 64);
    dxMDUser.addField(QStringLiteral("LEVEL"), FieldKind::Text, 255);
    dxMDUser.addField(QStringLiteral("c_num"), FieldKind::Integer);
    dxMDUser.addField(QStringLiteral("m_num"), FieldKind::Integer);
    dxMDUser.ownerOnlyFiles = true; // password hashes

    // Register list.
    dxMDIpSet.addField(QStringLiteral("QELMID"), FieldKind::AutoInc);
    dxMDIpSet.addField(QStringLiteral("QELMNAME"), FieldKind::Text, 30);
    dxMDIpSet.addField(QStringLiteral("IP"), FieldKind::Text, 15);
    dxMDIpSet.addField(QStringLiteral("ISDEBUG"), FieldKind::Boolean);
    dxMDIpSet.addField(QStringLiteral("ORD"), FieldKind::Integer);
    dxMDIpSet.addField(QStringLiteral("PORT"), FieldKind::Integer);
    dxMDIpSet.addField(QStringLiteral("STOCKID"), FieldKind::Text, 6);
    dxMDIpSet.addField(QStringLiteral("TRANSTYPE"), FieldKind::Text, 3);
    // Wider than the 10 characters of older lists: Linux port names such as
    // "/dev/ttyUSB0" are longer. Older files load into it unchanged.
    dxMDIpSet.addField(QStringLiteral("COMMNAME"), FieldKind::Text, 40);
    dxMDIpSet.addField(QStringLiteral("BAUDRATE"), FieldKind::Integer);
    dxMDIpSet.addField(QStringLiteral("ISMODEM"), FieldKind::Boolean);
    dxMDIpSet.addField(QStringLiteral("PHONENO"), FieldKind::Text, 40);
    hidden(dxMDIpSet.addField(QStringLiteral("MCTYPEID"), FieldKind::Integer));
    dxMDIpSet.setSortedField(QStringLiteral("ORD"));

    // Queue and history share one definition, which differs by the TaskTable argument. The queue
    // is sorted by task number, the history by arrStart.
    DefineTaskTable(dxCurTask, TaskTable::Queue);
    dxCurTask.setSortedField(QStringLiteral("TaskID"));
    DefineTaskTable(dxHisTask, TaskTable::History);
    dxHisTask.setSortedField(QStringLiteral("arrStart"));

    dxNextTaskID.addField(QStringLiteral("TaskID"), FieldKind::Integer);

    // PLU items: 124 fields.
    dxMDPLU.addField(QStringLiteral("PluNo"), FieldKind::Integer);
    dxMDPLU.addField(QStringLiteral("Bcode"), FieldKind::Text, 13);
    dxMDPLU.addField(QStringLiteral("DepId"), FieldKind::Integer);
    dxMDPLU.addField(QStringLiteral("Name"), FieldKind::Text, 40).displayWidth = 68;
    fixedPoint(dxMDPLU.addField(QStringLiteral("Price"), FieldKind::Currency), PriceDecimals);
    dxMDPLU.addField(QStringLiteral("Unit"), FieldKind::Text, 4);
    dxMDPLU.addField(QStringLiteral("TaxIndex"), FieldKind::Text, 1);
    dxMDPLU.addField(QStringLiteral("Fares"), FieldKind::Text);
    dxMDPLU.addField(QStringLiteral("WEIGHT"), FieldKind::Boolean);
    fixedPoint(dxMDPLU.addField(QStringLiteral("Stock"), FieldKind::Float), StockDecimals);
    fixedPoint(dxMDPLU.addField(QStringLiteral("WarnStocks"), FieldKind::Float), StockDecimals);
    dxMDPLU.addField(QStringLiteral("Recycle"), FieldKind::Integer);
    dxMDPLU.addField(QStringLiteral("GDPLUDESCRIPTIONLEN"), FieldKind::Text, 35);
    // The columns alternate: DescriptionAdd1, DescriptionType1, DescriptionAdd2 and so on.
    for (int i = 1; i <= 5; ++i) {
        dxMDPLU.addField(QStringLiteral("DescriptionAdd%1").arg(i), FieldKind::Text);
        dxMDPLU.addField(QStringLiteral("DescriptionType%1").arg(i), FieldKind::Text);
    }
    dxMDPLU.addField(QStringLiteral("LinkPluNo"), FieldKind::Integer);
    // These bring the table to its 124 fields: 13 single ones, 5 pairs, LinkPluNo and 100
    // barcodes.
    for (int i = 1; i <= 100; ++i)
        dxMDPLU.addField(QStringLiteral("barcode%1").arg(i), FieldKind::Text, 13);

    dxMDDep.addField(QStringLiteral("DepId"), FieldKind::Integer);
    dxMDDep.addField(QStringLiteral("Name"), FieldKind::Text, 18);
    dxMDDep.addField(QStringLiteral("Flag"), FieldKind::Boolean);
    dxMDDep.addField(QStringLiteral("Flag1"), FieldKind::Boolean);

    dxMdGroup.addField(QStringLiteral("GroupId"), FieldKind::Integer);
    fixedPoint(dxMdGroup.addField(QStringLiteral("Price"), FieldKind::Float), PriceDecimals);
    dxMdGroup.addField(QStringLiteral("RecycleName"), FieldKind::Text, 15);

    dxPluDescription.addField(QStringLiteral("PluNo"), FieldKind::Integer);
    dxGeneralDes.addField(QStringLiteral("DesID"), FieldKind::Integer);
    // Both description tables carry the same five texts of 34 characters and differ in their key
    // column.
    for (int i = 1; i <= 5; ++i) {
        dxPluDescription.addField(QStringLiteral("Description%1").arg(i), FieldKind::Text, 34);
        dxGeneralDes.addField(QStringLiteral("Description%1").arg(i), FieldKind::Text, 34);
    }

    for (TdxMemData *t : {&dxDailyRpt, &dxDepRpt, &dxGroupRpt, &dxFiscal, &dxEJ, &dxDepData, &dxGroupData, &dxMPLU})
        DefineRecvList(*t, false);
    DefineRecvList(dxMDPLUDataRpt, RecvListHasSecondFile(QStringLiteral("pludatarpt")));
}

TdxMemData *TDM::recvList(const QString &kind)
{
    // Kinds are matched without regard to case. An unknown one gives nullptr, which the open and
    // save functions below treat as nothing to do.
    const QString k = kind.toLower();
    if (k == QLatin1String("daily")) return &dxDailyRpt;
    if (k == QLatin1String("deprpt")) return &dxDepRpt;
    if (k == QLatin1String("grouprpt")) return &dxGroupRpt;
    if (k == QLatin1String("fiscal")) return &dxFiscal;
    if (k == QLatin1String("depdata")) return &dxDepData;
    if (k == QLatin1String("pludatarpt")) return &dxMDPLUDataRpt;
    if (k == QLatin1String("groupdata")) return &dxGroupData;
    if (k == QLatin1String("ej")) return &dxEJ;
    if (k == QLatin1String("mpludata")) return &dxMPLU;
    return nullptr;
}

bool TDM::OpenRecvList(const QString &kind, QString *error)
{
    TdxMemData *list = recvList(kind);
    if (!list)
        return true;
    const QString k = kind.toLower();
    // These three are closed before each reading, even when no file exists. The other kinds are
    // left as they are, so without a file a list that is already open keeps its rows.
    if (k == QLatin1String("daily") || k == QLatin1String("deprpt") || k == QLatin1String("grouprpt"))
        list->close();
    const QString file = ResolveFileCase(SysInfo.DataPath + kind + QStringLiteral(".txt"));
    bool ok = true;
    if (QFileInfo::exists(file))
        ok = list->readTextFile(file, error);
    // The list ends up open even with no file or after a failed reading, so the caller can work
    // with it; the failure is still reported through ok.
    if (!list->isActive())
        list->open();
    return ok;
}

bool TDM::SaveRecvList(const QString &kind, QString *error)
{
    const QString k = kind.toLower();
    // Just these five kinds are written here. For the others the call returns true without
    // touching the disk, so true does not mean that a file was saved.
    if (k != QLatin1String("fiscal") && k != QLatin1String("daily") && k != QLatin1String("deprpt")
        && k != QLatin1String("grouprpt") && k != QLatin1String("ej"))
        return true;
    TdxMemData *list = recvList(kind);
    // A list that was not opened must not replace its file with an empty one.
    if (!list || !list->isActive())
        return true;
    return list->writeTextFile(ResolveFileCase(SysInfo.DataPath + kind + QStringLiteral(".txt")), error);
}

int TDM::NextEcrId() const
{
    const int f = dxMDIpSet.fieldIndex(QStringLiteral("QELMID"));
    int highest = 0;
    for (int pos = 0; pos < dxMDIpSet.storedRecordCount(); ++pos)
        highest = std::max(highest, dxMDIpSet.storedValue(f, pos).toInt());
    // Gaps are not filled: ids 1, 2 and 5 give 6. An empty list gives 1.
    return highest + 1;
}

// Prefers the number after the highest one in use and looks for a gap just when that would pass
// MaxPluCount. 0 means that no number is free, so callers must test for it.
int TDM::NextPluNo() const
{
    const int f = dxMDPLU.fieldIndex(QStringLiteral("PluNo"));
    std::set<int> used;
    int highest = 0;
    for (int pos = 0; pos < dxMDPLU.storedRecordCount(); ++pos) {
        const QVariant v = dxMDPLU.storedValue(f, pos);
        if (v.isNull())
            continue;
        used.insert(v.toInt());
        highest = std::max(highest, v.toInt());
    }
    // With 1, 2 and 5 in use the answer is 6, not 3. Once a row holds MaxPluCount or more, the
    // loop below returns the lowest free number, here 3.
    if (highest < MaxPluCount)
        return highest + 1;
    for (int n = 1; n <= MaxPluCount; ++n)
        if (!used.count(n))
            return n;
    return 0;
}

// An exact match wins; otherwise the first file in the directory whose name differs just in case
// is used, so "daily.txt" finds "Daily.TXT". With no match the path comes back unchanged, which
// lets a caller create the file. The directory part itself must match as written.
QString ResolveFileCase(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir dir = info.dir();
    if (!dir.exists())
        return path;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries)
        if (e.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    return path;
}

bool IsForbiddenNameChar(QChar ch)
{
    // The first character in the set is a space, so stripping also joins words.
    static const QString forbidden = QStringLiteral(" -+?$&():_!#*=[]{}<>@`^;");
    return forbidden.contains(ch);
}

bool StripForbiddenNameChars(QString &text)
{
    QString out;
    out.reserve(text.size());
    // "Tea (5+1)" becomes "Tea51".
    for (QChar c : text)
        if (!IsForbiddenNameChar(c))
            out += c;
    text = out;
    return true;
}

bool IsAllowedPluNameChar(QChar ch)
{
    static const QString polish = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    static const QString extra = QStringLiteral("%.,/\\");
    // Characters of the forbidden set pass here, spaces included, so "Mleko 2%" survives
    // FilterPluName whole although StripForbiddenNameChars would take out its space.
    if (IsForbiddenNameChar(ch) || extra.contains(ch) || polish.contains(ch))
        return true;
    // Plain ASCII ranges are used because QChar's own letter and digit tests would also accept
    // other scripts.
    const ushort u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

QString FilterPluName(const QString &text)
{
    QString s = text;
    // The final loop would drop these three characters anyway, but they have to go before
    // trimming. A star (U+2606) followed by " Tea" becomes "Tea"; left until the loop, the star
    // would shield the space and the result would be " Tea".
    s.remove(QChar(0x0101));
    s.remove(QChar(0x2606));
    s.remove(QChar(0xFF01));
    s = s.trimmed();
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (IsAllowedPluNameChar(c))
            out += c;
    return out;
}

bool CreateDataModule()
{
    // Allows a repeated call: the old tables go first, and pointers into them become invalid.
    // Deleting null on the first call does nothing.
    delete DM;
    DM = new TDM;
    // Comes after the constructor, which defines the fields, and before the tables are opened and
    // the users loaded.
    InstallTableRules(*DM);
    // The register list, the queue and the history are open from the start.
    DM->dxMDIpSet.open();
    DM->dxCurTask.open();
    DM->dxHisTask.open();
    QString error, warning;
    if (!LoadUsers(*DM, SysInfo.DataPath, &error, &warning)) {
        // The language catalogue may have no such text, hence the English fallback. The loader's
        // own error, if there is one, follows on a new line.
        QString text = GetLangString(19084);
        if (text.isEmpty())
            text = QStringLiteral("The user accounts could not be loaded.");
        if (!error.isEmpty())
            text += QStringLiteral("\n") + error;
        CoreMessage(MsgIcon::Error, ErrorCaption(), text);
        // DM stays allocated after this failure, so the caller still has to release it with
        // FreeDataModule.
        return false;
    }
    // A warning is shown but does not stop the start; the users were loaded and the result is
    // true.
    if (!warning.isEmpty())
        CoreMessage(MsgIcon::Warning, ErrorCaption(), warning);
    return true;
}

void FreeDataModule()
{
    delete DM;
    // Resetting the pointer lets a second call do nothing and lets CreateDataModule start afresh.
    DM = nullptr;
}
