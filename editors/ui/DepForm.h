#pragma once
#include "editors/ui/TableEditorPage.h"

// The department editor: departments 1 to MaxDepCount over DM->dxMDDep,
// kept in data/department.txt.
class TfrmDEP : public TableEditorPage {
    Q_OBJECT
public:
    explicit TfrmDEP(QWidget *parent = nullptr);
    ~TfrmDEP() override;

    // The read-back of a department upload task.
    bool ImportUploadedDepartments(const QString &fileName) { return ImportUploaded(fileName); }

protected:
    void showEvent(QShowEvent *event) override;
    void applyTexts() override;
    bool fill(bool demo, QString *error) override;
    bool importBytes(const QByteArray &bytes, QString *error) override;
    bool buildDownload(QByteArray *bytes, QString *error) override;
    QString downloadPrefix() const override { return QStringLiteral("dnDep"); }
    QString downloadKind() const override { return QStringLiteral("DEP"); }
    TCmdType uploadCommand() const override { return ctUpDepData; }
    QString uploadPrefix() const override { return QStringLiteral("upDep"); }
    bool openSpreadsheet(const QString &fileName) override;
    bool saveSpreadsheet(const QString &fileName, QString *error) override;
};

// The instance, null until the main window's department item first runs.
extern TfrmDEP *frmDEP;

// The main window's department item (and tool button): creates the editor
// once, fills its register combo and docks it.
void ShowDepartmentEditor();
