/*
 * Adapts TableEditorPage to the group table in DM->dxMdGroup. The overridden hooks hand that table
 * to free functions that fill it, import and build register files, and read and write
 * spreadsheets. The global MachineType is read afresh at each fill, import and build, and also
 * decides whether the name column is shown.
 */
#include "editors/ui/GroupForm.h"

#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "editors/GroupRecord.h"
#include "editors/RowRangeSheet.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/ExportToExcelForm.h"

#include <QPushButton>

TfrmGroup *frmGroup = nullptr;

TfrmGroup::TfrmGroup(QWidget *parent)
    : TableEditorPage(DM->dxMdGroup, QStringLiteral("Recycle.txt"), "frmGroup", parent)
{
    fieldDef(QStringLiteral("GroupId")).alignment = Qt::AlignHCenter;
    fieldDef(QStringLiteral("GroupId")).displayLabel = QStringLiteral("ID");
    finishCreation(
        {{QStringLiteral("GroupId"), 10}, {QStringLiteral("Price"), 20}, {QStringLiteral("RecycleName"), 15}});
    // The first page created keeps the global pointer; a later one does not replace it, and the
    // destructor clears it only for the page it points to.
    if (!frmGroup)
        frmGroup = this;
}

TfrmGroup::~TfrmGroup()
{
    if (frmGroup == this)
        frmGroup = nullptr;
}

void TfrmGroup::showEvent(QShowEvent *event)
{
    // The machine type may have changed since the page was last shown.
    applyTexts();
    TableEditorPage::showEvent(event);
}

void TfrmGroup::applyTexts()
{
    // Without a language library the column labels set up at creation stay in use.
    if (!LanguageLibraryLoaded())
        return;
    fieldDef(QStringLiteral("GroupId")).displayLabel = KeyedText("L171", "ID");
    fieldDef(QStringLiteral("Price")).displayLabel = KeyedText("L172", "Price");
    fieldDef(QStringLiteral("RecycleName")).displayLabel = KeyedText("L366", "Recycle Name");
    // Only machine types 5 to 7 keep group names.
    fieldDef(QStringLiteral("RecycleName")).visible = GroupNamesSent(MachineType);
    // Makes the model take up the labels and the visibility just changed in the field definitions.
    model()->updateColumns();
}

bool TfrmGroup::fill(bool demo, QString *error)
{
    return FillGroups(table(), MachineType, demo, error);
}

bool TfrmGroup::importBytes(const QByteArray &bytes, QString *error)
{
    // Besides the machine type, the import is given the price limit held by the data module.
    return ImportGroupFile(table(), bytes, MachineType, DM->PriceLimit, error);
}

bool TfrmGroup::buildDownload(QByteArray *bytes, QString *error)
{
    return BuildGroupFile(table(), MachineType, bytes, error);
}

bool TfrmGroup::openSpreadsheet(const QString &fileName)
{
    return ImportSheetRowRange(this, table(), fileName, QStringLiteral("GroupId"));
}

bool TfrmGroup::saveSpreadsheet(const QString &fileName, QString *error)
{
    return ExportSheetRows(table(), fileName, error);
}

void ShowGroupEditor()
{
    ShowTableEditor(frmGroup, LangCaption(11016, QStringLiteral("Recycle")));
}
