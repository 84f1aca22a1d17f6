#include "editors/ui/DepForm.h"

#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/ExcelTransfer.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/table/TdxMemData.h"
#include "core/ui/ExcelUi.h"
#include "editors/DepartmentRecord.h"

#include <QPushButton>

TfrmDEP *frmDEP = nullptr;

namespace {

QString keyed(const char *key, const char *def)
{
    const QString d = QString::fromLatin1(def);
    const QString t = LangKey(QString::fromLatin1(key), d);
    return t.isEmpty() ? d : t;
}

} // namespace

TfrmDEP::TfrmDEP(QWidget *parent) : TableEditorPage(DM->dxMDDep, QStringLiteral("department.txt"), "frmDEP", parent)
{
    TdxMemData &t = table();
    const struct {
        const char *field;
        int width;
        bool centred;
    } columns[] = {{"DepId", 10, true}, {"Name", 28, true}, {"Flag", 15, false}, {"Flag1", 20, false}};
    for (const auto &c : columns) {
        TdxFieldDef &d = t.fieldDef(t.fieldIndex(QString::fromLatin1(c.field)));
        d.visible = true;
        d.displayWidth = c.width;
        if (c.centred)
            d.alignment = Qt::AlignHCenter;
    }
    t.fieldDef(t.fieldIndex(QStringLiteral("Flag"))).displayLabel = QStringLiteral("ALLOW CHANGE PRICE");
    finishCreation();
    for (const auto &c : columns)
        setColumnChars(c.field, c.width);
    if (!frmDEP)
        frmDEP = this;
}

TfrmDEP::~TfrmDEP()
{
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
    TdxMemData &t = table();
    const auto label = [&t](const char *field, const QString &text) {
        t.fieldDef(t.fieldIndex(QString::fromLatin1(field))).displayLabel = text;
    };
    label("DepId", LangCaption(12011, QStringLiteral("DepId")));
    label("Name", LangCaption(12012, QStringLiteral("Name")));
    label("Flag", keyed("L10", "Allow Change Price"));
    label("Flag1", keyed("L57", "Allow Add Group Rec"));
}

bool TfrmDEP::fill(bool demo, QString *error)
{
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
    if (!frmMain || !DM)
        return;
    const bool created = !frmDEP;
    if (created)
        frmDEP = new TfrmDEP;
    CodeCheck = false;
    ShowEditorPage(frmDEP, created, LangCaption(11012, QStringLiteral("Department Data")));
}
