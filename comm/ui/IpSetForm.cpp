/*
 * Edits the register list held in DM->dxMDIpSet, either field by field on the edit page or by
 * choosing a row on the list page. A changed control is written into the current record at once,
 * and the table's signals load the record back into the controls; m_loading and m_writing keep
 * these two directions from feeding each other. Moving to another record goes through postCurrent,
 * which runs the form's checks first. Destroying the form only saves the list, whereas Apply also
 * empties the task queue, reopens the register ports and announces the new list.
 */
#include "comm/ui/IpSetForm.h"

#include "comm/CommSetup.h"
#include "comm/RegisterArrays.h"
#include "comm/Scheduler.h"
#include "comm/TaskHistoryModel.h"
#include "comm/serial/SerialPostInfo.h"
#include "core/DataModule.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/ModelLimits.h"
#include "core/SysInfo.h"
#include "core/WorkFiles.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FormTexts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QIdentityProxyModel>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// One function object shared by all callers and empty until somebody assigns it, which is why
// btnApplyClick tests it before calling.
std::function<void()> &RegisterListChangedHook()
{
    static std::function<void()> hook;
    return hook;
}

bool IsValidRegisterAddress(const QString &text)
{
    static const QRegularExpression dotted(QStringLiteral(
        "^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    if (!dotted.match(text).hasMatch())
        return false;
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::Broadcast);
}

namespace {

// The position is also the radio button's id and the number Apply stores as commtype (UDP 0, COM
// 1, TCP 2, USB 3), so reordering the names would change the meaning of saved settings.
const char *const kTransTypes[] = {"UDP", "COM", "TCP", "USB"};
constexpr int kTransTypeCount = 4;
const char *const kBaudRates[] = {"9600", "19200", "38400", "57600", "115200"};

// An empty lookup result falls back to the built-in text, so a control does not end up without a
// caption.
QString caption(int id, const char *design)
{
    const QString t = LangCaption(id, QString::fromLatin1(design));
    return t.isEmpty() ? QString::fromLatin1(design) : t;
}

QString keyed(const char *key, const char *english)
{
    const QString t = LangKey(QString::fromLatin1(key), QString::fromLatin1(english));
    return t.isEmpty() ? QString::fromLatin1(english) : t;
}

// The types that need an address and a port. The comparison is case-sensitive, so callers pass
// upper-case text.
bool isNetwork(const QString &type)
{
    return type == QLatin1String("UDP") || type == QLatin1String("TCP");
}

// The grid's columns, in the order shown, with their titles.
struct GridColumn {
    const char *field;
    const char *key;
    const char *title;
};
// applyTexts hides every table column that is not listed here.
const GridColumn kGridColumns[] = {
    {"QELMID", "L724", "ECR ID"},       {"QELMNAME", "L674", "ECR NAME"}, {"IP", "L675", "IP ADDRESS"},
    {"PORT", "L676", "PORT"},           {"COMMNAME", "L677", "COM"},      {"BAUDRATE", "L678", "BAUDRATE"},
    {"TRANSTYPE", "L670", "TRANSTYPE"}, {"ISDEBUG", "L679", "SHOW DBUG"},
};

// Titles the grid's columns without touching the shared table's labels.
class IpSetGridModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QHash<int, QString> titles; // source column -> title

    // An identity proxy keeps the source's column numbers, so the section can be looked up in
    // titles directly. Other roles, row headers and untitled columns go through to the source.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && titles.contains(section))
            return titles.value(section);
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

QString portRangeText()
{
    return LangText(90020, "The port must be a number from 1 to 65535.");
}

// Restores the scheduler timer and the cursor however Apply ends.
class ApplyGuard {
public:
    ApplyGuard()
    {
        // With the timer stopped, no tick can fall into the middle of Apply, even if an event loop
        // runs inside it.
        if (frmDUSck)
            frmDUSck->TaskTimer.stop();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~ApplyGuard()
    {
        QApplication::restoreOverrideCursor();
        if (frmDUSck)
            frmDUSck->TaskTimer.start();
    }
    // Override cursors are stacked, so each one set needs exactly one restore; a copied guard
    // would restore the cursor and start the timer twice.
    ApplyGuard(const ApplyGuard &) = delete;
    ApplyGuard &operator=(const ApplyGuard &) = delete;
};

} // namespace

TfrmIpSet::TfrmIpSet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmIpSet"));

    auto *navBar = new QWidget(this);
    buildNavigator(navBar);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsEdit = new QWidget(PageControl1);
    tsEdit->setObjectName(QStringLiteral("tsEdit"));
    tsList = new QWidget(PageControl1);
    tsList->setObjectName(QStringLiteral("tsList"));
    // The order counts: applyTexts titles tab 0 as the edit page and tab 1 as the list page.
    PageControl1->addTab(tsEdit, QString());
    PageControl1->addTab(tsList, QString());
    buildEditPage(tsEdit);
    buildListPage(tsList);

    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // Dialog buttons otherwise answer the Enter key, so Enter in a field would press one of them.
    btnApply->setAutoDefault(false);
    btnExit = new QPushButton(this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(navBar);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    applyTexts();

    // The list as last saved.
    if (DM) {
        // A failed load is reported but the form still opens. The same m_unreadableList is handed
        // to SaveRegisterList when the list is saved.
        QString error, warning;
        if (!LoadRegisterList(m_unreadableList, &error, &warning))
            ShowError(this, error);
        else if (!warning.isEmpty())
            ShowWarning(this, warning);
    }

    // The edit page is already connected, so filling the combo would otherwise write its first
    // port into COMMNAME of the current record.
    m_loading = true;
    cbxCommName->clear();
    if (SerialPostInfo)
        cbxCommName->addItems(SerialPostInfo->ports());
    if (cbxCommName->count() > 0)
        cbxCommName->setCurrentIndex(0);
    m_loading = false;

    connect(btnApply, &QPushButton::clicked, this, &TfrmIpSet::btnApplyClick);
    // Column widths follow the rows, which only a shown list measures well.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { QTimer::singleShot(0, this, &TfrmIpSet::fitColumns); });
    connect(btnExit, &QPushButton::clicked, this, &TfrmIpSet::btnExitClick);

    TdxMemData &t = table();
    // While m_writing is set the change comes from this form's own write, and a reload would run
    // in the middle of it. writeField, writeBool and navigate reload afterwards where that is
    // needed.
    connect(&t, &TdxMemData::currentChanged, this, [this] {
        if (!m_writing)
            loadRecord();
        syncGridRow();
        updateNavigator();
    });
    connect(&t, &TdxMemData::stateChanged, this, [this] {
        if (!m_writing)
            loadRecord();
        updateNavigator();
    });
    connect(&t, &TdxMemData::recordsReset, this, [this] {
        loadRecord();
        syncGridRow();
        updateNavigator();
    });
    connect(&t, &TdxMemData::recordRemoved, this, [this] {
        loadRecord();
        updateNavigator();
    });

    // The table was loaded before its signals were connected, so the first display has to be
    // started by hand.
    loadRecord();
    updateNavigator();
}

TfrmIpSet::~TfrmIpSet()
{
    // Whatever is still pending is kept, and the list is saved for the next
    // start (the arrays change only with Apply).
    if (!DM)
        return;
    TdxMemData &t = table();
    // reject() has cancelled a pending row and Exit and Apply have posted theirs, so this serves a
    // form destroyed in another way. The child widgets still exist here, so the table's signals
    // can reach them.
    if (t.state() == DataSetState::Edit || t.state() == DataSetState::Insert)
        t.post();
    saveList();
}

// DM must exist. loadRecord, writeField and reject can be called without it and test it first.
TdxMemData &TfrmIpSet::table() const
{
    return DM->dxMDIpSet;
}

// ---------------------------------------------------------------------------
// Construction

void TfrmIpSet::buildNavigator(QWidget *bar)
{
    // Both arrays are indexed by NavButton, as are navIds and navDesign in applyTexts; a new
    // button needs an entry in each of them.
    static const char *const names[NavButtonCount] = {"First",  "Prior", "Next", "Last",   "Insert",
                                                      "Delete", "Edit",  "Post", "Cancel", "Refresh"};
    static const char *const symbols[NavButtonCount] = {"|<", "<", ">", ">|", "+", "-", "^", "OK", "X", "R"};
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < NavButtonCount; ++i) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("wwDBNavigator1") + QString::fromLatin1(names[i]));
        b->setText(QString::fromLatin1(symbols[i]));
        // A click does not take the focus from the field being edited, so the focus-out check in
        // eventFilter stays quiet and postCurrent does the checking.
        b->setFocusPolicy(Qt::TabFocus);
        m_nav[i] = b;
        row->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { navigate(NavButton(i)); });
    }
    row->addStretch();
    // The button is hidden but still created, so applyTexts and updateNavigator can treat m_nav as
    // completely filled.
    m_nav[nbCancel]->hide();
}

void TfrmIpSet::buildEditPage(QWidget *page)
{
    const auto label = [page](const char *name) {
        auto *l = new QLabel(page);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto edit = [page](const char *name, int maxLength) {
        auto *e = new QLineEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };

    lblEcrId = label("lblEcrId");
    DBEdit4 = edit("DBEdit4", 10);
    DBEdit4->setReadOnly(true);
    lblEcrName = label("lblEcrName");
    DBEdit2 = edit("DBEdit2", 30);
    lblEcrType = label("lblEcrType");
    dbcbxEcrType = new QComboBox(page);
    dbcbxEcrType->setObjectName(QStringLiteral("dbcbxEcrType"));

    rgTRANSTYPE = new QGroupBox(page);
    rgTRANSTYPE->setObjectName(QStringLiteral("rgTRANSTYPE"));
    m_transTypes = new QButtonGroup(this);
    auto *types = new QGridLayout(rgTRANSTYPE);
    // The button id equals the index in kTransTypes, which lets currentTransType turn checkedId()
    // back into a name. With three buttons to a row, USB (i = 3) lands in row 1, column 0.
    for (int i = 0; i < kTransTypeCount; ++i) {
        auto *r = new QRadioButton(QStringLiteral("&") + QString::fromLatin1(kTransTypes[i]), rgTRANSTYPE);
        r->setObjectName(QStringLiteral("rgTRANSTYPE") + QString::fromLatin1(kTransTypes[i]));
        m_transTypes->addButton(r, i);
        types->addWidget(r, i / 3, i % 3);
    }

    lblIPAddr = label("lblIPAddr");
    // Fifteen characters hold the longest dotted address, 255.255.255.255.
    edIp = edit("edIp", 15);
    // Only digits and dots can be typed.
    edIp->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edIp));
    lblPort = label("lblPort");
    // Five digits still allow 70000, so the upper limit of 65535 is left to edPortExit.
    edPort = edit("edPort", 5);
    edPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edPort));

    lblCommName = label("lblCommName");
    cbxCommName = new QComboBox(page);
    cbxCommName->setObjectName(QStringLiteral("cbxCommName"));
    // Editable: a stored port that this PC lacks still shows.
    cbxCommName->setEditable(true);
    lblBaudRate = label("lblBaudRate");
    cbxBaudRate = new QComboBox(page);
    cbxBaudRate->setObjectName(QStringLiteral("cbxBaudRate"));
    cbxBaudRate->setEditable(true);
    for (const char *rate : kBaudRates)
        cbxBaudRate->addItem(QString::fromLatin1(rate));
    // Rates outside the drop-down list can be typed too, as whole numbers.
    cbxBaudRate->setValidator(new QIntValidator(1, 99999999, cbxBaudRate));
    cbIsModem = new QCheckBox(page);
    cbIsModem->setObjectName(QStringLiteral("cbIsModem"));
    lblPhoneNo = label("lblPhoneNo");
    edPhoneNo = edit("edPhoneNo", 40);

    lblShowDebug = label("lblShowDebug");
    DBCheckBox1 = new QCheckBox(page);
    DBCheckBox1->setObjectName(QStringLiteral("DBCheckBox1"));

    lblEcrId->setBuddy(DBEdit4);
    lblEcrName->setBuddy(DBEdit2);
    lblEcrType->setBuddy(dbcbxEcrType);
    lblIPAddr->setBuddy(edIp);
    lblPort->setBuddy(edPort);
    lblCommName->setBuddy(cbxCommName);
    lblBaudRate->setBuddy(cbxBaudRate);
    lblPhoneNo->setBuddy(edPhoneNo);
    lblShowDebug->setBuddy(DBCheckBox1);

    // Kept for the file's sake; the register type is the machine type's.
    for (QWidget *w : std::initializer_list<QWidget *>{lblEcrId, DBEdit4, lblEcrType, dbcbxEcrType}) {
        w->setEnabled(false);
        w->hide();
    }

    auto *grid = new QGridLayout(page);
    int r = 0;
    grid->addWidget(lblEcrId, r, 0);
    grid->addWidget(DBEdit4, r++, 1);
    grid->addWidget(lblEcrName, r, 0);
    grid->addWidget(DBEdit2, r++, 1);
    grid->addWidget(lblEcrType, r, 0);
    grid->addWidget(dbcbxEcrType, r++, 1);
    grid->addWidget(rgTRANSTYPE, r++, 0, 1, 2);
    grid->addWidget(lblIPAddr, r, 0);
    grid->addWidget(edIp, r++, 1);
    grid->addWidget(lblPort, r, 0);
    grid->addWidget(edPort, r++, 1);
    grid->addWidget(lblCommName, r, 0);
    grid->addWidget(cbxCommName, r++, 1);
    grid->addWidget(lblBaudRate, r, 0);
    grid->addWidget(cbxBaudRate, r++, 1);
    grid->addWidget(cbIsModem, r++, 1);
    grid->addWidget(lblPhoneNo, r, 0);
    grid->addWidget(edPhoneNo, r++, 1);
    grid->addWidget(lblShowDebug, r, 0);
    grid->addWidget(DBCheckBox1, r++, 1);
    // After the last r++ this is the first unused row; it takes the spare height and keeps the
    // fields together at the top.
    grid->setRowStretch(r, 1);

    QWidget::setTabOrder(DBEdit2, m_transTypes->button(0));
    QWidget::setTabOrder(m_transTypes->button(0), edIp);
    QWidget::setTabOrder(edIp, edPort);
    QWidget::setTabOrder(edPort, cbxCommName);
    QWidget::setTabOrder(cbxCommName, cbxBaudRate);
    QWidget::setTabOrder(cbxBaudRate, cbIsModem);
    QWidget::setTabOrder(cbIsModem, edPhoneNo);
    QWidget::setTabOrder(edPhoneNo, DBCheckBox1);

    // Each change goes into the row at once, so whatever posts it (a move,
    // the navigator, Apply) posts what is shown.
    connect(DBEdit2, &QLineEdit::textChanged, this, [this](const QString &v) { writeField("QELMNAME", v); });
    connect(edIp, &QLineEdit::textChanged, this, [this](const QString &v) { writeField("IP", v); });
    connect(edPort, &QLineEdit::textChanged, this, [this](const QString &v) { writeField("PORT", v); });
    connect(cbxCommName, &QComboBox::currentTextChanged, this,
            [this](const QString &v) { writeField("COMMNAME", v.trimmed()); });
    connect(cbxBaudRate, &QComboBox::currentTextChanged, this,
            [this](const QString &v) { writeField("BAUDRATE", v.trimmed()); });
    connect(edPhoneNo, &QLineEdit::textChanged, this, [this](const QString &v) { writeField("PHONENO", v); });
    connect(DBCheckBox1, &QCheckBox::toggled, this, [this](bool on) { writeBool("ISDEBUG", on); });
    // The phone number is usable only with the modem box ticked, so the enabled states are worked
    // out again after the write.
    connect(cbIsModem, &QCheckBox::toggled, this, [this](bool on) {
        writeBool("ISMODEM", on);
        rgTRANSTYPEChange();
    });
    // A change of type reports twice, once for the button going off and once for the one going on;
    // only the second carries the new type.
    connect(m_transTypes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked)
            return;
        writeField("TRANSTYPE", QString::fromLatin1(kTransTypes[id]));
        rgTRANSTYPEChange();
    });

    // eventFilter checks the two fields when they lose the focus.
    edIp->installEventFilter(this);
    edPort->installEventFilter(this);
}

void TfrmIpSet::buildListPage(QWidget *page)
{
    m_model = new TdxMemTableModel(&table(), this);
    auto *proxy = new IpSetGridModel(this);
    proxy->setSourceModel(m_model);
    DBGrid1 = new QTableView(page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(proxy);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(DBGrid1);

    // Lets a row chosen in the grid move the table. Grid rows count from 0 and record numbers from
    // 1, so row 3 is record 4.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                TdxMemData &t = table();
                // Nothing to do when the table already stands on that record, for example because
                // the table moved first and the grid followed.
                if (!current.isValid() || current.row() == t.recNo() - 1)
                    return;
                // A refused row must stay current: the table does not move, and syncGridRow points
                // the grid back at the record still being edited.
                if ((t.state() == DataSetState::Edit || t.state() == DataSetState::Insert) && !postCurrent()) {
                    syncGridRow();
                    return;
                }
                t.setRecNo(current.row() + 1);
            });
    DBGrid1->installEventFilter(this);
}

void TfrmIpSet::applyTexts()
{
    setWindowTitle(caption(14100, "ECR Set"));
    PageControl1->setTabText(0, caption(14111, "&Edit"));
    PageControl1->setTabText(1, caption(14112, "&List"));
    btnApply->setText(caption(14113, "&Apply"));
    btnExit->setText(caption(14114, "E&xit"));

    QString used;
    const auto labelText = [&used](QLabel *l, int id, const char *design) {
        l->setText(AccountFormMnemonic(caption(id, design), &used));
    };
    labelText(lblEcrName, 14138, "ECR Name");
    labelText(lblIPAddr, 14133, "IP Address");
    labelText(lblPort, 14134, "Port");
    labelText(lblCommName, 14117, "COM Port");
    labelText(lblBaudRate, 14118, "Baud Rate");
    lblPhoneNo->setText(AccountFormMnemonic(LangText(90021, "Phone number"), &used));
    labelText(lblShowDebug, 14119, "Show Debug");
    lblEcrId->setText(caption(14137, "ECR ID"));
    lblEcrType->setText(caption(14139, "ECR Type"));
    cbIsModem->setText(AccountFormMnemonic(LangText(90022, "Modem"), &used));
    rgTRANSTYPE->setTitle(caption(14136, "Connection Type"));

    // The 0 belongs to Post, whose text is fetched by the key "L33" and not by number.
    static const int navIds[NavButtonCount] = {14121, 14122, 14123, 14124, 14125, 14126, 14127, 0, 14129, 14130};
    static const char *const navDesign[NavButtonCount] = {"First",  "Prior", "Next", "Last",   "Insert",
                                                          "Delete", "Edit",  "Post", "Cancel", "Refresh"};
    for (int i = 0; i < NavButtonCount; ++i) {
        const QString text = i == nbPost ? keyed("L33", "Post") : caption(navIds[i], navDesign[i]);
        // Words, not symbols: "^" or "R" tell the operator nothing.
        m_nav[i]->setText(text);
        m_nav[i]->setToolTip(text);
        m_nav[i]->setAccessibleName(text);
    }

    // The cast relies on buildListPage having set this proxy as the grid's model, so the pages
    // must be built before the texts are applied.
    auto *proxy = static_cast<IpSetGridModel *>(DBGrid1->model());
    QHeaderView *header = DBGrid1->horizontalHeader();
    QList<int> shown;
    for (const GridColumn &c : kGridColumns) {
        // A field without a column in the model is left out instead of being titled under a
        // negative number.
        const int column = m_model->columnOfField(table().fieldIndex(QString::fromLatin1(c.field)));
        if (column < 0)
            continue;
        proxy->titles.insert(column, keyed(c.key, c.title));
        shown.append(column);
    }
    for (int c = 0; c < m_model->columnCount(); ++c)
        DBGrid1->setColumnHidden(c, !shown.contains(c));
    // Each move shifts the sections in between, so the visual index is looked up afresh every
    // time. For the wanted order C, A in a grid showing A, B, C, the first move gives C, A, B, and
    // A is then found at 1, where it belongs.
    for (int i = 0; i < shown.size(); ++i)
        header->moveSection(header->visualIndex(shown[i]), i);
    fitColumns();
}

void TfrmIpSet::fitColumns()
{
    // The list is as wide as its columns, so the dialog opens showing
    // every one of them (never wider than the screen).
    QHeaderView *header = DBGrid1->horizontalHeader();
    // Starts with what surrounds the columns: both frame edges and the vertical scroll bar.
    int width = 2 * DBGrid1->frameWidth() + DBGrid1->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < header->count(); ++c) {
        if (DBGrid1->isColumnHidden(c))
            continue;
        // The last column stretches, so its own width says nothing.
        const int w = qMax(header->sectionSizeHint(c), static_cast<QAbstractItemView *>(DBGrid1)->sizeHintForColumn(c));
        // The width is the larger of the title's and the rows' hints. The cast above is needed
        // because QTableView makes sizeHintForColumn protected, while QAbstractItemView has it
        // public.
        DBGrid1->setColumnWidth(c, w);
        width += w;
    }
    // At most nine tenths of the usable width: on a screen with 1920 pixels available the list
    // asks for no more than 1728.
    if (const QScreen *screen = this->screen())
        width = qMin(width, screen->availableGeometry().width() * 9 / 10);
    DBGrid1->setMinimumWidth(width);
}

void TfrmIpSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_loading = true;
    dbcbxEcrType->clear();
    // The item data is the model's index in this list, which loadRecord searches for with the
    // record's MCTYPEID.
    const auto models = FillModelList(true);
    for (int i = 0; i < models.size(); ++i)
        dbcbxEcrType->addItem(models[i].first, i);
    m_loading = false;
    TdxMemData &t = table();
    // A move would post a pending row, so the list goes to its first record only when nothing is
    // being edited.
    if (t.state() == DataSetState::Browse)
        t.first();
    // Needed even when the record did not change, because the model combo it selects from has only
    // now been filled.
    loadRecord();
    syncGridRow();
    updateNavigator();
    fitColumns();
}

// ---------------------------------------------------------------------------
// Binding

QString TfrmIpSet::currentTransType() const
{
    // checkedId() is -1 while no button is chosen; the empty name then makes rgTRANSTYPEChange
    // disable all the connection fields.
    const int id = m_transTypes->checkedId();
    return id >= 0 ? QString::fromLatin1(kTransTypes[id]) : QString();
}

// Copies the current record into the controls, or empties them when there is none. It runs after
// nearly every table signal, so it must never write to the table itself.
void TfrmIpSet::loadRecord()
{
    if (!DM)
        return;
    TdxMemData &t = table();
    // A row being inserted counts as a record even while the table is still empty.
    const bool has = t.isActive() && (t.state() == DataSetState::Insert || !t.isEmpty());
    const auto text = [&](const char *field) {
        return has ? t.fieldByName(QString::fromLatin1(field)).asString() : QString();
    };
    // Setting the same text again would send the cursor to the end of the field while the user is
    // typing in the middle of it.
    const auto setText = [](QLineEdit *e, const QString &v) {
        if (e->text() != v)
            e->setText(v);
    };
    const auto setCombo = [](QComboBox *c, const QString &v) {
        if (c->currentText() != v)
            c->setCurrentText(v);
    };

    // Without this flag the controls' change signals would write the loaded values back, and
    // merely showing a record would put it into the Edit state.
    m_loading = true;
    setText(DBEdit4, text("QELMID"));
    setText(DBEdit2, text("QELMNAME"));
    setText(edIp, text("IP"));
    setText(edPort, text("PORT"));
    setCombo(cbxCommName, text("COMMNAME"));
    setCombo(cbxBaudRate, text("BAUDRATE"));
    setText(edPhoneNo, text("PHONENO"));
    DBCheckBox1->setChecked(has && t.fieldByName(QStringLiteral("ISDEBUG")).asBoolean());
    cbIsModem->setChecked(has && t.fieldByName(QStringLiteral("ISMODEM")).asBoolean());
    int type = -1;
    // Spaces and case do not matter: " tcp" selects button 2. An unknown or empty type leaves -1
    // and no button chosen.
    const QString trans = text("TRANSTYPE").trimmed().toUpper();
    for (int i = 0; i < kTransTypeCount; ++i)
        if (trans == QLatin1String(kTransTypes[i]))
            type = i;
    if (type >= 0) {
        m_transTypes->button(type)->setChecked(true);
    } else if (m_transTypes->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // for this one step.
        m_transTypes->setExclusive(false);
        m_transTypes->checkedButton()->setChecked(false);
        m_transTypes->setExclusive(true);
    }
    const int model = has && !t.fieldByName(QStringLiteral("MCTYPEID")).isNull()
                          ? dbcbxEcrType->findData(t.fieldByName(QStringLiteral("MCTYPEID")).asInteger())
                          : -1;
    dbcbxEcrType->setCurrentIndex(model);
    m_loading = false;
    // Called directly because the buttons report only changes: moving between two registers of the
    // same type raises no signal.
    rgTRANSTYPEChange();
}

// Brings the table into a state that accepts field values. False means the caller must not write:
// the table is closed, or the edit or insert was refused.
bool TfrmIpSet::ensureEditing()
{
    TdxMemData &t = table();
    if (!t.isActive())
        return false;
    if (t.state() == DataSetState::Edit || t.state() == DataSetState::Insert)
        return true;
    if (t.isEmpty()) {
        // Typing into an empty list starts the first register.
        startInsert();
        return t.state() == DataSetState::Insert;
    }
    return t.edit();
}

// Appends a record and gives it its starting values. The controls are not refreshed here; the
// callers do that once m_writing is off again.
void TfrmIpSet::startInsert()
{
    TdxMemData &t = table();
    // The old value is put back instead of false, because writeField and writeBool reach this
    // through ensureEditing with the flag already set.
    const bool wasWriting = m_writing;
    m_writing = true;
    // Takes the highest ORD in use and not the number of records: 1, 2 and 5 give 6 for the new
    // register, and an empty list gives 1.
    int lastOrd = 0;
    const int ord = t.fieldIndex(QStringLiteral("ORD"));
    for (int pos = 0; pos < t.storedRecordCount(); ++pos)
        lastOrd = std::max(lastOrd, t.storedValue(ord, pos).toInt());
    if (t.append()) {
        // A new register goes to the end of the list and starts as the
        // transport shown (UDP for the first one).
        const QString type = currentTransType();
        // The type can still be read from the buttons after append() because m_writing held back
        // the reload that would have cleared them.
        t.fieldByName(QStringLiteral("ORD")).setAsInteger(lastOrd + 1);
        t.fieldByName(QStringLiteral("TRANSTYPE")).setAsString(type.isEmpty() ? QStringLiteral("UDP") : type);
        t.fieldByName(QStringLiteral("ISDEBUG")).setAsBoolean(false);
        t.fieldByName(QStringLiteral("ISMODEM")).setAsBoolean(false);
    }
    m_writing = wasWriting;
}

void TfrmIpSet::writeField(const char *field, const QString &value)
{
    // Ignores changes that come from loadRecord showing a record, and changes raised while another
    // write is still under way.
    if (m_loading || m_writing || !DM)
        return;
    TdxMemData &t = table();
    m_writing = true;
    // Noted beforehand, since ensureEditing changes the state it is judged by.
    const bool inserting = t.state() == DataSetState::Browse && t.isEmpty();
    if (ensureEditing()) {
        TdxField f = t.fieldByName(QString::fromLatin1(field));
        // An emptied control clears the field instead of storing an empty string.
        if (value.isEmpty())
            f.clear();
        else
            f.setAsString(value);
    }
    m_writing = false;
    // The typed value was stored first, so the reload shows it next to the defaults from
    // startInsert. It has to wait until m_writing is off, or a write caused by it would be
    // dropped.
    if (inserting) // show the new register's starting values
        loadRecord();
    updateNavigator();
}

// The counterpart of writeField for the check boxes. An unticked box is stored as false and not
// cleared.
void TfrmIpSet::writeBool(const char *field, bool value)
{
    if (m_loading || m_writing || !DM)
        return;
    TdxMemData &t = table();
    m_writing = true;
    const bool inserting = t.state() == DataSetState::Browse && t.isEmpty();
    if (ensureEditing())
        t.fieldByName(QString::fromLatin1(field)).setAsBoolean(value);
    m_writing = false;
    if (inserting)
        loadRecord();
    updateNavigator();
}

// Enables the fields the chosen type uses; the others keep their contents. It also decides what is
// checked, because edIpExit and edPortExit accept a disabled field as it is.
void TfrmIpSet::rgTRANSTYPEChange()
{
    const QString type = currentTransType();
    const bool network = isNetwork(type);
    // A USB register is found through the HID device list: no address, no port.
    const bool serial = type == QLatin1String("COM");
    const bool com = type == QLatin1String("COM");
    edIp->setEnabled(network);
    edPort->setEnabled(network);
    cbxCommName->setEnabled(serial);
    cbxBaudRate->setEnabled(serial);
    cbIsModem->setEnabled(com);
    edPhoneNo->setEnabled(com && cbIsModem->isChecked());
}

// ---------------------------------------------------------------------------
// Checks

bool TfrmIpSet::edIpExit()
{
    const QString text = edIp->text();
    if (text.isEmpty() || !edIp->isEnabled() || IsValidRegisterAddress(text))
        return true;
    ShowInfo(this, keyed("L672", "The IP Address is not Valid!"));
    PageControl1->setCurrentWidget(tsEdit);
    edIp->setFocus();
    return false;
}

bool TfrmIpSet::edPortExit()
{
    const QString text = edPort->text();
    if (text.isEmpty() || !edPort->isEnabled())
        return true;
    // toInt() gives 0 for text it cannot convert, which the range test refuses together with "0"
    // and "70000".
    const int port = text.toInt();
    if (port >= 1 && port <= 65535)
        return true;
    ShowInfo(this, portRangeText());
    PageControl1->setCurrentWidget(tsEdit);
    edPort->setFocus();
    return false;
}

bool TfrmIpSet::eventFilter(QObject *watched, QEvent *event)
{
    // The checks show a message and move the focus, which causes more focus events; m_checking
    // stops those from starting a second check.
    if (event->type() == QEvent::FocusOut && (watched == edIp || watched == edPort) && !m_checking) {
        // Focus going to a message box or another window is no exit.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            m_checking = true;
            // The results are not needed: a failed check has already put the focus back.
            watched == edIp ? edIpExit() : edPortExit();
            m_checking = false;
        }
    } else if (watched == DBGrid1 && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        // Delete on the grid does the same as the navigator's button; returning true keeps the key
        // from reaching the grid.
        deleteCurrent();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmIpSet::checkEdits()
{
    const QString type = currentTransType();
    // Changing the page or the focus below would otherwise set off the focus-out check and repeat
    // the message.
    m_checking = true;
    bool ok = true;
    if (isNetwork(type)) {
        // The port is looked at only when the address is accepted, so the user gets one message at
        // a time.
        ok = edIpExit() && edPortExit();
    } else if (type == QLatin1String("COM")) {
        // A longer name than the field holds would be cut short.
        const QString name = cbxCommName->currentText().trimmed();
        const int size = table().fieldByName(QStringLiteral("COMMNAME")).size();
        if (name.size() > size) {
            ShowInfo(this, FormatText(LangText(90023, "The port name \"%s\" is too long: at most %d characters are stored."),
                                      {name, QString::number(size)}));
            PageControl1->setCurrentWidget(tsEdit);
            cbxCommName->setFocus();
            ok = false;
        }
    }
    m_checking = false;
    return ok;
}

// True both when nothing was pending and when the row was posted; false means the row is still
// being edited and the caller must neither move nor close.
bool TfrmIpSet::postCurrent()
{
    TdxMemData &t = table();
    if (t.state() != DataSetState::Edit && t.state() != DataSetState::Insert)
        return true;
    if (!checkEdits())
        return false;
    // The data module shows why it refuses.
    if (!t.post()) {
        PageControl1->setCurrentWidget(tsEdit);
        return false;
    }
    return true;
}

bool TfrmIpSet::saveList()
{
    QString error;
    if (SaveRegisterList(m_unreadableList, &error))
        return true;
    // The parent is preferred as the owner of the message because the destructor calls this too,
    // when the form itself is going away.
    ShowError(parentWidget() ? parentWidget() : this, error);
    return false;
}

// ---------------------------------------------------------------------------
// Navigator and grid

void TfrmIpSet::updateNavigator()
{
    if (!DM)
        return;
    TdxMemData &t = table();
    const bool editing = t.state() == DataSetState::Edit || t.state() == DataSetState::Insert;
    const bool rows = t.isActive() && !t.isEmpty();
    // Record numbers start at 1: among three records, the first enables only Next and Last of the
    // four move buttons, the third only First and Prior.
    const int recNo = t.recNo();
    const int count = t.recordCount();
    m_nav[nbFirst]->setEnabled(rows && recNo > 1);
    m_nav[nbPrior]->setEnabled(rows && recNo > 1);
    m_nav[nbNext]->setEnabled(rows && recNo < count);
    m_nav[nbLast]->setEnabled(rows && recNo < count);
    m_nav[nbInsert]->setEnabled(t.isActive());
    // During an insert Delete discards the new row, so it stays available even when the list has
    // no stored rows.
    m_nav[nbDelete]->setEnabled(rows || t.state() == DataSetState::Insert);
    m_nav[nbEdit]->setEnabled(rows && !editing);
    m_nav[nbPost]->setEnabled(editing);
    m_nav[nbCancel]->setEnabled(editing);
    m_nav[nbRefresh]->setEnabled(t.isActive());
}

void TfrmIpSet::syncGridRow()
{
    if (!DM)
        return;
    const int row = table().recNo() - 1;
    // Without a current record recNo() - 1 is negative and there is no row to select.
    if (row < 0 || DBGrid1->currentIndex().row() == row)
        return;
    // The grid is only following here; its row-changed handler would otherwise try to post or move
    // the table.
    QSignalBlocker block(DBGrid1->selectionModel());
    DBGrid1->selectRow(row);
}

void TfrmIpSet::navigate(NavButton b)
{
    TdxMemData &t = table();
    switch (b) {
    case nbFirst:
    case nbPrior:
    case nbNext:
    case nbLast:
        // A move posts the row: the form's checks come first.
        if (!postCurrent())
            return;
        if (b == nbFirst)
            t.first();
        else if (b == nbPrior)
            t.prior();
        else if (b == nbNext)
            t.next();
        else
            t.last();
        break;
    case nbInsert:
        // A pending row is settled before the new one starts, and a refusal leaves it on screen.
        if (!postCurrent())
            return;
        startInsert();
        // startInsert keeps the table's signals from reloading the controls, so the new record is
        // shown here before the name field gets the focus.
        loadRecord();
        PageControl1->setCurrentWidget(tsEdit);
        DBEdit2->setFocus();
        break;
    case nbDelete:
        deleteCurrent();
        break;
    case nbEdit:
        t.edit();
        PageControl1->setCurrentWidget(tsEdit);
        break;
    case nbPost:
        postCurrent();
        break;
    case nbCancel:
        t.cancel();
        break;
    case nbRefresh:
        // Refreshes only when no refused row is pending, so typed values are not put at risk.
        if (postCurrent())
            t.refresh();
        break;
    case NavButtonCount:
        break;
    }
    // After a refused Post this reads the same pending record again; writeField has already stored
    // the typed text there, so it is not lost.
    loadRecord();
    updateNavigator();
}

void TfrmIpSet::deleteCurrent()
{
    TdxMemData &t = table();
    // A row that was never posted is dropped without asking, and the table's signals refresh the
    // form.
    if (t.state() == DataSetState::Insert) {
        t.cancel();
        return;
    }
    if (t.isEmpty())
        return;
    if (!AskYesNo(this, caption(10314, "Are you sure you want to delete the selected record?")))
        return;
    if (!t.deleteRecord())
        ShowError(this, t.lastError());
    loadRecord();
    updateNavigator();
}

// ---------------------------------------------------------------------------
// Exit and Apply

void TfrmIpSet::btnExitClick()
{
    TdxMemData &t = table();
    if (!t.isEmpty() || t.state() == DataSetState::Insert) {
        // postCurrent does nothing for a row that is only being browsed; entering Edit first sends
        // even an untouched row through the form's checks and the table's own.
        if (t.state() == DataSetState::Browse)
            t.edit();
        // A refused row keeps the form open.
        if (!postCurrent())
            return;
    }
    accept();
}

void TfrmIpSet::reject()
{
    // Drops only the pending row. Rows posted earlier stay in the table and are saved by the
    // destructor.
    if (DM)
        table().cancel();
    QDialog::reject();
}

// Runs in a fixed order: check the current row, make sure no register is busy, post, save, and
// only then replace the queue, the ports and the settings. A return before that point leaves the
// tasks and ports as they were.
bool TfrmIpSet::btnApplyClick()
{
    TdxMemData &t = table();
    // Lives until the function returns, so the scheduler timer starts again only after the new
    // list has been announced.
    const ApplyGuard guard;
    const bool hasRow = t.state() == DataSetState::Insert || !t.isEmpty();

    // An empty list is a valid list: there is no current row to check.
    if (hasRow) {
        // Reads the record and not the controls; writeField has kept the two in step.
        const auto value = [&t](const char *field) {
            return t.fieldByName(QString::fromLatin1(field)).asString().trimmed();
        };
        if (value("QELMNAME").isEmpty()) {
            ShowInfo(this, keyed("L671", "ECR NAME IS EMPTY."));
            return false;
        }
        // An empty or unknown type ends up in the last branch below and needs a port name and a
        // baud rate, just like COM; USB needs neither.
        const QString type = value("TRANSTYPE").toUpper();
        if (isNetwork(type)) {
            if (value("IP").isEmpty() || value("PORT").isEmpty()) {
                ShowInfo(this, keyed("L668", "IP OR PORT is empty."));
                return false;
            }
        } else if (type != QLatin1String("USB") && (value("COMMNAME").isEmpty() || value("BAUDRATE").isEmpty())) {
            ShowInfo(this, keyed("L669", "COM NAME OR BaudRate is empty."));
            return false;
        }
    }

    bool busy = false;
    {
        // EcrTaskArray is read under TaskLock; the inner block releases it before a message is
        // shown, so the lock is not held while the user reads.
        QMutexLocker lock(&TaskLock);
        for (const TArrMTask &task : std::as_const(EcrTaskArray))
            busy = busy || task.Busy;
    }
    if (busy) {
        const QString text = GetLangString(19049);
        ShowInfo(this,
                 text.isEmpty() ? QStringLiteral("A register is busy. Wait until its tasks have finished.") : text);
        return false;
    }

    if (hasRow) {
        // As in btnExitClick, this makes an unchanged row pass the checks before it is saved.
        if (t.state() == DataSetState::Browse)
            t.edit();
        if (!postCurrent())
            return false;
    }
    // Nothing else changes unless the list is safely on disk.
    if (!saveList())
        return false;
    t.setSortedField(QStringLiteral("ORD"));

    // The queued and finished tasks refer to the old list.
    QList<TArrTask> dropped;
    {
        // The queue is copied before dxCurTask is closed, as the file names are needed afterwards.
        // The tables and the shown history are replaced under one lock, and the files are dealt
        // with after it is released.
        QMutexLocker lock(&TaskLock);
        for (int pos = 0; pos < DM->dxCurTask.storedRecordCount(); ++pos)
            dropped << ReadTaskRecord(DM->dxCurTask, TaskTable::Queue, pos);
        DM->dxHisTask.close();
        DM->dxHisTask.open();
        DM->dxCurTask.close();
        DM->dxCurTask.open();
        if (frmDUSck)
            frmDUSck->history()->clear();
    }
    // The files made for the queued tasks are not kept.
    for (const TArrTask &task : std::as_const(dropped))
        DropFilesOfUnrunTask(task);

    // The ports are reopened once the new list is saved and the queue is emptied, so no task of
    // the old list is waiting for them.
    CloseRegisterPorts();
    OpenRegisterPorts();

    // The current record's type becomes the setting for the whole program. With an empty list or
    // an unknown type it stays -1, and neither the titles nor config.ini are touched.
    int type = -1;
    if (!t.isEmpty()) {
        const QString trans = t.fieldByName(QStringLiteral("TRANSTYPE")).asString().trimmed().toUpper();
        for (int i = 0; i < kTransTypeCount; ++i)
            if (trans == QLatin1String(kTransTypes[i]))
                type = i;
    }
    // USB, number 3, has no title of its own here, so the column keeps the one it has.
    if (type == 0 || type == 1 || type == 2) {
        // The main window titles the column with the same text.
        const QString title = type == 1 ? QStringLiteral("COM") : keyed("L15", "IP Address");
        TdxMemData &queue = DM->dxCurTask;
        queue.fieldDef(queue.fieldIndex(QStringLiteral("arrIP"))).displayLabel = title;
        if (frmDUSck) {
            TaskHistoryModel *history = frmDUSck->history();
            // setHeaderTitles takes the whole list, so the present titles are read back and only
            // the address column is replaced.
            QStringList titles;
            for (int c = 0; c < TaskHistoryModel::ColumnCount; ++c)
                titles << history->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            titles[TaskHistoryModel::ColAddress] = title;
            history->setHeaderTitles(titles);
        }
    }
    // A failed write is shown but does not undo Apply: by now the list is saved, the ports are
    // open and the new type is in use.
    if (type >= 0) {
        SysInfo.CommType = type;
        IniFile ini(ConfigIniPath());
        ini.writeInteger(QStringLiteral("set"), QStringLiteral("commtype"), type);
        if (!ini.flush())
            ShowError(this, FormatText(LangText(90025, "The connection type could not be written to %s: %s"),
                                       {ini.fileName(), ini.errorString()}));
    }

    // The first pair of parentheses fetches the function and the second runs it. It comes last so
    // that listeners find the saved list, the reopened ports and the new type.
    if (RegisterListChangedHook())
        RegisterListChangedHook()();
    accept();
    return true;
}
