/*
 * Adapts the shared table editor page to the department table held in the data module. The
 * constructor picks the visible columns and their widths, then the page's hooks fill, import,
 * build and save that table, mostly by passing it with the department limit to helper functions. A
 * global pointer tracks the live page, so the menu entry point can create it once and dock it
 * again later.
 */
#include "editors/ui/DepForm.h"

#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/ExcelTransfer.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "core/ui/ExcelUi.h"
#include "editors/DepartmentRecord.h"
#include "editors/ui/EditorPageParts.h"

#include <QPushButton>

TfrmDEP *frmDEP = nullptr;

TfrmDEP::TfrmDEP(QWidget *parent) : TableEditorPage(DM->dxMDDep, QStringLiteral("department.txt"), "frmDEP", parent)
{
    // Titles set here are starting values; applyTexts sets all four again from the language files.
    for (const char *field : {"DepId", "Name", "Flag", "Flag1"})
        fieldDef(QString::fromLatin1(field)).visible = true;
    for (const char *field : {"DepId", "Name"})
        fieldDef(QString::fromLatin1(field)).alignment = Qt::AlignHCenter;
    fieldDef(QStringLiteral("Flag")).displayLabel = QStringLiteral("ALLOW CHANGE PRICE");
    finishCreation({{QStringLiteral("DepId"), 10},
                    {QStringLiteral("Name"), 28},
                    {QStringLiteral("Flag"), 15},
                    {QStringLiteral("Flag1"), 20}});
    // The first page made becomes the shared instance; a second one leaves the pointer alone.
    if (!frmDEP)
        frmDEP = this;
}

TfrmDEP::~TfrmDEP()
{
    // Cleared only by the page that owns the pointer, so destroying another page cannot drop the
    // shared one.
    if (frmDEP == this)
        frmDEP = nullptr;
}

void TfrmDEP::showEvent(QShowEvent *event)
{
    CodeCheck = false;
    TableEditorPage::showEvent(event);
}

void TfrmDEP::applyTexts()
{
    fieldDef(QStringLiteral("DepId")).displayLabel = LangCaption(12011, QStringLiteral("DepId"));
    fieldDef(QStringLiteral("Name")).displayLabel = LangCaption(12012, QStringLiteral("Name"));
    fieldDef(QStringLiteral("Flag")).displayLabel = KeyedText("L10", "Allow Change Price");
    fieldDef(QStringLiteral("Flag1")).displayLabel = KeyedText("L57", "Allow Add Group Rec");
}

bool TfrmDEP::fill(bool demo, QString *error)
{
    // Fill, import and download build take the same MaxDepCount, so a change of the limit must
    // reach all three.
    return FillDepartments(table(), MaxDepCount, demo, error);
}

bool TfrmDEP::importBytes(const QByteArray &bytes, QString *error)
{
    return ImportDepartmentFile(table(), bytes, MaxDepCount, error);
}

bool TfrmDEP::buildDownload(QByteArray *bytes, QString *)
{
    *bytes = BuildDepartmentFile(table(), MaxDepCount);
    return true;
}

bool TfrmDEP::openSpreadsheet(const QString &fileName)
{
    return ImportTableFromExcel(this, table(), fileName, QString());
}

bool TfrmDEP::saveSpreadsheet(const QString &fileName, QString *error)
{
    return ExportToExcel(table(), fileName, QString(), error);
}

void ShowDepartmentEditor()
{
    ShowTableEditor(frmDEP, LangCaption(11012, QStringLiteral("Department Data")), [] { CodeCheck = false; });
}
