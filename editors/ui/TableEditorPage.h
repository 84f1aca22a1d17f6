#pragma once
#include "core/Commands.h"
#include "core/WorkFiles.h"
#include "editors/ui/EditorPageParts.h"

struct TdxFieldDef;

// The page both the department and the group editor are: a navigator, the
// grid over one table of the data module, and a bottom panel with New,
// Open, Save as, the hidden demo, the register combo, Upload and Download.
// The table lives in a text file of the data folder: read when the editor is
// created (New when there is none), written when it is destroyed and when
// the program quits.
class TableEditorPage : public QWidget {
    Q_OBJECT
public:
    ~TableEditorPage() override;

    enum NavButton { nbFirst, nbPrior, nbNext, nbLast, nbEdit, nbPost, nbCancel, nbRefresh, NavButtonCount };
    QToolButton *navButton(NavButton b) const { return m_nav[b]; }
    QTableView *grid() const { return m_grid; }
    TdxMemTableModel *model() const { return m_model; }
    TdxMemData &table() const { return m_table; }

    // Operations (the buttons call them; true when done as asked).
    void btnNewClick();
    void btnDemoClick();
    bool btnOpenClick();
    bool btnSaveClick();
    bool btnDownloadClick();
    bool btnUploadClick();
    // The file an upload task received (the scheduler hands it over).
    bool ImportUploaded(const QString &fileName);
    // Writes the table file when the table is open.
    bool saveTableFile();

    QPushButton *btnNew;
    QPushButton *btnOpen;
    QPushButton *btnSave;
    QPushButton *btnDemo;
    QLabel *Label1;
    QComboBox *cbx1;
    QPushButton *btnUpload;
    QPushButton *btnDownload;

protected:
    TableEditorPage(TdxMemData &table, const QString &tableFile, const char *objectName, QWidget *parent);
    // A grid column's width in characters.
    struct ColumnChars {
        QString field;
        int chars;
    };
    // Gives the columns their widths, loads the table file (or runs New)
    // and applies the texts; the subclass calls it at the end of its
    // constructor.
    void finishCreation(const QList<ColumnChars> &columns);
    void applyCommonTexts();

    // What differs between the editors.
    virtual void applyTexts() = 0;
    virtual bool fill(bool demo, QString *error) = 0;
    virtual bool importBytes(const QByteArray &bytes, QString *error) = 0;
    virtual bool buildDownload(QByteArray *bytes, QString *error) = 0;
    virtual QString downloadPrefix() const = 0; // "dnDep"
    virtual QString downloadKind() const = 0;   // "DEP"
    virtual TCmdType uploadCommand() const = 0;
    virtual QString uploadPrefix() const = 0; // "upDep"
    // Where a built download file goes: the download form for the editor's
    // kind, unless the editor sends it to the register of its own combo.
    virtual bool sendDownload(const QString &fileName);
    // The spreadsheet side of Open and Save as (errors shown by the call).
    virtual bool openSpreadsheet(const QString &fileName) = 0;
    virtual bool saveSpreadsheet(const QString &fileName, QString *error) = 0;

    void syncGridRow();
    bool postCurrent();
    // The definition of one of the table's fields, by name.
    TdxFieldDef &fieldDef(const QString &field) const;

private:
    void setColumnChars(const QString &field, int chars);
    void buildNavigator(QWidget *bar);
    void updateNavigator();
    void runFill(bool demo);

    TdxMemData &m_table;
    QString m_tableFile;
    TdxMemTableModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QToolButton *m_nav[NavButtonCount] = {};
    UnreadableTableFile m_unreadableFile; // the table file that could not be read
};

// The spreadsheet files of Open and Save as are told by their name.
bool IsSpreadsheetName(const QString &fileName);
// Save as: ".txt" or ".xlsx" added to a name without one; ".xls" becomes
// ".xlsx", the format the program writes.
QString EditorSaveName(const QString &fileName, bool spreadsheet);

// Docks an editor page on the editing page. A page just created gets its
// register combo kept in step with the register list, and the demo item.
void ShowEditorPage(TableEditorPage *page, bool created, const QString &caption);
// Whether an editor page can be made and docked: the main window and the
// data module are there.
bool EditorPageReady();

// The main window's item of a table editor: the editor is made once into
// `instance`, `made` runs, then it is docked (ShowEditorPage).
template <class Page> void ShowTableEditor(Page *&instance, const QString &caption, void (*made)() = nullptr)
{
    if (!EditorPageReady())
        return;
    const bool created = !instance;
    if (created)
        instance = new Page;
    if (made)
        made();
    ShowEditorPage(instance, created, caption);
}
