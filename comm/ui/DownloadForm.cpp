/*
 * Lets the user choose what to send to which registers and turns that choice into queued tasks.
 * The constructor builds one row per kind of data, restores the remembered file names and lists
 * the registers from EcrArray. CreateDownloadForm can tick a row in advance and hide the data
 * page, leaving just the registers to choose. On start, steps() turns the ticked rows into an
 * ordered sequence, which is queued for one ticked register after the other under TaskLock.
 * Problems met on the way are collected and shown after the lock is released.
 */
#include "comm/ui/DownloadForm.h"

#include "comm/EcrStatus.h"
#include "comm/FirmwareFiles.h"

#include "comm/RegisterArrays.h"
#include "comm/TaskQueue.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FormTexts.h"
#include "comm/ui/ShellWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int PlaceRole = Qt::UserRole;  // index into EcrArray when the form opened
constexpr int IdRole = Qt::UserRole + 1; // QELMID at that place

const QString kDown = QStringLiteral("DOWN");

QString caption(int id, const char *design)
{
    const QString t = LangCaption(id, QString::fromLatin1(design));
    return t.isEmpty() ? QString::fromLatin1(design) : t;
}

// Takes the mnemonic marks out of a caption for places that would show them literally: "&Logo"
// becomes "Logo". The text is passed by value, so the caller's caption keeps its mark.
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The language table's text must carry a %s for the file name, as the built-in one does.
QString missingFileText(const QString &file)
{
    QString t = GetLangString(19076);
    if (t.isEmpty())
        t = QStringLiteral("The file %s does not exist.");
    return FormatText(t, {file});
}

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    Dialogs()->message(parent, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The file dialog's filters; the one at `index` (1-based) comes first, as
// the dialog offers the first one.
QString fileFilter(int index)
{
    QStringList filters = {QStringLiteral("Hex files (*.hex)"), QStringLiteral("BMP files (*.bmp)"),
                           QStringLiteral("Font files (*.fnt)"), QStringLiteral("Voice files (*.obj)"),
                           QStringLiteral("All files (*.*)")};
    // Index 2 moves the BMP filter to the front and leaves the others in their order; an index
    // outside 1 to 5 changes nothing.
    if (index >= 1 && index <= filters.size())
        filters.move(index - 1, 0);
    return filters.join(QStringLiteral(";;"));
}

// A directory or an empty name is not a file here, so a ticked row with an empty edit is treated
// like one whose file is missing.
bool isFile(const QString &name)
{
    return !name.isEmpty() && QFileInfo(name).isFile();
}

} // namespace

// The order at the end matters: applyTexts() needs the widgets of all rows, and the file names are
// read before the ticks are cleared, so a remembered file comes back without being selected for
// sending.
TfrmDownload::TfrmDownload(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDownload"));

    lMsg = new QLabel(this);
    lMsg->setObjectName(QStringLiteral("lMsg"));

    pgcDownload = new QTabWidget(this);
    pgcDownload->setObjectName(QStringLiteral("pgcDownload"));

    // Data page: one row per data kind.
    tsSelectData = new QWidget(pgcDownload);
    tsSelectData->setObjectName(QStringLiteral("tsSelectData"));
    ScrollBox1 = new QScrollArea(tsSelectData);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    auto *box = new QWidget(ScrollBox1);
    auto *rows = new QVBoxLayout(box);

    m_all = addRow(box, "pnlAll", "btnEPLU", "chkbEPLU", "edEPLU");
    lblFileName = new QLabel(m_all.panel);
    lblFileName->setObjectName(QStringLiteral("lblFileName"));
    lblFileName->setBuddy(m_all.edit);
    // The cast holds because addRow() gives each panel a QGridLayout. The label goes into the
    // second grid row, below the check box.
    static_cast<QGridLayout *>(m_all.panel->layout())->addWidget(lblFileName, 1, 0);

    m_prg = addRow(box, "pnlPrg", "btnProgram", "chkbProgram", "edProgram");
    chkbIsPrnZRpt = new QCheckBox(m_prg.panel);
    chkbIsPrnZRpt->setObjectName(QStringLiteral("chkbIsPrnZRpt"));
    // Hidden but still in use: its state goes into arrIsPrn of each program task that carries
    // split parts.
    chkbIsPrnZRpt->setChecked(true);
    chkbIsPrnZRpt->hide();
    {
        // The first-8K permission file sits in the program row.
        auto *grid = static_cast<QGridLayout *>(m_prg.panel->layout());
        // Sharing the program row's panel makes these widgets appear and disappear together with
        // that row.
        m_8k.panel = m_prg.panel;
        m_8k.check = new QCheckBox(m_prg.panel);
        m_8k.check->setObjectName(QStringLiteral("chkbAllowUpdate8K"));
        m_8k.edit = new QLineEdit(m_prg.panel);
        m_8k.edit->setObjectName(QStringLiteral("edAllowUpdate8K"));
        m_8k.browse = new QPushButton(QStringLiteral("..."), m_prg.panel);
        m_8k.browse->setObjectName(QStringLiteral("btnAllowUpdate8K"));
        // Without this a focused browse button would become the dialog's default, and Enter would
        // open a file dialog instead of starting the download.
        m_8k.browse->setAutoDefault(false);
        grid->addWidget(m_8k.check, 1, 0);
        grid->addWidget(m_8k.edit, 1, 1);
        grid->addWidget(m_8k.browse, 1, 2);
    }
    m_logo = addRow(box, "pnlLogo", "btnLogo", "chkbLogo", "edLogo");
    m_dep = addRow(box, "pnlDep", "btnDep", "chkbDep", "edDep");
    m_param = addRow(box, "pnlParam", "btnDSetting", "chkbDSetting", "edDSetting");
    m_uplu = addRow(box, "pnlUPLU", "btnUPLU", "chkbUPLU", "edUPLU");
    m_item = addRow(box, "pnlDnPLUItem", "btnDnPLUItem", "chkbDnPLUItem", "edDnPLUItem");
    // Hiding a row does not switch it off: steps() looks at the check boxes alone, so preset() can
    // tick the hidden UPLU row and have it sent.
    for (const Row *hidden : {&m_prg, &m_param, &m_uplu, &m_item})
        hidden->panel->hide();
    for (const Row *r : {&m_all, &m_prg, &m_logo, &m_dep, &m_param, &m_uplu, &m_item})
        rows->addWidget(r->panel);
    ck_group = new QCheckBox(box);
    ck_group->setObjectName(QStringLiteral("ck_group"));
    ck_group->hide();
    rows->addWidget(ck_group);
    rows->addStretch();
    ScrollBox1->setWidget(box);
    btnSaveSetting = new QPushButton(tsSelectData);
    btnSaveSetting->setObjectName(QStringLiteral("btnSaveSetting"));
    btnSaveSetting->setAutoDefault(false);

    auto *dataLayout = new QVBoxLayout(tsSelectData);
    dataLayout->addWidget(ScrollBox1, 1);
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveRow->addWidget(btnSaveSetting);
    dataLayout->addLayout(saveRow);

    // Register page.
    tsSelectQelm = new QWidget(pgcDownload);
    tsSelectQelm->setObjectName(QStringLiteral("tsSelectQelm"));
    lblRegisters = new QLabel(tsSelectQelm);
    lblRegisters->setObjectName(QStringLiteral("lblRegisters"));
    chkTree = new QTreeWidget(tsSelectQelm);
    chkTree->setObjectName(QStringLiteral("chkTree"));
    chkTree->setHeaderHidden(true);
    chkTree->setColumnCount(1);
    lblRegisters->setBuddy(chkTree);
    auto *registerLayout = new QVBoxLayout(tsSelectQelm);
    registerLayout->addWidget(lblRegisters);
    registerLayout->addWidget(chkTree, 1);

    pgcDownload->addTab(tsSelectData, QString());
    pgcDownload->addTab(tsSelectQelm, QString());

    btnStartDownload = new QPushButton(this);
    btnStartDownload->setObjectName(QStringLiteral("btnStartDownload"));
    btnStartDownload->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lMsg, 1);
    buttons->addWidget(btnStartDownload);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pgcDownload, 1);
    layout->addLayout(buttons);

    applyTexts();
    readSettings();
    fillTree();
    for (const Row *r : {&m_all, &m_prg, &m_8k, &m_logo, &m_dep, &m_param, &m_uplu, &m_item})
        r->check->setChecked(false);
    ck_group->setChecked(false);
    pgcDownload->setCurrentWidget(tsSelectData);

    connect(btnStartDownload, &QPushButton::clicked, this, &TfrmDownload::btnStartDownloadClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSaveSetting, &QPushButton::clicked, this, &TfrmDownload::btnSaveSettingClick);
    // Only this row completes a name typed without a suffix; the others take the name as the
    // dialog returns it.
    connect(m_all.browse, &QPushButton::clicked, this, [this] { browse(m_all.edit, 1, QStringLiteral("hex")); });
    connect(m_logo.browse, &QPushButton::clicked, this, [this] { browse(m_logo.edit, 2); });
    for (const Row *r : {&m_prg, &m_8k, &m_dep, &m_param, &m_uplu, &m_item}) {
        // The lambda keeps the edit's pointer, which stays valid as long as the form, and not the
        // loop variable.
        QLineEdit *edit = r->edit;
        connect(r->browse, &QPushButton::clicked, this, [this, edit] { browse(edit, 1); });
    }
}

TfrmDownload::~TfrmDownload() = default;

// Builds one row in its own panel. The returned Row holds plain pointers; the widgets belong to
// the panel and the panel to the box, so a Row can be copied freely and deletes nothing.
TfrmDownload::Row TfrmDownload::addRow(QWidget *box, const char *panel, const char *browse, const char *check,
                                       const char *edit)
{
    Row r;
    r.panel = new QWidget(box);
    r.panel->setObjectName(QString::fromLatin1(panel));
    r.check = new QCheckBox(r.panel);
    r.check->setObjectName(QString::fromLatin1(check));
    r.edit = new QLineEdit(r.panel);
    r.edit->setObjectName(QString::fromLatin1(edit));
    r.browse = new QPushButton(QStringLiteral("..."), r.panel);
    r.browse->setObjectName(QString::fromLatin1(browse));
    r.browse->setAutoDefault(false);
    auto *grid = new QGridLayout(r.panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(r.check, 0, 0);
    grid->addWidget(r.edit, 0, 1);
    grid->addWidget(r.browse, 0, 2);
    grid->setColumnStretch(1, 1);
    return r;
}

void TfrmDownload::applyTexts()
{
    setWindowTitle(caption(13100, "Download"));
    QString used;
    // The same `used` string runs through the calls, so each caption is handled with what the
    // earlier ones left in it. Changing the order of the calls can therefore change the captions.
    const auto mnemonic = [&used](int id, const char *design) {
        return AccountFormMnemonic(caption(id, design), &used);
    };
    btnStartDownload->setText(mnemonic(13111, "Start Download"));
    btnCancel->setText(mnemonic(10104, "Cancel"));
    pgcDownload->setTabText(0, mnemonic(13112, "Select Data"));
    pgcDownload->setTabText(1, mnemonic(13113, "ECR"));
    btnSaveSetting->setText(mnemonic(13114, "Save Settings"));
    lblRegisters->setText(mnemonic(13145, "Select the registers"));
    m_all.check->setText(mnemonic(13451, "Erase and Download All PLU"));
    m_uplu.check->setText(mnemonic(13116, "Update PLU"));
    // The model name is filled in before the mnemonic is settled, so the finished caption is what
    // gets examined.
    m_param.check->setText(AccountFormMnemonic(FormatText(caption(13120, "%s Settings"), {CurrentModelName}), &used));
    m_logo.check->setText(mnemonic(13122, "Logo"));
    m_prg.check->setText(mnemonic(13123, "Program"));
    lblFileName->setText(mnemonic(13124, "File name"));
    m_item.check->setText(mnemonic(13523, "Download PLU Items"));
    m_dep.check->setText(mnemonic(13459, "Download Departments"));
    m_8k.check->setText(mnemonic(13143, "Update the first 8K"));
    // The edits carry their row's name for screen readers; the browse
    // buttons say what they browse for.
    for (const Row *r : {&m_all, &m_prg, &m_8k, &m_logo, &m_dep, &m_param, &m_uplu, &m_item}) {
        // This has to follow the captions above, since the names are copied from the check boxes.
        // browse() also passes the edit's name on to the file dialog.
        r->edit->setAccessibleName(plain(r->check->text()));
        r->browse->setAccessibleName(plain(r->check->text()) + QStringLiteral(" ..."));
        r->browse->setToolTip(r->browse->accessibleName());
    }
}

// The keys must stay the same as those in btnSaveSettingClick(), or a saved file name is not found
// again.
void TfrmDownload::readSettings()
{
    IniFile ini(ConfigIniPath());
    const auto read = [&ini](QLineEdit *edit, const char *key) {
        edit->setText(ini.readString(kDown, QString::fromLatin1(key)));
    };
    read(m_all.edit, "EDEPLU");
    read(m_uplu.edit, "EDUPLU");
    read(m_param.edit, "EDDSET");
    read(m_logo.edit, "EDLOGO");
    read(m_dep.edit, "EDDEP");
    read(m_item.edit, "edDnPLUItem");
}

bool TfrmDownload::btnSaveSettingClick()
{
    IniFile ini(ConfigIniPath());
    const auto write = [&ini](QLineEdit *edit, const char *key) {
        ini.writeString(kDown, QString::fromLatin1(key), edit->text());
    };
    write(m_all.edit, "EDEPLU");
    write(m_uplu.edit, "EDUPLU");
    write(m_param.edit, "EDDSET");
    write(m_logo.edit, "EDLOGO");
    write(m_dep.edit, "EDDEP");
    write(m_item.edit, "edDnPLUItem");
    write(m_prg.edit, "EDPRG");
    write(m_8k.edit, "EDALLOWUPDATE8K");
    // The values count as saved only once flush() succeeds; otherwise the reason is shown and the
    // caller gets false.
    if (ini.flush())
        return true;
    ShowError(this, ini.errorString());
    return false;
}

// Each node remembers the register's place and id rather than a pointer, because EcrArray may be
// rebuilt while the form is open; registerOfNode() finds the entry again from these two.
void TfrmDownload::fillTree()
{
    chkTree->clear();
    auto *root = new QTreeWidgetItem(chkTree, {caption(13146, "All registers")});
    // With the automatic tristate, ticking the root ticks all registers, and a mixed choice shows
    // the root as partly checked.
    root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);
    {
        // Held just while EcrArray is read, as other threads may work on the list.
        QMutexLocker lock(&TaskLock);
        for (int i = 0; i < EcrArray.size(); ++i) {
            auto *node = new QTreeWidgetItem(root, {EcrArray[i].QELMNAME});
            node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            node->setData(0, PlaceRole, i);
            node->setData(0, IdRole, EcrArray[i].QELMID);
            // An item shows a check box only once it has a check state, so the unticked state is
            // set explicitly.
            node->setCheckState(0, Qt::Unchecked);
        }
    }
    root->setExpanded(true);
    // A single register needs no choice: ticking the root passes the tick on to its only child.
    // With an empty list nothing is ticked, and the start button then asks for a selection.
    if (root->childCount() == 1)
        root->setCheckState(0, Qt::Checked);
    chkTree->setCurrentItem(root);
}

void TfrmDownload::browse(QLineEdit *edit, int filterIndex, const QString &defaultSuffix)
{
    const QString current = edit->text().trimmed();
    // The dialog opens in the folder of the file now in the edit, or in the program's folder when
    // the edit is empty.
    const QString dir = current.isEmpty() ? SysInfo.AppPath : QFileInfo(current).absolutePath();
    QString name = Dialogs()->openFileName(this, edit->accessibleName(), dir, fileFilter(filterIndex));
    if (name.isEmpty())
        return;
    // With the suffix "hex", "plu" becomes "plu.hex", while "plu.bin" stays as it is.
    if (!defaultSuffix.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + defaultSuffix;
    edit->setText(name);
}

// Sets the form up for one kind of transfer. EPLU, UPLU, DEP and LOGO tick a row and fill in its
// file; DELETEPLU and GROUP have no row and leave through the early return. An unknown kind ticks
// nothing. The extra file and the start slot are kept for steps(), which uses them for the two PLU
// transfers.
void TfrmDownload::preset(const QString &kind, const QString &file, const QString &extraFile, const QString &deleteFile,
                          int startSlot)
{
    for (const Row *r : {&m_all, &m_logo, &m_uplu, &m_param, &m_prg, &m_dep})
        r->check->setChecked(false);
    ck_group->setChecked(false);
    m_startSlot = startSlot;
    m_extraFile = extraFile;
    m_deleteFile.clear();
    m_deleteLast = false;

    const Row *row = nullptr;
    if (kind == QLatin1String("EPLU")) {
        row = &m_all;
    } else if (kind == QLatin1String("UPLU")) {
        row = &m_uplu;
        // The delete file counts for this kind only. It makes steps() put a deletion in front of
        // the PLU update.
        m_deleteFile = deleteFile;
    } else if (kind == QLatin1String("DELETEPLU")) {
        // Here the main file itself is the list to delete, and m_deleteLast puts the deletion at
        // the end of the sequence.
        m_deleteFile = file;
        m_deleteLast = true;
    } else if (kind == QLatin1String("DEP")) {
        row = &m_dep;
    } else if (kind == QLatin1String("GROUP")) {
        // The check box's text doubles as storage for the file name: steps() reads it back from
        // there, so it must not be replaced by a caption.
        ck_group->setText(file);
        ck_group->setChecked(true);
    } else if (kind == QLatin1String("LOGO")) {
        row = &m_logo;
    }
    if (!row)
        return;
    row->edit->setText(file);
    row->check->setChecked(true);
    // The message line names the chosen transfer, which stays readable when the data page is
    // hidden.
    lMsg->setText(plain(row->check->text()));
    // The form is usually not on screen yet, when isVisible() would be false for each panel;
    // isVisibleTo() tells whether the panel would show together with the form.
    if (row->panel->isVisibleTo(this))
        ScrollBox1->ensureWidgetVisible(row->panel);
}

// Only the tab goes away; the ticks and file names on the page still decide what is sent.
void TfrmDownload::hideDataPage()
{
    pgcDownload->setTabVisible(pgcDownload->indexOf(tsSelectData), false);
    pgcDownload->setCurrentWidget(tsSelectQelm);
}

void TfrmDownload::showDataPage()
{
    pgcDownload->setTabVisible(pgcDownload->indexOf(tsSelectData), true);
    // The service key is the only way to the program row: no editor presets it.
    m_prg.panel->show();
}

void TfrmDownload::keyPressEvent(QKeyEvent *event)
{
    // Desktops that switch consoles on Ctrl+Alt+Fn also get Ctrl+Shift+F8.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The modifiers must match exactly: Ctrl+Alt+Shift+F8 does not open the page. Others, such as
    // the keypad flag, were masked out above and do not disturb the comparison.
    if (event->key() == Qt::Key_F8 &&
        (mods == (Qt::ControlModifier | Qt::AltModifier) || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        showDataPage();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The order of the list is the order in which each register gets its tasks. A preset UPLU with a
// delete file and an extra file gives four steps: ctDeletePLU, ctDnIdentificationCode, ctDnUPLU
// and ctDnMPlu.
QList<TfrmDownload::Step> TfrmDownload::steps() const
{
    QList<Step> out;
    const auto add = [&out](TCmdType cmd, const QString &file, int start = 0) {
        Step s;
        s.cmd = cmd;
        s.file = file;
        // The identification code is the one command that goes out without a file; any other step
        // is checked for its file before it is queued.
        s.fileRequired = cmd != ctDnIdentificationCode;
        s.start = start;
        out.append(s);
    };
    if (m_all.check->isChecked()) {
        add(ctDnIdentificationCode, QString());
        add(ctDnEPLU, m_all.edit->text().trimmed(), m_startSlot);
        if (!m_extraFile.isEmpty())
            add(ctDnMPlu, m_extraFile);
    }
    if (m_uplu.check->isChecked()) {
        if (!m_deleteFile.isEmpty()) {
            add(ctDeletePLU, m_deleteFile);
            // The PLU update follows on the same connection.
            out.last().offLineAfterDelete = false;
        }
        add(ctDnIdentificationCode, QString());
        add(ctDnUPLU, m_uplu.edit->text().trimmed(), m_startSlot);
        if (!m_extraFile.isEmpty())
            add(ctDnMPlu, m_extraFile);
    }
    if (m_item.check->isChecked())
        add(ctDnPLUItem, m_item.edit->text().trimmed());
    if (m_logo.check->isChecked()) {
        add(ctDnLogo, m_logo.edit->text().trimmed());
        // A missing logo file ends the whole pass, for the remaining registers too, whereas other
        // missing files just skip their own step.
        out.last().stopsPass = true;
    }
    if (m_dep.check->isChecked())
        add(ctDnDep, m_dep.edit->text().trimmed());
    if (ck_group->isChecked())
        add(ctDnGroup, ck_group->text());
    if (m_prg.check->isChecked()) {
        add(ctDnPrg64K, m_prg.edit->text().trimmed());
        // Marks the step whose file is a container that prepareProgramFiles() must split; the task
        // then carries the parts instead of s.file.
        out.last().programParts = !m_programPreset;
    }
    if (m_deleteLast && !m_deleteFile.isEmpty()) {
        add(ctDeletePLU, m_deleteFile);
        // No step of this sequence follows the deletion, so the connection need not be kept for
        // one.
        out.last().offLineAfterDelete = true;
    }
    return out;
}

// Collects the register nodes only; the root is a heading and has no place or id of its own.
QList<QTreeWidgetItem *> TfrmDownload::tickedRegisters() const
{
    QList<QTreeWidgetItem *> out;
    for (int r = 0; r < chkTree->topLevelItemCount(); ++r) {
        QTreeWidgetItem *root = chkTree->topLevelItem(r);
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->checkState(0) == Qt::Checked)
                out.append(root->child(i));
    }
    return out;
}

// Finds the register's current entry. If a node was made for place 3 with id 7 and the rebuilt
// list holds id 7 at place 2, the first test fails and the search by id finds it. When the id is
// gone the result is false and `out` is left untouched.
bool TfrmDownload::registerOfNode(const QTreeWidgetItem *node, TArrPP *out) const
{
    // Caller holds TaskLock. The place is checked against the id it held
    // when the form opened, so a rebuilt list never sends to another register.
    const int place = node->data(0, PlaceRole).toInt();
    const int id = node->data(0, IdRole).toInt();
    if (place >= 0 && place < EcrArray.size() && EcrArray[place].QELMID == id) {
        *out = EcrArray[place];
        return true;
    }
    const int moved = FindEcrIndex(id);
    if (moved < 0)
        return false;
    *out = EcrArray[moved];
    return true;
}

// Splits the container into an updater part and a program part, written separately for each ticked
// register and stored under its id. On failure `files` may already hold entries for earlier
// registers; the caller then drops the program step, so they are not used.
bool TfrmDownload::prepareProgramFiles(const QList<QTreeWidgetItem *> &ticked, QHash<int, ProgramFiles> *files,
                                       QString *refusal)
{
    const QString container = m_prg.edit->text().trimmed();
    TProgramw615 firmware;
    firmware.FileName = container;
    QString why;
    const std::optional<quint8> flags = firmware.Analyze(&why);
    // Both no result and any flags other than exactly fwAnalyzed refuse the file.
    if (!flags || *flags != fwAnalyzed) {
        *refusal = caption(19128, "Program information check") + QLatin1Char('\n') +
                   FormatText(caption(91950, "%s is not a valid program file; nothing was sent."), {container});
        return false;
    }
    ProgramFiles last;
    for (const QTreeWidgetItem *node : ticked) {
        const QString id = QString::number(node->data(0, IdRole).toInt());
        ProgramFiles f;
        f.update8K = MakeTaskFileName(QStringLiteral("u8k_") + id + QLatin1Char('_'), &why);
        // f.program gets its name only after the updater part was saved, so the one test below
        // catches a failure of any of these steps, with the text in `why`.
        if (!f.update8K.isEmpty() && firmware.SaveUpdaterPart(f.update8K, &why))
            f.program = MakeTaskFileName(QStringLiteral("prg_") + id + QLatin1Char('_'), &why);
        if (f.program.isEmpty() || !firmware.SaveProgramPart(f.program, &why)) {
            *refusal = why;
            return false;
        }
        // The part just written is checked again from its file before a task may refer to it.
        if (!CheckFirmwareFile(f.program)) {
            *refusal = caption(19128, "Program information check") + QLatin1Char('\n') +
                       FormatText(caption(91950, "%s is not a valid program file; nothing was sent."), {f.program});
            return false;
        }
        files->insert(node->data(0, IdRole).toInt(), f);
        last = f;
    }
    // The row shows the parts that went out.
    m_8k.edit->setText(last.update8K);
    // This overwrites the container's name in the edit, so steps() has to read the edit before
    // this method runs.
    m_prg.edit->setText(last.program);
    return true;
}

// Checks the choice, prepares the sequence, queues it and then reports. It returns false and
// leaves the form open when nothing could be started or the pass was stopped; a skipped file or a
// vanished register alone still closes the form as accepted.
bool TfrmDownload::btnStartDownloadClick()
{
    m_queued = 0;
    if (m_prg.check->isChecked() && m_prg.edit->text().trimmed().isEmpty()) {
        showMessage(this, QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("The program must be have a file!"));
        return false;
    }
    const QList<QTreeWidgetItem *> ticked = tickedRegisters();
    if (ticked.isEmpty()) {
        ShowWarning(this, caption(13145, "Select the registers"));
        return false;
    }
    QList<Step> sequence = steps();
    // The program row's container is split and checked before anything is
    // queued: a file that is not one queues no program task.
    QHash<int, ProgramFiles> programFiles;
    QString programRefusal;
    const auto programStep = std::find_if(sequence.begin(), sequence.end(), [](const Step &s) { return s.programParts; });
    // A refused container removes just the program step. The other steps are still queued, and the
    // refusal is shown at the end.
    if (programStep != sequence.end() && !prepareProgramFiles(ticked, &programFiles, &programRefusal))
        sequence.erase(programStep);

    // Messages are shown after the batch: no dialog while TaskLock is held.
    QStringList missing;
    QStringList gone;
    QString failure;
    bool stopped = false;
    {
        // Held over the whole batch, so the register list stays the same from looking up a
        // register to queuing its tasks; registerOfNode() relies on it.
        QMutexLocker lock(&TaskLock);
        for (const QTreeWidgetItem *node : ticked) {
            TArrPP reg;
            if (!registerOfNode(node, &reg)) {
                gone << node->text(0);
                continue;
            }
            // A new transfer: an earlier cancelled one no longer refuses the extra barcodes.
            PluCancelled = false;
            for (const Step &s : sequence) {
                if (s.fileRequired && !isFile(s.file)) {
                    // The same file is checked again for each register but named once: one missing
                    // file and three registers give one message.
                    if (!missing.contains(s.file))
                        missing << s.file;
                    if (s.stopsPass) {
                        stopped = true;
                        break;
                    }
                    continue;
                }
                TArrTask task;
                task.arrQelmId = reg.QELMID;
                task.arrCmd = s.cmd;
                task.arrFileName = s.fileRequired ? s.file : QString();
                task.arrLogoIndex = s.start;
                task.OffLineAfterDelete = s.offLineAfterDelete;
                if (s.programParts) {
                    // Looked up by the id from the tree, the same key that prepareProgramFiles()
                    // stored the parts under.
                    const ProgramFiles f = programFiles.value(node->data(0, IdRole).toInt());
                    task.arrFileName = f.program;
                    task.arrUpdate8KFile = f.update8K;
                    task.arrIsPrn = chkbIsPrnZRpt->isChecked();
                }
                QString error;
                if (!AddTask(task, &error)) {
                    // A failed AddTask() ends both loops. The text is never left empty, since the
                    // report below depends on `failure` having one.
                    failure = error.isEmpty() ? QStringLiteral("unknown error") : error;
                    stopped = true;
                    break;
                }
                ++m_queued;
            }
            if (stopped)
                break;
        }
    }

    // The lock is released by now, so these modal messages do not hold up threads that wait for
    // it.
    for (const QString &file : std::as_const(missing))
        showMessage(this, QMessageBox::Critical, caption(10105, "Error"), missingFileText(file));
    if (!gone.isEmpty())
        ShowError(this, FormatText(LangText(91372, "These registers are no longer in the register list and got no tasks: %s"),
                                   {gone.join(QStringLiteral(", "))}));
    if (!programRefusal.isEmpty())
        showMessage(this, QMessageBox::Warning, caption(10105, "Error"), programRefusal);
    if (!failure.isEmpty()) {
        // If the third task fails, m_queued is 2: those two stay in the queue, and the text says
        // so.
        ShowError(this, FormatText(LangText(91373, "A task could not be queued: %s\n%s task(s) queued before it stay "
                                                 "in the queue; the rest were not queued."),
                                   {failure, QString::number(m_queued)}));
    }
    if (stopped)
        return false;
    // The history is brought up before accept() closes this form.
    showTaskHistory();
    accept();
    return true;
}

void TfrmDownload::showTaskHistory()
{
    if (frmMain)
        frmMain->ShowTaskHistory();
}

// Checks the file before a form is built and returns null, with the error already shown, when it
// is missing, unreadable or empty. The caller owns the returned form, which is ready but not yet
// shown.
std::unique_ptr<TfrmDownload> CreateDownloadForm(const QString &kind, const QString &file, const QString &extraFile,
                                                 const QString &deleteFile, int startSlot, QWidget *parent)
{
    QFile f(file);
    // Opening the file also catches one that exists but may not be read; that case shows the
    // system's reason instead of the missing-file text.
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(parent, QFileInfo::exists(file) ? QStringLiteral("%1: %2").arg(file, f.errorString())
                                                  : missingFileText(file));
        return nullptr;
    }
    const qint64 size = f.size();
    f.close();
    if (size == 0) {
        const QString t = GetLangString(19051);
        ShowError(parent, t.isEmpty() ? QStringLiteral("The download file is empty.") : t);
        return nullptr;
    }
    auto form = std::make_unique<TfrmDownload>(parent);
    form->preset(kind, file, extraFile, deleteFile, startSlot);
    form->hideDataPage();
    return form;
}

// Runs the prepared form modally. A file that fails the check gives the same result as a cancelled
// form, so callers need to handle just accepted and rejected.
int ShowDownload(const QString &kind, const QString &file, const QString &extraFile, const QString &deleteFile,
                 int startSlot)
{
    std::unique_ptr<TfrmDownload> form = CreateDownloadForm(kind, file, extraFile, deleteFile, startSlot, frmMain);
    if (!form)
        return QDialog::Rejected;
    return form->exec();
}
