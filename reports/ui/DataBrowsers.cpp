/*
 * Shows received department, group and PLU files in a grid and lets the user save the rows as
 * text. TDataBrowser holds the common part: a received-file list kept on disk, an in-memory show
 * table with its grid model, and the button actions. Each form adds its columns in its constructor
 * and then calls finishSetup, and it supplies the labels, the receive requests and the
 * fillShowTable that decodes its file. Upload queues the requests; Show later takes the file of
 * the current list row and rebuilds the show table from it. Save as writes what the show table
 * holds at that moment.
 */
#include "reports/ui/DataBrowsers.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "reports/BrowserRecords.h"
#include "reports/ui/ReceiveUpload.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Column captions are set twice: first with the design text, then from the language texts if a
// language library is loaded.
QString label(bool fromLanguage, int id, const char *design)
{
    return fromLanguage ? LangText(id, design) : QString::fromLatin1(design);
}

// Reads the whole file; the error is shown and the result empty on failure.
bool readFile(QWidget *form, const QString &path, QByteArray *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(form, FormatText(LangText(92301, "The report file %s cannot be read: %s"),
                                   {QDir::toNativeSeparators(path), f.errorString()}));
        return false;
    }
    *out = f.readAll();
    return true;
}

// The show table's rows are rebuilt at once, the grid reset once.
class FillGuard {
public:
    // Made after the file has been read, so a read error is shown with the normal cursor and the
    // controls still enabled.
    explicit FillGuard(TdxMemData &t) : m_t(t)
    {
        m_t.disableControls();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Moves to the first row before the controls come back, so the grid reappears at the top. As a
    // destructor it also runs on an early exit, which keeps the override cursor balanced.
    ~FillGuard()
    {
        m_t.first();
        m_t.enableControls();
        QApplication::restoreOverrideCursor();
    }

private:
    TdxMemData &m_t;
};

void emptyTable(TdxMemData &t)
{
    // Reopening starts with no rows, while the field definitions made in the form's constructor
    // stay in use.
    t.close();
    t.open();
}

} // namespace

// ------------------------------------------------------------ TDataBrowser

TDataBrowser::TDataBrowser(const Traits &traits, QWidget *parent)
    : TRpt_Base_Txt_Frm(parent), m_show(QStringLiteral("dxMDDepDataRptShow")), m_t(traits)
{
    setObjectName(QString::fromLatin1(traits.objectName));
    setWindowTitle(QString::fromLatin1(traits.caption));
    // The base form's text view and print button give way to a read-only grid in the same panel.
    Memo1->hide();
    btnPrint->hide();
    wwDBGrid1 = new QTableView(Panel4);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    wwDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Panel4->layout()->addWidget(wwDBGrid1);
}

// Called at the end of each form's constructor, not in the base constructor, because it reaches
// functions the forms override and needs their fields in place. The model has to exist before
// FormShow, since the PLU form's version uses it without a check.
void TDataBrowser::finishSetup()
{
    m_show.open();
    m_model = new TdxMemTableModel(&m_show, this);
    wwDBGrid1->setModel(m_model);
    setRecvListKind(QString::fromLatin1(m_t.listKind));
    FormShow(); // the list is read when the browser is made
    QString used;
    setTxtCaptions(false, &used);
    setFieldLabels(false);
    ApplyLanguage();
}

TDataBrowser::~TDataBrowser()
{
    // A last write of the list, under the same conditions as after a change.
    fileListChanged();
}

QString TDataBrowser::listFileName() const
{
    return ResolveFileCase(SysInfo.DataPath + QString::fromLatin1(m_t.listFile));
}

void TDataBrowser::fileListChanged()
{
    // Written at every change, so no row is lost when the program ends abnormally.
    TdxMemData *list = fileList();
    // A list that was never read in must not be written, or it would replace the stored file with
    // its own incomplete content.
    if (!list || !list->isActive() || !list->property("qelmRecvListLoaded").toBool())
        return;
    QString error;
    if (!list->writeTextFile(listFileName(), &error))
        ShowError(this, error);
}

void TDataBrowser::ApplyLanguage()
{
    // Without a language library the design captions from finishSetup stay.
    if (!LanguageLibraryLoaded())
        return;
    TRpt_Base_Txt_Frm::ApplyLanguage();
    setWindowTitle(LangText(m_t.captionText, m_t.caption));
    btnsaveas->setText(LangText(10111, "Save as"));
    setFieldLabels(true);
}

QList<int> TDataBrowser::upload()
{
    // requests is the form's own list: which commands to queue and which list column belongs to
    // each one's file.
    return QueueReceiveTasks(this, cleQelm, fileList(), requests());
}

QString TDataBrowser::btnShowClick()
{
    // Without the file it stops here: the table keeps what the last Show put in it.
    const QString path = showCurrentRecvFile();
    if (path.isEmpty())
        return {};
    // From here on the old rows are lost, even if the file then turns out to be unreadable. The
    // path is returned in that case too.
    fillShowTable(path);
    m_model->updateColumns();
    return path;
}

bool TDataBrowser::btnDeleteClick()
{
    return confirmDeleteRow(false);
}

bool TDataBrowser::btnsaveasClick()
{
    // The button text serves as the dialog title, without its shortcut mark. Returns false both
    // when the dialog is cancelled and when writing fails.
    QString name = Dialogs()->saveFileName(this, btnsaveas->text().remove(QLatin1Char('&')), QString(),
                                           QStringLiteral("Text files(*.txt);;All files(*.*)"));
    if (name.isEmpty())
        return false;
    // "report" becomes "report.txt", while "report.csv" keeps its ending.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    QString error;
    if (!m_show.writeTextFile(name, &error)) {
        ShowError(this, error);
        return false;
    }
    return true;
}

// ------------------------------------------------------------- department

namespace {
const TDataBrowser::Traits *traitsOf(int i)
{
    // The forms pick their entry by position (0 department, 1 group, 2 PLU), so the order must not
    // change. The array is static, so a reference to an entry stays valid for the life of a
    // browser.
    static const TDataBrowser::Traits t[] = {
        {"frmDepData", "Department Data", 11032, "DepData", "DepData.txt"},
        {"frmGroupData", "Group Data", 11032, "GroupData", "GroupData.txt"},
        {"frmPLUDataRpt", "frmPLUDataRpt", 11031, "pludatarpt", "PLUDataRpt.txt"},
    };
    return &t[i];
}

QString boolText(const TdxField &f, bool)
{
    // Flags appear as 1 and 0; boolFromText reads the same form back.
    return f.asBoolean() ? QStringLiteral("1") : QStringLiteral("0");
}

bool boolFromText(TdxField &f, const QString &text)
{
    const QString t = text.trimmed();
    // "1" and "true" in any case count as true; every other text, the empty one included, sets
    // false.
    return f.setAsBoolean(t == QLatin1String("1") || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
}
} // namespace

TfrmDepData::TfrmDepData(QWidget *parent) : TDataBrowser(*traitsOf(0), parent)
{
    m_show.addField(QStringLiteral("DepId"), FieldKind::Integer);
    m_show.addField(QStringLiteral("Name"), FieldKind::Text, 28);
    // The two flag columns exist on every machine type but are visible only on type 1, so
    // fillShowTable can set them without asking.
    const bool flags = MachineType == 1;
    for (const char *name : {"Flag", "Flag1"}) {
        TdxFieldDef &d = m_show.addField(QString::fromLatin1(name), FieldKind::Boolean);
        d.visible = flags;
        d.onGetText = boolText;
        d.onSetText = boolFromText;
    }
    TdxFieldDef &price = m_show.addField(QStringLiteral("price"), FieldKind::Float);
    // price, TaxIndex and PriceLimit stay hidden: fillShowTable puts no value in them.
    price.visible = false;
    price.displayFormat = QStringLiteral(".00");
    m_show.addField(QStringLiteral("TaxIndex"), FieldKind::Integer).visible = false;
    m_show.addField(QStringLiteral("PriceLimit"), FieldKind::Integer).visible = false;
    finishSetup();
}

void TfrmDepData::setFieldLabels(bool l)
{
    // Fields are looked up by name, so these names must match the ones added in the constructor.
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("DepId"))).displayLabel = label(l, 12011, "DepId");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("Name"))).displayLabel = label(l, 12012, "Name");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("TaxIndex"))).displayLabel = label(l, 12013, "TaxIndex");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("price"))).displayLabel = label(l, 12014, "price");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("PriceLimit"))).displayLabel = label(l, 12015, "PriceLimit");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("Flag"))).displayLabel =
        l ? LangKey(QStringLiteral("L10"), QStringLiteral("Allow Change Price")) : QStringLiteral("ALLOW CHANGE PRICE");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("Flag1"))).displayLabel =
        l ? LangKey(QStringLiteral("L57"), QStringLiteral("Allow Add Group Rec")) : QStringLiteral("Flag1");
    // The grid takes over changed labels only through updateColumns; the check allows a call
    // before finishSetup has made the model.
    if (m_model)
        m_model->updateColumns();
}

QList<ReceiveRequest> TfrmDepData::requests() const
{
    return {{ctUpDepData, QStringLiteral("upDep"), QStringLiteral("RECV_FILE"), 0}};
}

void TfrmDepData::fillShowTable(const QString &path)
{
    QByteArray file;
    // Emptied before the read, so a failed read leaves an empty grid and not the rows of another
    // file.
    emptyTable(m_show);
    if (!readFile(this, path, &file))
        return;
    FillGuard guard(m_show);
    for (const TDepDataRow &r : DecodeDepDataFile(file, MaxDepCount)) {
        m_show.append();
        m_show.fieldByName(QStringLiteral("DepId")).setAsInteger(r.depId);
        // Cut to the 28 characters the Name field was defined with.
        m_show.fieldByName(QStringLiteral("Name")).setAsString(r.name.left(28));
        m_show.fieldByName(QStringLiteral("Flag")).setAsBoolean(r.flag);
        m_show.fieldByName(QStringLiteral("Flag1")).setAsBoolean(r.flag1);
        m_show.post();
    }
}

// ------------------------------------------------------------------ group

TfrmGroupData::TfrmGroupData(QWidget *parent) : TDataBrowser(*traitsOf(1), parent)
{
    m_show.addField(QStringLiteral("id"), FieldKind::Integer);
    m_show.addField(QStringLiteral("price"), FieldKind::Float);
    finishSetup();
}

void TfrmGroupData::setFieldLabels(bool l)
{
    // Unlike the department form, both columns are always visible, so only their captions depend
    // on the language.
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("id"))).displayLabel = label(l, 10124, "id");
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("price"))).displayLabel = label(l, 11413, "price");
    if (m_model)
        m_model->updateColumns();
}

QList<ReceiveRequest> TfrmGroupData::requests() const
{
    return {{ctUpGroup, QStringLiteral("upRecycle"), QStringLiteral("RECV_FILE"), 0}};
}

void TfrmGroupData::fillShowTable(const QString &path)
{
    QByteArray file;
    emptyTable(m_show);
    if (!readFile(this, path, &file))
        return;
    FillGuard guard(m_show);
    // The decoder is given the machine type, so the same bytes need not give the same rows on
    // another model.
    for (const TGroupDataRow &r : DecodeGroupDataFile(file, MachineType)) {
        m_show.append();
        m_show.fieldByName(QStringLiteral("id")).setAsInteger(r.id);
        m_show.fieldByName(QStringLiteral("price")).setAsFloat(r.price);
        m_show.post();
    }
}

// -------------------------------------------------------------------- PLU

TfrmPLUDataRpt::TfrmPLUDataRpt(QWidget *parent) : TDataBrowser(*traitsOf(2), parent)
{
    const struct {
        const char *name;
        FieldKind kind;
        int size;
        const char *format;
    } fields[] = {
        {"PluNo", FieldKind::Integer, 0, nullptr},     {"BCode", FieldKind::Text, 14, nullptr},
        {"Name", FieldKind::Text, 28, nullptr},        {"Price", FieldKind::Currency, 0, nullptr},
        {"DepId", FieldKind::Integer, 0, nullptr},     {"taxindex", FieldKind::Text, 1, nullptr},
        {"WEIGHT", FieldKind::Boolean, 0, nullptr},    {"Fares", FieldKind::Text, 20, nullptr},
        {"Stock", FieldKind::Float, 0, "0.000"},       {"WarnStock", FieldKind::Float, 0, "0.000"},
        {"Recycle", FieldKind::Integer, 0, nullptr},   {"cunit", FieldKind::Text, 20, nullptr},
        {"PLUDESCRIPTIONLEN", FieldKind::Text, 35, nullptr},
    };
    // Text sizes in this table are repeated as cuts in fillShowTable; change both together.
    for (const auto &f : fields) {
        TdxFieldDef &d = m_show.addField(QString::fromLatin1(f.name), f.kind, f.size);
        if (f.format)
            d.displayFormat = QString::fromLatin1(f.format);
    }
    // The extra barcode columns are named barcode1, barcode2 and so on, counted from 1; labels and
    // filling build the same names.
    for (int i = 1; i <= ExtraBarcodeColumns; ++i)
        m_show.addField(QStringLiteral("barcode%1").arg(i), FieldKind::Text, 20);
    finishSetup();
    Fam_File1->setFileName(QString());
    auto *hiddenPrint = new QPushButton(QStringLiteral("Print"), Panel1);
    hiddenPrint->setObjectName(QStringLiteral("btnPrintHidden"));
    hiddenPrint->hide();
}

void TfrmPLUDataRpt::FormShow()
{
    TDataBrowser::FormShow();
    // Set again at each show because MachineType can differ from the last time; only types 5 to 7
    // show the description. fillShowTable goes by this visibility.
    m_show.fieldDef(m_show.fieldIndex(QStringLiteral("PLUDESCRIPTIONLEN"))).visible =
        MachineType >= 5 && MachineType <= 7;
    m_model->updateColumns();
}

void TfrmPLUDataRpt::setFieldLabels(bool l)
{
    const struct {
        const char *name;
        int id;
        const char *design;
    } labels[] = {{"PluNo", 11410, "PluNo"},   {"BCode", 11411, "BCode"},     {"Name", 11412, "Name"},
                  {"Price", 11413, "Price"},   {"DepId", 11414, "DepId"},     {"Stock", 11415, "Stock"},
                  {"Recycle", 11416, "Recycle"}, {"taxindex", 11417, "taxindex"}, {"cunit", 11434, "Unit"},
                  {"WEIGHT", 11432, "WEIGHT CARGO"}, {"Fares", 11433, "Fares Num"}};
    for (const auto &x : labels)
        m_show.fieldDef(m_show.fieldIndex(QString::fromLatin1(x.name))).displayLabel = label(l, x.id, x.design);
    // Text ids follow the column number: barcode1 takes 11422, barcode2 takes 11423. Without a
    // language text the caption is empty; the design caption is the field name.
    for (int i = 1; i <= ExtraBarcodeColumns; ++i)
        m_show.fieldDef(m_show.fieldIndex(QStringLiteral("barcode%1").arg(i))).displayLabel =
            l ? LangText(11421 + i, "") : QStringLiteral("barcode%1").arg(i);
    if (m_model)
        m_model->updateColumns();
}

QList<ReceiveRequest> TfrmPLUDataRpt::requests() const
{
    // The whole table: from packet 0, as many packets as it has.
    const int perPacket = std::max(1, PluRecsPerPacket.load());
    // Rounded up so that a partly filled last packet is counted: 1000 records at 3 per packet give
    // 1002 / 3 = 334.
    const int packets = (MaxPluCount + perPacket - 1) / perPacket;
    // Two requests fill one list row: the PLU data and, in Recv_file2, the extra barcodes that
    // fillShowTable merges in.
    return {{ctUpPluData, QStringLiteral("upPlu"), QStringLiteral("RECV_FILE"), packets},
            {ctUpMPlu, QStringLiteral("upMPlu"), QStringLiteral("Recv_file2"), 0}};
}

void TfrmPLUDataRpt::fillShowTable(const QString &path)
{
    PluNameLength = 40;
    QByteArray file;
    emptyTable(m_show);
    // A PLU file that cannot be read still leaves the extra barcodes to show.
    std::vector<TPluDataRow> rows;
    if (readFile(this, path, &file))
        rows = DecodePluDataFile(file, MachineType);
    // The barcode file is optional: an empty name or a missing file is passed over without a
    // message, and only a file that exists but cannot be read shows an error.
    const QString codes = ResolveFileCase(fileList()->fieldByName(QStringLiteral("Recv_file2")).asString());
    QByteArray codeFile;
    if (!codes.isEmpty() && QFileInfo(codes).isFile() && readFile(this, codes, &codeFile))
        AddExtraBarcodes(rows, codeFile);
    const bool description = m_show.fieldDef(m_show.fieldIndex(QStringLiteral("PLUDESCRIPTIONLEN"))).visible;
    FillGuard guard(m_show);
    for (const TPluDataRow &r : rows) {
        m_show.append();
        const TPluDataRec &p = r.rec;
        // Number and extra barcodes are set for every row, before the branch for rows that have
        // nothing else.
        m_show.fieldByName(QStringLiteral("PluNo")).setAsInteger(p.number);
        // List index 0 goes to column barcode1, each code cut to the column's 20 characters.
        for (int i = 0; i < r.barcodes.size(); ++i)
            m_show.fieldByName(QStringLiteral("barcode%1").arg(i + 1)).setAsString(r.barcodes[i].left(20));
        // A row known only from the barcode file has no PLU data, so its other fields are left
        // unset and do not show zeros that look like real values.
        if (r.barcodesOnly) {
            m_show.post();
            continue;
        }
        // Empty texts are not assigned, so those fields keep the state append gave them.
        if (!p.code.isEmpty())
            m_show.fieldByName(QStringLiteral("BCode")).setAsString(p.code.left(14));
        if (!p.name.isEmpty())
            m_show.fieldByName(QStringLiteral("Name")).setAsString(p.name.left(28));
        m_show.fieldByName(QStringLiteral("Price")).setAsFloat(p.price);
        m_show.fieldByName(QStringLiteral("DepId")).setAsInteger(p.department);
        m_show.fieldByName(QStringLiteral("Stock")).setAsFloat(p.stock);
        m_show.fieldByName(QStringLiteral("WarnStock")).setAsFloat(p.warnStock);
        m_show.fieldByName(QStringLiteral("Recycle")).setAsInteger(p.group);
        if (!p.unit.isEmpty())
            m_show.fieldByName(QStringLiteral("cunit")).setAsString(p.unit.left(20));
        if (!r.taxLetter.isEmpty())
            m_show.fieldByName(QStringLiteral("taxindex")).setAsString(r.taxLetter);
        // Fares is a text column, so the number is converted first.
        m_show.fieldByName(QStringLiteral("Fares")).setAsString(QString::number(p.fares));
        m_show.fieldByName(QStringLiteral("WEIGHT")).setAsBoolean(p.weight);
        // Filled only when the column is visible, that is, on the machine types chosen in
        // FormShow.
        if (description && !p.description.isEmpty())
            m_show.fieldByName(QStringLiteral("PLUDESCRIPTIONLEN")).setAsString(p.description.left(35));
        m_show.post();
    }
}
