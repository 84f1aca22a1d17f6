#pragma once
#include "editors/ui/TableEditorPage.h"

// The group editor: groups 1 to 100 over DM->dxMdGroup, kept in
// data/Recycle.txt. Its spreadsheet has no header row; the import writes a
// chosen range of sheet rows over the records of the same numbers.
class TfrmGroup : public TableEditorPage {
    Q_OBJECT
public:
    explicit TfrmGroup(QWidget *parent = nullptr);
    ~TfrmGroup() override;

    // The read-back of a group upload task.
    bool ImportUploadedGroups(const QString &fileName) { return ImportUploaded(fileName); }

protected:
    void showEvent(QShowEvent *event) override;
    void applyTexts() override;
    bool fill(bool demo, QString *error) override;
    bool importBytes(const QByteArray &bytes, QString *error) override;
    bool buildDownload(QByteArray *bytes, QString *error) override;
    QString downloadPrefix() const override { return QStringLiteral("dnRecycle"); }
    QString downloadKind() const override { return QStringLiteral("GROUP"); }
    TCmdType uploadCommand() const override { return ctUpGroup; }
    QString uploadPrefix() const override { return QStringLiteral("upRecycle"); }
    bool openSpreadsheet(const QString &fileName) override;
    bool saveSpreadsheet(const QString &fileName, QString *error) override;
};

// The instance, null until the main window's group item first runs.
extern TfrmGroup *frmGroup;

// The main window's group item: creates the editor once, fills its register
// combo and docks it.
void ShowGroupEditor();
