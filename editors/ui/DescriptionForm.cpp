/*
 * Implements one editor page that serves two description tables, with the traits object deciding
 * the table, the fields, the texts, the file names and the task commands. Filling and importing
 * both turn their input into a list of rows and hand it to one loader, while a download goes the
 * other way, from table to rows to bytes and then to a queued task. The number range comes from
 * two spin boxes that exist only on the PLU page. Each kind has its own global pointer, set by the
 * first page built and reused by the menu functions.
 */
#include "editors/ui/DescriptionForm.h"

#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "editors/RowRangeSheet.h"
#include "editors/TableLoad.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"
#include "editors/ui/ExportToExcelForm.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

TfrmPluDescription *frmPluDescription = nullptr;
TfrmGerNaralDescription *frmGerNaralDescription = nullptr;

namespace {

TdxMemData &tableOf(const DescriptionTraits &traits)
{
    return traits.plu ? DM->dxPluDescription : DM->dxGeneralDes;
}

QString descriptionField(int k)
{
    return QStringLiteral("Description%1").arg(k);
}

// A reference to the global pointer itself, so the constructor, the destructor and showEditor can
// assign through it as well as read it.
TfrmDescription *&instanceOf(const DescriptionTraits &traits)
{
    return traits.plu ? frmPluDescription : frmGerNaralDescription;
}

} // namespace

// The base is built before m_traits, so its arguments must come from the traits parameter. Only a
// reference is kept, so the traits object has to outlive the page.
TfrmDescription::TfrmDescription(const DescriptionTraits &traits, QWidget *parent)
    : TableEditorPage(tableOf(traits), QLatin1String(traits.tableFile), traits.formName, parent), m_traits(traits)
{
    if (traits.plu) {
        // The range and the demonstration data sit in the bottom panel.
        auto *bottom = qobject_cast<QBoxLayout *>(btnNew->parentWidget()->layout());
        lblFrom = new QLabel(QStringLiteral("PLU No From"), btnNew->parentWidget());
        lblFrom->setObjectName(QStringLiteral("lblFrom"));
        seFrom = new QSpinBox(btnNew->parentWidget());
        seFrom->setObjectName(QStringLiteral("seFrom"));
        seFrom->setRange(1, MaxDescribedPlu);
        seFrom->setValue(1);
        lblFrom->setBuddy(seFrom);
        lblTo = new QLabel(QStringLiteral("To"), btnNew->parentWidget());
        lblTo->setObjectName(QStringLiteral("lblTo"));
        seTo = new QSpinBox(btnNew->parentWidget());
        seTo->setObjectName(QStringLiteral("seTo"));
        seTo->setRange(1, MaxDescribedPlu);
        seTo->setValue(MaxDescribedPlu);
        lblTo->setBuddy(seTo);
        if (bottom) {
            // Every insert uses the same index and pushes the earlier ones right, hence the
            // reversed order. With Label1 at 3, seTo goes in at 3 and ends at 6, giving lblFrom,
            // seFrom, lblTo, seTo, Label1.
            const int at = bottom->indexOf(Label1);
            bottom->insertWidget(at, seTo);
            bottom->insertWidget(at, lblTo);
            bottom->insertWidget(at, seFrom);
            bottom->insertWidget(at, lblFrom);
        }
        btnDemo->show();
        setTabOrder(btnSave, btnDemo);
        setTabOrder(btnDemo, seFrom);
        setTabOrder(seFrom, seTo);
        setTabOrder(seTo, cbx1);
    }
    QList<ColumnChars> columns = {{QLatin1String(traits.keyField), 10}};
    for (int k = 1; k <= DescriptionsPerRow; ++k)
        columns.append({descriptionField(k), DescriptionTextWidth});
    finishCreation(columns);
    // showEditor assigns the same pointer again after new; setting it here also covers a page
    // constructed elsewhere.
    if (!instanceOf(traits))
        instanceOf(traits) = this;
}

TfrmDescription::~TfrmDescription()
{
    if (instanceOf(m_traits) == this)
        instanceOf(m_traits) = nullptr;
}

void TfrmDescription::applyTexts()
{
    setWindowTitle(m_traits.plu ? KeyedText("L230", "PLU Description") : KeyedText("L229", "GERNARAL DESCRIPTION"));
    fieldDef(QLatin1String(m_traits.keyField)).displayLabel = KeyedText(m_traits.keyTextKey, m_traits.keyTextDefault);
    // The keys follow on from the description number: k = 1 reads L223, k = 2 reads L224. The
    // field name is the fallback text.
    for (int k = 1; k <= DescriptionsPerRow; ++k)
        fieldDef(descriptionField(k)).displayLabel =
            KeyedText(qPrintable(QStringLiteral("L%1").arg(222 + k)), qPrintable(descriptionField(k)));
    if (m_traits.plu) {
        btnDemo->setText(LangCaption(10313, QStringLiteral("New")));
        lblFrom->setText(QStringLiteral("PLU No &From"));
        lblTo->setText(QStringLiteral("&To"));
    }
}

int TfrmDescription::rangeFrom() const
{
    // The general page has no spin boxes, so it works on the whole range from 1 to
    // MaxDescribedPlu.
    return seFrom ? seFrom->value() : 1;
}

int TfrmDescription::rangeTo() const
{
    return seTo ? seTo->value() : MaxDescribedPlu;
}

bool TfrmDescription::loadRows(const QList<DescriptionRow> &rows, QString *error)
{
    // The key index is looked up once, outside the callback that runs for the rows.
    const int key = table().fieldIndex(QLatin1String(m_traits.keyField));
    return ReloadTable(
        table(), int(rows.size()),
        [&](TdxMemData &t, int i, bool *, QString *) {
            const DescriptionRow &row = rows[i];
            t.field(key).setAsInteger(row.number);
            // value() returns an empty string past the end of the list, so a row with few or no
            // texts still writes every description field and leaves the rest blank. The non-demo
            // fill relies on this.
            for (int k = 1; k <= DescriptionsPerRow; ++k)
                t.fieldByName(descriptionField(k)).setAsString(row.texts.value(k - 1));
            return true;
        },
        error);
}

bool TfrmDescription::fill(bool demo, QString *error)
{
    QList<DescriptionRow> rows;
    // Demonstration data has its own count whatever the traits say; otherwise the count depends on
    // the kind of page.
    const int count = demo ? MaxDescribedPlu : (m_traits.plu ? int(MaxPluCount) : GeneralDescriptionCount);
    rows.reserve(count);
    for (int n = 1; n <= count; ++n) {
        DescriptionRow row{n, {}};
        // The text joins the column and the number padded to four digits: n = 7 and k = 2 give
        // "ABCD20007".
        if (demo)
            for (int k = 1; k <= DescriptionsPerRow; ++k)
                row.texts << QStringLiteral("ABCD%1").arg(k) + QString::asprintf("%.4d", n);
        rows.append(row);
    }
    return loadRows(rows, error);
}

bool TfrmDescription::importBytes(const QByteArray &bytes, QString *error)
{
    // The table is emptied first: it holds what this read brought, nothing else.
    return loadRows(UploadedDescriptionRows(m_traits, CollectUploadedDescriptions(m_traits, bytes), rangeFrom(),
                                            rangeTo()),
                    error);
}

bool TfrmDescription::buildDownload(QByteArray *bytes, QString *)
{
    TdxMemData &t = table();
    const int key = t.fieldIndex(QLatin1String(m_traits.keyField));
    QList<DescriptionRow> rows;
    // Rows are taken in the table's current order, with storagePosition translating each position
    // to where the record is stored. Values are read by that position, so the loop does not step
    // the cursor.
    for (int pos = 0; pos < t.recordCount(); ++pos) {
        const int stored = t.storagePosition(pos);
        DescriptionRow row{t.storedValue(key, stored).toInt(), {}};
        for (int k = 1; k <= DescriptionsPerRow; ++k)
            row.texts << t.storedValue(descriptionField(k), stored).toString();
        rows.append(row);
    }
    *bytes = BuildDescriptionRecords(m_traits, rows, rangeFrom(), rangeTo());
    t.first();
    return true;
}

bool TfrmDescription::sendDownload(const QString &fileName)
{
    // Without a selected register no task can be queued, so the file just built is deleted instead
    // of being left behind.
    if (SelectedEcrId(cbx1) < 0) {
        QFile::remove(fileName);
        return false;
    }
    return QueueEditorTask(this, cbx1, m_traits.downloadCmd, fileName, true);
}

bool TfrmDescription::openSpreadsheet(const QString &fileName)
{
    if (!ImportSheetRowRange(this, table(), fileName, QLatin1String(m_traits.keyField)))
        return false;
    // The download stops at the first number above the range: key order.
    table().setSortedField(QLatin1String(m_traits.keyField));
    // The sort field is set just for this one ordering and cleared again, so the table is not left
    // with a sort field.
    table().setSortedField(QString());
    return true;
}

bool TfrmDescription::saveSpreadsheet(const QString &fileName, QString *error)
{
    return ExportSheetRows(table(), fileName, error);
}

namespace {

void showEditor(const DescriptionTraits &traits)
{
    // The page's constructor dereferences DM and docking dereferences frmMain, so both must exist
    // before anything is created.
    if (!frmMain || !DM)
        return;
    TfrmDescription *&form = instanceOf(traits);
    // Must be read before new fills the pointer: DockEcrEditor connects the register list signal
    // only for a page just created.
    const bool created = !form;
    if (created)
        form = new TfrmDescription(traits);
    DockEcrEditor(form, form->cbx1, created, form->windowTitle());
}

} // namespace

void ShowPluDescriptionEditor()
{
    showEditor(PluDescriptionTraits());
}

void ShowGeneralDescriptionEditor()
{
    showEditor(GeneralDescriptionTraits());
}
