/*
 * Runs an editor page over an in-memory table, with a navigator bar, a grid and a row of buttons
 * for files and registers. The constructor builds and connects the widgets; finishCreation must
 * follow, to load the table file, or fill the table when that fails, and to set texts and widths.
 * Data comes in through a fill, an opened file or a report read from a register, and goes out
 * through Save as, a download file or the table file kept on closing. The paths that replace data
 * end by bringing the grid row back in line with the table.
 */
#include "editors/ui/TableEditorPage.h"

#include "comm/ui/DownloadForm.h"
#include "comm/ui/EcrPickers.h"
#include "comm/ui/ShellWindow.h"
#include "core/DataModule.h"
#include "core/ErrorLog.h"
#include "core/Language.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemData.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "editors/ui/EditorDemo.h"
#include "editors/ui/EditorGrid.h"
#include "editors/ui/EditorPageParts.h"
#include "editors/ui/EditorTasks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Boolean fields show as check boxes.
class CheckBoxDelegate : public FlagCellDelegate {
public:
    CheckBoxDelegate(TdxMemTableModel *model, QObject *parent) : FlagCellDelegate(parent), m_model(model) {}

protected:
    // The index is tested before the lookup, so a column whose field index is 0 or less is never
    // drawn as a flag.
    bool isFlag(const QModelIndex &index) const override
    {
        const int f = m_model->fieldOfColumn(index.column());
        return f > 0 && m_model->table()->fieldDef(f).kind == FieldKind::Boolean;
    }

private:
    TdxMemTableModel *m_model;
};

} // namespace

// Looks at the last suffix alone, in any letter case: "Items.XLSX" counts, "items.xlsx.txt" does
// not. The content of the file plays no part.
bool IsSpreadsheetName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx");
}

// Completes a name from the save dialog: "items" becomes "items.txt", or "items.xlsx" when
// spreadsheet is set, and "items.xls" becomes "items.xlsx". Another suffix, as in "items.csv", is
// kept, and an empty name stays empty.
QString EditorSaveName(const QString &fileName, bool spreadsheet)
{
    if (fileName.isEmpty())
        return fileName;
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return fileName + (spreadsheet ? QStringLiteral(".xlsx") : QStringLiteral(".txt"));
    if (suffix.compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0)
        return fileName + QLatin1Char('x');
    return fileName;
}

TableEditorPage::TableEditorPage(TdxMemData &table, const QString &tableFile, const char *objectName, QWidget *parent)
    : QWidget(parent), m_table(table), m_tableFile(tableFile)
{
    setObjectName(QString::fromLatin1(objectName));

    auto *navBar = new QWidget(this);
    navBar->setObjectName(QStringLiteral("wwDBNavigator1"));
    buildNavigator(navBar);

    m_model = new TdxMemTableModel(&m_table, this);
    m_grid = new EditorGrid(this);
    m_grid->setObjectName(QStringLiteral("wwDBGrid1"));
    m_grid->setModel(m_model);
    // A Qt view does not take ownership of its delegate, so the grid is given as its parent to
    // have it deleted.
    m_grid->setItemDelegate(new CheckBoxDelegate(m_model, m_grid));

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    const auto button = [panel](const char *name, const char *caption) { return NewNamedButton(panel, name, caption); };
    btnNew = button("btnNew", "New");
    btnOpen = button("btnOpen", "Open");
    btnSave = button("btnSave", "Save as");
    btnDemo = button("btnDemo", "Demo");
    // The button stays hidden, but its slot is still reached through the handler registered in
    // ShowEditorPage.
    btnDemo->hide();
    cbx1 = NewEcrPicker(panel, &Label1, "Label1", QStringLiteral("ECR"));
    btnUpload = button("btnUpload", "Upload");
    btnDownload = button("btnDownload", "Download");
    auto *bottom = new QHBoxLayout(panel);
    bottom->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnNew, btnOpen, btnSave, btnDemo, Label1, cbx1, btnUpload, btnDownload})
        bottom->addWidget(w);
    bottom->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navBar);
    layout->addWidget(m_grid, 1);
    layout->addWidget(panel);

    // The navigator buttons come first in the tab order, then the grid and the bottom row. The
    // hidden btnDemo is left out.
    ChainTabOrder(ChainTabOrder(nullptr, m_nav), {m_grid, btnNew, btnOpen, btnSave, cbx1, btnUpload, btnDownload});

    connect(btnNew, &QPushButton::clicked, this, &TableEditorPage::btnNewClick);
    connect(btnDemo, &QPushButton::clicked, this, &TableEditorPage::btnDemoClick);
    connect(btnOpen, &QPushButton::clicked, this, &TableEditorPage::btnOpenClick);
    connect(btnSave, &QPushButton::clicked, this, &TableEditorPage::btnSaveClick);
    connect(btnDownload, &QPushButton::clicked, this, &TableEditorPage::btnDownloadClick);
    connect(btnUpload, &QPushButton::clicked, this, &TableEditorPage::btnUploadClick);

    LinkGridAndTable(
        this, m_grid, m_model, m_table, [] { return false; }, [this] { return postCurrent(); },
        [this] { syncGridRow(); }, [this] { updateNavigator(); });
    // The table file is kept also when the program ends without closing the window.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TableEditorPage::saveTableFile);
}

TableEditorPage::~TableEditorPage()
{
    // At program end this can be the second save, after the one connected to aboutToQuit.
    saveTableFile();
}

void TableEditorPage::finishCreation(const QList<ColumnChars> &columns)
{
    // The widths are applied twice: here to the field definitions, before any data is loaded, and
    // at the end to the grid, once updateColumns has run.
    for (const ColumnChars &c : columns)
        fieldDef(c.field).displayWidth = c.chars;
    const QString fileName = ResolveFileCase(SysInfo.DataPath + m_tableFile);
    bool loaded = false;
    if (QFile::exists(fileName)) {
        // Cleared before each load or fill of the table in this code, and not set again here.
        CodeCheck = false;
        QString why;
        loaded = m_table.readTextFile(fileName, &why);
        if (loaded && !m_table.isActive())
            m_table.open();
        // The bad file is handed to m_unreadableFile, which saveTableFile asks before writing.
        // Without that link, the rows filled in below could replace a file that the user may still
        // want to rescue.
        if (!loaded)
            ShowError(this, m_unreadableFile.setAside(fileName, why));
    }
    // Covers both a missing file and one that could not be read.
    if (!loaded)
        runFill(false);
    applyCommonTexts();
    applyTexts();
    m_model->updateColumns();
    m_table.first();
    updateNavigator();
    syncGridRow();
    for (const ColumnChars &c : columns)
        setColumnChars(c.field, c.chars);
}

void TableEditorPage::setColumnChars(const QString &field, int chars)
{
    // A field without a grid column gives a negative number here and is skipped.
    const int c = m_model->columnOfField(m_table.fieldIndex(field));
    if (c >= 0)
        SetColumnChars(m_grid, m_model, c, chars);
}

void TableEditorPage::applyCommonTexts()
{
    setWindowTitle(LangCaption(12000, QStringLiteral("Data Editor")));
    btnNew->setText(WithMnemonic(LangCaption(10313, btnNew->text()), QLatin1Char('N')));
    btnOpen->setText(WithMnemonic(LangCaption(10109, btnOpen->text()), QLatin1Char('O')));
    btnSave->setText(WithMnemonic(LangCaption(10110, btnSave->text()), QLatin1Char('S')));
    btnDownload->setText(WithMnemonic(LangCaption(10301, btnDownload->text()), QLatin1Char('D')));
    btnUpload->setText(WithMnemonic(LangCaption(10302, btnUpload->text()), QLatin1Char('U')));
    Label1->setText(WithMnemonic(LangCaption(13113, Label1->text()), QLatin1Char('E')));
    const struct {
        NavButton button;
        int id;
    } hints[] = {{nbFirst, 14121}, {nbPrior, 14122}, {nbNext, 14123},   {nbLast, 14124},
                 {nbEdit, 14127},  {nbPost, 14128},  {nbCancel, 14129}, {nbRefresh, 14130}};
    // The hints must be set before the next loop, which takes the button words from the tool tips.
    for (const auto &h : hints)
        SetNavHint(m_nav[h.button], h.id);
    // Buttons that show a word show it in the program's language; the
    // arrows keep their symbols.
    for (NavButton b : {nbEdit, nbPost, nbRefresh})
        m_nav[b]->setText(m_nav[b]->toolTip());
}

void TableEditorPage::buildNavigator(QWidget *bar)
{
    BuildNavButtons(bar,
                    {NavKind::First, NavKind::Prior, NavKind::Next, NavKind::Last, NavKind::Edit, NavKind::Post,
                     NavKind::Cancel, NavKind::Refresh},
                    m_nav);
    ConnectNavSteps(this, NavStepsOf<TableEditorPage>(m_nav), m_table, [this] { return postCurrent(); });
    // Refresh is not one of the steps connected above, so it has its own handler, which tests the
    // table again at the moment of the click.
    connect(m_nav[nbRefresh], &QToolButton::clicked, this, [this] {
        if (m_table.isActive())
            m_table.refresh();
    });
}

void TableEditorPage::updateNavigator()
{
    // UpdateNavSteps handles the step buttons and returns the state it found; Refresh depends on
    // the active flag alone.
    m_nav[nbRefresh]->setEnabled(UpdateNavSteps(NavStepsOf<TableEditorPage>(m_nav), m_table).active);
}

void TableEditorPage::syncGridRow()
{
    SyncGridRow(m_grid, m_model, m_table);
}

// Gives a definition the caller can change, as finishCreation does with the width. The field must
// exist, because the index is passed on untested.
TdxFieldDef &TableEditorPage::fieldDef(const QString &field) const
{
    return m_table.fieldDef(m_table.fieldIndex(field));
}

bool TableEditorPage::postCurrent()
{
    return PostPendingEdit(m_table);
}

// Returns true also when there is nothing to save, that is, without a data module or with an
// inactive table. DM is tested before the table is touched, since this can run while the program
// is ending. A failed write goes to ReportError with no ShowError, unlike in btnSaveClick.
bool TableEditorPage::saveTableFile()
{
    if (!DM || !m_table.isActive())
        return true;
    m_table.checkBrowseMode();
    const QString fileName = ResolveFileCase(SysInfo.DataPath + m_tableFile);
    if (!m_unreadableFile.readyToSave())
        return false;
    QString why;
    if (!m_table.writeTextFile(fileName, &why)) {
        ReportError(m_tableFile, why);
        return false;
    }
    return true;
}

// Serves New and the first fill with demo false, and Demo with demo true. A failure is shown but
// does not end the method early, because the grid row and the navigator must match whatever the
// table holds by then.
void TableEditorPage::runFill(bool demo)
{
    CodeCheck = false;
    QString why;
    if (!fill(demo, &why))
        ShowError(this, why);
    syncGridRow();
    updateNavigator();
}

void TableEditorPage::btnNewClick()
{
    runFill(false);
}

void TableEditorPage::btnDemoClick()
{
    runFill(true);
}

bool TableEditorPage::btnOpenClick()
{
    CodeCheck = false;
    // A row still being edited or inserted is dropped, not posted. This comes before the dialog,
    // so the edit is gone even if no file is chosen.
    if (m_table.state() == DataSetState::Edit || m_table.state() == DataSetState::Insert)
        m_table.cancel();
    const QString fileName = Dialogs()->openFileName(this, LangCaption(10109, QStringLiteral("Open")), SysInfo.DataPath,
                                                     QStringLiteral("Text files(*.txt);;Xls files(*.xls *.xlsx)"));
    if (fileName.isEmpty())
        return false;
    bool ok = false;
    if (IsSpreadsheetName(fileName)) {
        ok = openSpreadsheet(fileName);
    } else {
        // A failed read leaves the table as it was.
        QString why;
        ok = m_table.readTextFile(fileName, &why);
        if (!ok)
            ShowError(this, FormatText(LangText(91610, "Open file error: the file %s could not be read; the table "
                                                       "is unchanged.\n%s"),
                                       {fileName, why}));
        else if (!m_table.isActive())
            m_table.open();
    }
    // Reached after success and failure alike, so the cursor goes to the first row in both cases.
    m_table.first();
    syncGridRow();
    return ok;
}

bool TableEditorPage::btnSaveClick()
{
    // An edit that cannot be posted is cancelled, so the save goes on without it instead of
    // stopping.
    if (!postCurrent())
        m_table.cancel();
    QString fileName = Dialogs()->saveFileName(this, LangCaption(10110, QStringLiteral("Save as")), SysInfo.DataPath,
                                               QStringLiteral("Text files(*.txt);;Xls files(*.xlsx)"));
    if (fileName.isEmpty())
        return false;
    // Decided from the name as chosen, before it is completed. A name without a suffix is
    // therefore saved as text: "items" is written to "items.txt".
    const bool spreadsheet = IsSpreadsheetName(fileName);
    fileName = EditorSaveName(fileName, spreadsheet);
    QString why;
    const bool ok = spreadsheet ? saveSpreadsheet(fileName, &why) : m_table.writeTextFile(fileName, &why);
    if (!ok) {
        const QString text =
            FormatText(LangText(91611, "Save file error: the file %s could not be written.\n%s"), {fileName, why});
        ReportError(text);
        ShowError(this, text);
    }
    syncGridRow();
    return ok;
}

bool TableEditorPage::btnDownloadClick()
{
    if (!postCurrent())
        m_table.cancel();
    QByteArray bytes;
    QString why;
    // The bytes are built in memory before a file name is asked for, so a table that cannot be
    // converted stops here with nothing written.
    if (!buildDownload(&bytes, &why)) {
        ShowError(this, why);
        return false;
    }
    const QString fileName = MakeTaskFileName(downloadPrefix(), &why);
    if (fileName.isEmpty()) {
        ShowError(this, why);
        return false;
    }
    if (!WriteDownloadFile(this, fileName, bytes))
        return false;
    return sendDownload(fileName);
}

// Last step of btnDownloadClick. The result true says only that the file was passed to the
// download form, not that a register has taken it.
bool TableEditorPage::sendDownload(const QString &fileName)
{
    ShowDownload(downloadKind(), fileName, QString(), QString(), 0);
    return true;
}

// Upload here means from the register to this page: a read task is queued, and its file is
// imported when the task is done. The result tells about the queuing alone, as the data arrive
// later through the callback.
bool TableEditorPage::btnUploadClick()
{
    const int id = SelectedEcrId(cbx1);
    if (id < 0)
        return false;
    QString why;
    // With the prefix "ITEMS" and register 3, the name is made from "ITEMS_3_", which keeps the
    // reports of different registers apart.
    const QString fileName = MakeReportFileName(uploadPrefix() + QStringLiteral("_%1_").arg(id), &why);
    if (fileName.isEmpty()) {
        ShowError(this, why);
        return false;
    }
    // The page may be closed before the task ends. The QPointer then turns null and the callback
    // does nothing, where a plain pointer would dangle.
    QPointer<TableEditorPage> self(this);
    return QueueEditorTask(this, cbx1, uploadCommand(), fileName, false, [self](const TaskOutcome &outcome) {
        // A failed read changes nothing.
        if (self && outcome.done)
            self->ImportUploaded(outcome.file);
    });
}

bool TableEditorPage::ImportUploaded(const QString &fileName)
{
    QFile file(fileName);
    // A file that exists but cannot be opened gets the same message as a missing one, and the
    // table is not touched.
    if (!QFile::exists(fileName) || !file.open(QIODevice::ReadOnly)) {
        Dialogs()->message(this, QMessageBox::Information, LangCaption(10106, QStringLiteral("Message")),
                           LangCaption(10315, QStringLiteral("The file does not exist.")), QMessageBox::Ok,
                           QMessageBox::Ok);
        return false;
    }
    const QByteArray bytes = file.readAll();
    CodeCheck = false;
    QString why;
    // importBytes has to leave the table alone when it fails, because the message below tells the
    // user that it is unchanged.
    const bool ok = importBytes(bytes, &why);
    if (!ok)
        ShowError(this, FormatText(LangText(91613, "The data read from the register were not taken; the table is "
                                                   "unchanged.\n%s"),
                                   {why}));
    m_table.first();
    syncGridRow();
    updateNavigator();
    return ok;
}

// An answer holds only for the moment it is given; saveTableFile tests DM again for itself.
bool EditorPageReady()
{
    return frmMain && DM;
}

void ShowEditorPage(TableEditorPage *page, bool created, const QString &caption)
{
    // Only a new page is registered, so showing an existing page again does not add a second
    // handler.
    if (created) {
        const QPointer<TableEditorPage> p(page);
        // The handler outlives this call, so it holds the page through a QPointer and does nothing
        // once the page is gone. It also follows btnNew: while New is disabled, the demo fill is
        // refused too.
        RegisterEditorDemo(page, [p] {
            if (p && p->btnNew->isEnabled())
                p->btnDemoClick();
        });
    }
    DockEcrEditor(page, page->cbx1, created, caption);
}
