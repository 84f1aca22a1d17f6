/*
 * Builds the common window of the received-report viewers: a file list on the left, the shown
 * file's path on the right and a button row below, with a text memo and register picker added by
 * the derived form. Binding a list connects its signals and gives the grid a new model; FormShow
 * then loads the rows, and later changes are saved once the list is back in browse state. A
 * property on the list object records a successful load, and saving depends on it. Caption setters
 * share a string of used letters, so the order of their calls decides which mnemonic each control
 * gets.
 */
#include "reports/ui/ReportBaseForms.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/ReceivedFiles.h"
#include "core/SharedConstants.h"
#include "core/table/Cp1250.h"
#include "core/table/SaveFile.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "comm/ui/EcrPickers.h"
#include "core/ui/ExcelUi.h"
#include "core/ui/LogViewer.h"
#include "reports/ReportBlockFile.h"
#include "reports/ui/ReportPrint.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Marks a data-module list as loaded in this run; tied to the list object,
// so a new data module starts unloaded.
constexpr char LoadedProperty[] = "qelmRecvListLoaded";

// Fixed message texts, not looked up in the language library; showCurrentRecvFile and
// confirmDeleteRow use the translated ones instead.
QString text(int index)
{
    return QString::fromLatin1(ReportMessages[index]);
}

// The grid's columns in the order shown, with their widths in characters
// and the numbered texts of their titles.
struct ShownColumn {
    const char *field;
    int chars;
    int title;
};
// m_columnTitles is filled and read by the same index as this table, so a new column needs only a
// row here.
constexpr ShownColumn ShownColumns[] = {{"RECV_ID", 10, 10402}, {"RECV_QELMID", 10, 10403}, {"RECV_FILE", 60, 10404}};

// An empty language text counts as missing: with no text for 10303 the Show button still reads
// "Show".
QString caption(bool fromLanguage, int id, const char *design)
{
    const QString t = fromLanguage ? GetLangString(id) : QString();
    return t.isEmpty() ? QString::fromLatin1(design) : t;
}

} // namespace

QString FolderOfPath(const QString &path)
{
    // Both separators are searched because the path frame holds native ones while Qt paths use
    // '/'. For "C:\rpt\a.txt" the last cut is at 6, and left(7) gives "C:\rpt\".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut + 1);
}

// ---------------------------------------------------------------- TFam_File

TFam_File::TFam_File(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Fam_File1"));
    setFixedHeight(24);
    lb_content = new QLabel(tr("Content"), this);
    lb_content->setObjectName(QStringLiteral("lb_content"));
    lb_file = new QLabel(this);
    lb_file->setObjectName(QStringLiteral("lb_file"));
    lb_file->setTextInteractionFlags(Qt::NoTextInteraction);
    // Reachable from the keyboard: Enter or Space opens the folder.
    lb_file->setFocusPolicy(Qt::TabFocus);
    lb_content->setBuddy(lb_file);
    // A QLabel has no clicked signal, so its mouse and key events are picked up in eventFilter.
    lb_file->installEventFilter(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(lb_content);
    layout->addWidget(lb_file, 1);
}

void TFam_File::setFileName(const QString &path)
{
    lb_file->setText(path);
}

QString TFam_File::fileName() const
{
    return lb_file->text();
}

bool TFam_File::lb_fileClick()
{
    // A bare file name has no folder part and gives an empty string, which must not reach QDir: an
    // empty path there means the current directory.
    const QString folder = FolderOfPath(lb_file->text());
    if (folder.isEmpty() || !QDir(folder).exists())
        return false;
    return OpenWithDesktop(folder);
}

void TFam_File::lb_fileMouseEnter()
{
    QPalette p = lb_file->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lb_file->setPalette(p);
    lb_file->setCursor(Qt::PointingHandCursor);
}

void TFam_File::lb_fileMouseLeave()
{
    // Nothing is saved on entering; the frame's own palette serves as the normal colours to return
    // to.
    lb_file->setPalette(palette());
    lb_file->unsetCursor();
}

bool TFam_File::eventFilter(QObject *watched, QEvent *event)
{
    // Hover events are passed on after the colour change, while a click or an opening key ends
    // here with true. Without that, Enter could travel on to a parent widget and trigger something
    // else there.
    if (watched == lb_file) {
        switch (event->type()) {
        case QEvent::Enter:
            lb_fileMouseEnter();
            break;
        case QEvent::Leave:
            lb_fileMouseLeave();
            break;
        case QEvent::MouseButtonRelease:
            lb_fileClick();
            return true;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                lb_fileClick();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ------------------------------------------------------------ TRpt_Base_Frm

TRpt_Base_Frm::TRpt_Base_Frm(QWidget *parent) : QWidget(parent)
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    btnShow = new QPushButton(tr("&Show"), Panel1);
    btnDelete = new QPushButton(tr("&Delete"), Panel1);
    btnsaveas = new QPushButton(tr("Save &As"), Panel1);
    btnPrint = new QPushButton(tr("&Print"), Panel1);
    btnUpload = new QPushButton(tr("&Upload"), Panel1);
    btnShow->setObjectName(QStringLiteral("btnShow"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnsaveas->setObjectName(QStringLiteral("btnsaveas"));
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnUpload->setObjectName(QStringLiteral("btnUpload"));
    // TRpt_Base_Txt_Frm casts this layout to QHBoxLayout and inserts its register picker after
    // btnPrint, so the type and that button must stay.
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->addWidget(btnShow);
    bottom->addWidget(btnDelete);
    bottom->addWidget(btnsaveas);
    bottom->addWidget(btnPrint);
    bottom->addStretch(1);
    bottom->addWidget(btnUpload);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel6 = new QLabel(tr("Receive file list"), Panel3);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setAlignment(Qt::AlignCenter);
    Panel6->setFrameShape(QFrame::StyledPanel);
    wwfilelist = new QTableView(Panel3);
    wwfilelist->setObjectName(QStringLiteral("wwfilelist"));
    wwfilelist->setSelectionBehavior(QAbstractItemView::SelectRows);
    wwfilelist->setSelectionMode(QAbstractItemView::SingleSelection);
    wwfilelist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwfilelist->verticalHeader()->hide();
    Panel6->setBuddy(wwfilelist);
    auto *left = new QVBoxLayout(Panel3);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(Panel6);
    left->addWidget(wwfilelist, 1);

    Panel4 = new QWidget(Splitter1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Fam_File1 = new TFam_File(Panel4);
    // Descendants reach this layout through Panel4->layout(); the text viewer adds its memo below
    // the path frame that way.
    auto *right = new QVBoxLayout(Panel4);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(Fam_File1);
    Splitter1->addWidget(Panel3);
    Splitter1->addWidget(Panel4);
    // Index 1 is the content side: it takes the extra width when the window grows, and the list
    // keeps its own.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({241, 600});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(Panel1);

    // The handlers are virtual, so a descendant's own handler takes the place
    // of the base one for its button.
    connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnsaveas, &QPushButton::clicked, this, [this] { btnsaveasClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
    connect(btnUpload, &QPushButton::clicked, this, [this] { btnUploadClick(); });
    connect(wwfilelist, &QTableView::doubleClicked, this, [this] { wwfilelistDblClick(); });
    // A received file cut short is named by no list; a row keeps its files
    // that are whole.
    connect(&ReceivedFileNews::instance(), &ReceivedFileNews::removed, this, [this](const QStringList &files) {
        if (m_list)
            ClearCutFiles(*m_list, files);
    });
    // The descendants apply their own texts again; the design texts never
    // stay in a loaded language.
    TRpt_Base_Frm::ApplyLanguage();
}

TRpt_Base_Frm::~TRpt_Base_Frm()
{
    // A list that failed to load is never written over its file.
    if (m_list && !m_kind.isEmpty() && DM && m_list->property(LoadedProperty).toBool())
        DM->SaveRecvList(m_kind);
}

// Binds without reading any rows; FormShow does that. With no data module or an empty kind the
// grid is left without a list.
void TRpt_Base_Frm::setRecvListKind(const QString &kind)
{
    m_kind = kind;
    setFileList(DM && !kind.isEmpty() ? DM->recvList(kind) : nullptr);
    m_kind = kind; // setFileList clears it for a list of the descendant's own
}

void TRpt_Base_Frm::setFileList(TdxMemData *list)
{
    // Without this the former list would go on driving listModified, and its changes would be
    // saved as if they were the new list's.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    // An empty kind keeps fileListChanged and the destructor from writing a descendant's own list
    // into a data-module file.
    m_kind.clear();
    m_list = list;
    if (m_list) {
        connect(m_list, &TdxMemData::recordInserted, this, &TRpt_Base_Frm::listModified);
        connect(m_list, &TdxMemData::recordRemoved, this, &TRpt_Base_Frm::listModified);
        connect(m_list, &TdxMemData::recordChanged, this, &TRpt_Base_Frm::listModified);
        connect(m_list, &TdxMemData::recordsReset, this, &TRpt_Base_Frm::listModified);
        connect(m_list, &TdxMemData::stateChanged, this, &TRpt_Base_Frm::listStateChanged);
    }
    bindGrid();
}

// Called both when captions change and when a list is bound, since either can come first. The
// constructor sets captions before there is a list; the titles wait in m_columnTitles until
// bindGrid applies them.
void TRpt_Base_Frm::applyColumnTitles()
{
    // The grid's header shows the list's field labels.
    if (!m_list)
        return;
    for (int i = 0; i < int(std::size(ShownColumns)); ++i) {
        const int f = m_list->fieldIndex(QString::fromLatin1(ShownColumns[i].field));
        if (f >= 0)
            m_list->fieldDef(f).displayLabel =
                i < m_columnTitles.size() ? m_columnTitles.at(i) : QString::fromLatin1(ShownColumns[i].field);
    }
    // Changing a field label raises no model signal by itself, so the header is told to read its
    // titles again.
    if (m_model && m_model->columnCount() > 0)
        emit m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
}

void TRpt_Base_Frm::bindGrid()
{
    applyColumnTitles();
    // setModel does not delete the model it replaces, so the old one is kept here and released
    // afterwards. deleteLater puts that off until control is back in the event loop.
    QAbstractItemModel *old = wwfilelist->model();
    m_model = m_list ? new TdxMemTableModel(m_list, this) : nullptr;
    wwfilelist->setModel(m_model);
    if (old && old != m_model)
        old->deleteLater();
    if (!m_model)
        return;
    const QFontMetrics fm(wwfilelist->font());
    // Everything is hidden first, then the columns named in ShownColumns come back, so other
    // fields of the list stay out of sight.
    for (int c = 0; c < m_model->columnCount(); ++c)
        wwfilelist->setColumnHidden(c, true);
    QHeaderView *header = wwfilelist->horizontalHeader();
    int visual = 0;
    for (const auto &s : ShownColumns) {
        const int column = m_model->columnOfField(m_list->fieldIndex(QString::fromLatin1(s.field)));
        if (column < 0)
            continue;
        wwfilelist->setColumnHidden(column, false);
        // Widths follow the font: if '0' is 8 pixels wide, RECV_FILE with 60 characters gets 480
        // pixels.
        wwfilelist->setColumnWidth(column, fm.horizontalAdvance(QLatin1Char('0')) * s.chars);
        // moveSection works on visual positions, hence the lookup. The counter advances only for
        // columns found, so a missing field leaves no gap in the order.
        header->moveSection(header->visualIndex(column), visual++);
    }
    // The table's cursor follows the grid's current row.
    connect(wwfilelist->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Grid rows count from 0 and recNo from 1: row 4 is record 5. The comparison stops
                // the grid and the list from sending the same move back and forth.
                if (m_list && current.isValid() && current.row() != m_list->recNo() - 1)
                    m_list->setRecNo(current.row() + 1);
            });
    connect(m_model, &TdxMemTableModel::currentRecordChanged, this, [this](int row) {
        if (row >= 0 && row != wwfilelist->currentIndex().row())
            wwfilelist->setCurrentIndex(
                m_model->index(row, m_model->columnOfField(m_list->fieldIndex(QStringLiteral("RECV_ID")))));
    });
}

// Earlier captions take their letters first. With the design texts, Show takes S and Delete takes
// D, so Save As finds S used and becomes "S&ave As"; Print, Upload, Receive file list and Content
// then get P, U, R and C.
void TRpt_Base_Frm::setBaseCaptions(bool fromLanguage, QString *used)
{
    btnShow->setText(ReportCaptionMnemonic(caption(fromLanguage, 10303, "Show"), used));
    btnDelete->setText(ReportCaptionMnemonic(caption(fromLanguage, 10113, "Delete"), used));
    btnsaveas->setText(ReportCaptionMnemonic(caption(fromLanguage, 10111, "Save As"), used));
    QString print = QStringLiteral("Print");
    if (fromLanguage) {
        // This caption is looked up by key rather than by number, and "Print" stays when the key
        // yields nothing.
        const QString keyed = LangKey(QStringLiteral("L52"), print);
        if (!keyed.isEmpty())
            print = keyed;
    }
    btnPrint->setText(ReportCaptionMnemonic(print, used));
    btnUpload->setText(ReportCaptionMnemonic(caption(fromLanguage, 10302, "Upload"), used));
    Panel6->setText(ReportCaptionMnemonic(caption(fromLanguage, 10309, "Receive file list"), used));
    Fam_File1->lb_content->setText(ReportCaptionMnemonic(caption(fromLanguage, 10310, "Content"), used));
    // Column titles take no mnemonic, so they bypass `used`; they are stored for lists bound
    // later.
    m_columnTitles.clear();
    for (const auto &c : ShownColumns)
        m_columnTitles << caption(fromLanguage, c.title, c.field);
    applyColumnTitles();
}

void TRpt_Base_Frm::ApplyLanguage()
{
    if (!LanguageLibraryLoaded())
        return;
    // Starts empty on each pass because all captions are set again; letters kept from the previous
    // language would count as taken.
    QString used;
    setBaseCaptions(true, &used);
}

void TRpt_Base_Frm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore after minimizing, and do
    // not count as a new show. m_formHidden starts true, so the first real show gets through.
    if (!event->spontaneous() && m_formHidden) {
        m_formHidden = false;
        FormShow();
    }
}

void TRpt_Base_Frm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // isHidden is true when this widget itself was hidden, and false when it merely vanished along
    // with a parent page.
    m_formHidden = isHidden();
}

void TRpt_Base_Frm::FormShow()
{
    // The mark sits on the list, not on the form, so a second viewer of the same list does not
    // read it again and lose rows added since.
    if (m_kind.isEmpty() || !DM || !m_list || m_list->property(LoadedProperty).toBool())
        return;
    QString error;
    // Rows arriving from the file raise the same signals as edits; listModified ignores them while
    // this flag is set.
    m_loading = true;
    const bool ok = DM->OpenRecvList(m_kind, &error);
    m_loading = false;
    m_dirty = false;
    if (ok)
        m_list->setProperty(LoadedProperty, true);
    else
        ShowError(this, FormatText(LangText(91355, "The list of received files could not be read: %s. It is not saved "
                                            "until it is read again; check the file and show the form again."),
                                   {error}));
}

// Marks the change, then tries to save at once. In browse state that succeeds directly; during an
// insert or edit the mark waits for the stateChanged signal that follows the post.
void TRpt_Base_Frm::listModified()
{
    if (m_loading)
        return;
    m_dirty = true;
    listStateChanged();
}

void TRpt_Base_Frm::listStateChanged()
{
    // A row being inserted or edited is written once it is posted.
    if (!m_dirty || !m_list || m_list->state() != DataSetState::Browse)
        return;
    // Cleared before the call, so a state change raised while saving finds nothing left to write.
    // After a failed save, the next change of the list tries again.
    m_dirty = false;
    fileListChanged();
}

// Does nothing for a list set through setFileList, whose kind is empty; a descendant with its own
// list can override this to store it.
void TRpt_Base_Frm::fileListChanged()
{
    if (m_kind.isEmpty() || !DM || !m_list || !m_list->property(LoadedProperty).toBool())
        return;
    QString error;
    if (!DM->SaveRecvList(m_kind, &error))
        ShowError(this, FormatText(LangText(91356, "The list of received files could not be saved: %s"), {error}));
}

// A returned path need not exist, so callers test it with isFile before using it.
QString TRpt_Base_Frm::currentRecvFile() const
{
    if (!m_list || !m_list->isActive() || m_list->isEmpty())
        return {};
    const QString path = m_list->fieldByName(QStringLiteral("RECV_FILE")).asString();
    return path.isEmpty() ? path : ResolveFileCase(path);
}

// Descendants call this first and read an empty result as nothing to show. When the file is
// missing, the path frame keeps its former text.
QString TRpt_Base_Frm::btnShowClick()
{
    if (!hasFileRows())
        return {};
    const QString path = currentRecvFile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Dialogs()->message(this, QMessageBox::Information, text(5), text(1), QMessageBox::Ok, QMessageBox::Ok);
        return {};
    }
    Fam_File1->setFileName(QDir::toNativeSeparators(path));
    return path;
}

bool TRpt_Base_Frm::btnDeleteClick()
{
    if (!hasFileRows())
        return false;
    if (Dialogs()->message(this, QMessageBox::Question, text(4), text(0), QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes)
        return false;
    // No save is called here: the removal is reported by the list's signals and reaches the file
    // through listModified.
    return m_list->deleteRecord();
}

bool TRpt_Base_Frm::hasFileRows() const
{
    return m_list && m_list->isActive() && !m_list->isEmpty();
}

// Works like btnShowClick but takes its message from the language library, for viewers that want
// the translated wording.
QString TRpt_Base_Frm::showCurrentRecvFile()
{
    if (!hasFileRows())
        return {};
    const QString path = currentRecvFile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Dialogs()->message(this, QMessageBox::Information, LangText(10106, "Message"),
                           LangText(10315, "The file does not exist."), QMessageBox::Ok, QMessageBox::Ok);
        return {};
    }
    Fam_File1->setFileName(QDir::toNativeSeparators(path));
    return path;
}

bool TRpt_Base_Frm::confirmDeleteRow(bool namedOnly)
{
    if (!hasFileRows())
        return false;
    // Tested before the question, so the user is not asked about a row that would be left alone
    // anyway.
    if (namedOnly && m_list->fieldByName(QStringLiteral("RECV_FILE")).asString().isEmpty())
        return false;
    if (Dialogs()->message(this, QMessageBox::Question, LangText(10108, "Confirm"),
                           LangText(10314, "Are you sure you want to delete the selected record?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    return m_list->deleteRecord();
}

// The kind is passed in because a list bound through setFileList has none, and fileListChanged
// would not save it.
bool TRpt_Base_Frm::deleteNamedRowAndSaveList(const QString &kind)
{
    const bool deleted = confirmDeleteRow(true);
    // A list that failed to load is never written over its file.
    QString error;
    // SaveRecvList stands last in the chain, so it is not reached without a data module, a list
    // and a successful load.
    if (DM && m_list && m_list->property(LoadedProperty).toBool() && !DM->SaveRecvList(kind, &error))
        ShowError(this, error);
    return deleted;
}

// -------------------------------------------------------- TRpt_Base_Txt_Frm

TRpt_Base_Txt_Frm::TRpt_Base_Txt_Frm(QWidget *parent) : TRpt_Base_Frm(parent)
{
    Memo1 = new QPlainTextEdit(Panel4);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Panel4->layout()->addWidget(Memo1);

    Label3 = new QLabel(tr("&ECR"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    cleQelmEdit = new QToolButton(Panel1);
    cleQelmEdit->setObjectName(QStringLiteral("cleQelmEdit"));
    cleQelmEdit->setPopupMode(QToolButton::InstantPopup);
    cleQelmEdit->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cleQelmEdit->setMinimumWidth(160);
    cleQelm = new QListWidget;
    cleQelm->setObjectName(QStringLiteral("cleQelm"));
    auto *menu = new QMenu(cleQelmEdit);
    auto *action = new QWidgetAction(menu);
    // The list is created without a parent; the action takes ownership of it here, and the menu
    // owns the action.
    action->setDefaultWidget(cleQelm);
    menu->addAction(action);
    cleQelmEdit->setMenu(menu);
    Label3->setBuddy(cleQelmEdit);
    auto *bottom = static_cast<QHBoxLayout *>(Panel1->layout());
    // Print is at index 3, so the label goes in at 4 and the picker at 5, pushing the stretch and
    // Upload further right.
    const int at = bottom->indexOf(btnPrint) + 1;
    bottom->insertWidget(at, Label3);
    bottom->insertWidget(at + 1, cleQelmEdit);
    connect(cleQelm, &QListWidget::itemChanged, this, [this] { updateEcrText(); });
    updateEcrText();
    TRpt_Base_Txt_Frm::ApplyLanguage();
}

void TRpt_Base_Txt_Frm::setTxtCaptions(bool fromLanguage, QString *used)
{
    // The base captions must come first: the register label then picks from the letters they left,
    // which for the design texts gives "&ECR".
    setBaseCaptions(fromLanguage, used);
    Label3->setText(ReportCaptionMnemonic(caption(fromLanguage, 13113, "ECR"), used));
}

// Replaces the base version instead of adding to it, so that buttons and register label share one
// `used` string.
void TRpt_Base_Txt_Frm::ApplyLanguage()
{
    if (!LanguageLibraryLoaded())
        return;
    QString used;
    setTxtCaptions(true, &used);
}

void TRpt_Base_Txt_Frm::fillEcrList()
{
    FillEcrCheckList(cleQelm);
    // Needed beside the itemChanged link: a refill that leaves the list empty raises no such
    // signal, and the old names would remain.
    updateEcrText();
}

// Ticks on A and C give "[A,C]"; with no ticks the result is "[]".
QString TRpt_Base_Txt_Frm::checkedEcrText() const
{
    QStringList names;
    for (int i = 0; i < cleQelm->count(); ++i)
        if (cleQelm->item(i)->checkState() == Qt::Checked)
            names << cleQelm->item(i)->text();
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

void TRpt_Base_Txt_Frm::setMemoFromFileText(const QByteArray &bytes)
{
    ShowFileText(Memo1, bytes);
}

void TRpt_Base_Txt_Frm::updateEcrText()
{
    cleQelmEdit->setText(checkedEcrText());
}

QStringList TRpt_Base_Txt_Frm::memoLines() const
{
    const QString all = Memo1->toPlainText();
    // Splitting an empty string would give one empty line, not none. A closing line break does
    // count: "A\nB\n" gives three entries, the last one empty.
    if (all.isEmpty())
        return {};
    return all.split(QLatin1Char('\n'));
}

bool TRpt_Base_Txt_Frm::btnsaveasClick()
{
    if (Memo1->toPlainText().trimmed().isEmpty())
        return false;
    // The title the editors' save dialogs have.
    QString name = Dialogs()->saveFileName(this, LangCaption(10110, QStringLiteral("Save")), QString(),
                                           QStringLiteral("Text files(*.txt);;All files(*.*)"));
    if (name.isEmpty())
        return false;
    // "daily" becomes "daily.txt", while "daily.log" keeps the ending the user typed.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    QString error;
    if (!WriteReportTextFile(name, memoLines(), &error)) {
        ShowError(this, FormatText(LangText(91349, "The file %s could not be written: %s"), {QDir::toNativeSeparators(name), error}));
        return false;
    }
    return true;
}

bool TRpt_Base_Txt_Frm::btnPrintClick()
{
    QPrinter fallback;
    // The fallback lives for this call only. A printer given to setPrinter is not owned by the
    // form, so its owner must keep it alive while printing is possible.
    QPrinter &printer = m_printer ? *m_printer : fallback;
    QString error;
    if (!PrintTextLines(memoLines(), printer, nullptr, &error)) {
        ShowError(this, FormatText(LangText(91354, "Printing failed: %s Check the printer and print again."), {error}));
        return false;
    }
    return true;
}

QString ReportCaptionMnemonic(const QString &text, QString *used)
{
    // Any '&' already in the text is dropped first, so "Save &As" is judged as "Save As" and
    // cannot end up with two marks.
    const QString plain = QString(text).remove(QLatin1Char('&'));
    qsizetype first = -1;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Letters are compared in lower case, so 'S' and 's' count as the same key. `used` is read
        // and extended without a null test, so callers must pass a string.
        const QChar c = plain.at(i).toLower();
        if (!c.isLetterOrNumber())
            continue;
        if (first < 0)
            first = i;
        if (!used->contains(c)) {
            used->append(c);
            return plain.left(i) + QLatin1Char('&') + plain.mid(i);
        }
    }
    // A shared letter still reaches the control: the key cycles through its owners.
    return first < 0 ? plain : plain.left(first) + QLatin1Char('&') + plain.mid(first);
}

bool WriteReportTextFile(const QString &fileName, const QStringList &lines, QString *error)
{
    // The whole content is built in memory before anything is written. The lines "A" and "" give
    // "A\r\n\r\n", and an empty list gives an empty file.
    QByteArray bytes;
    for (const QString &l : lines) {
        bytes += toCp1250(l);
        bytes += "\r\n";
    }
    return WriteFileWhole(fileName, bytes, error);
}
