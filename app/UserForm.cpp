/*
 * Lets the accounts of the shared user table be added, changed and deleted in a dialog. The
 * table's current record is the one state that everything follows: choosing a row moves it, and
 * the edits and the grid's selection are then loaded from it. The buttons pass the typed text to
 * the functions that change the table, and their result code decides between a message and a
 * reload. Changes stay in the table until the dialog finishes, when the list is saved.
 */
#include "app/UserForm.h"

#include "core/DataModule.h"
#include "core/Language.h"
#include "core/Users.h"
#include "core/table/TdxMemTableModel.h"
#include "core/ui/Dialogs.h"
#include "app/LoginForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The grid shows the names only, under the form's own heading.
class UserGridModel : public QIdentityProxyModel {
public:
    UserGridModel(int nameColumn, QString heading, QObject *parent)
        : QIdentityProxyModel(parent), m_nameColumn(nameColumn), m_heading(std::move(heading))
    {
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the displayed text of this one header is replaced; its other roles, such as
        // alignment, still come from the base class.
        if (orientation == Qt::Horizontal && section == m_nameColumn && role == Qt::DisplayRole)
            return m_heading;
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

private:
    int m_nameColumn;
    QString m_heading;
};

// DM must exist before the form is built and until it has closed, since each call goes through it.
TdxMemData &users()
{
    return DM->dxMDUser;
}

} // namespace

TfrmUser::TfrmUser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    const bool lang = LanguageLibraryLoaded();
    // Text 10101 serves as a font family name; without the library or with an empty text the
    // inherited font stays.
    if (lang && !GetLangString(10101).isEmpty()) {
        QFont f = font();
        f.setFamily(GetLangString(10101));
        setFont(f);
    }
    setWindowTitle(AccountText(15300, "User Manager"));
    const QString nameText = AccountText(15311, "User Name");

    m_model = new TdxMemTableModel(&users(), this);
    // The column is looked up in the source model but also used on the proxy and the grid, which
    // works because an identity proxy keeps the column numbers.
    const int nameColumn = m_model->columnOfField(users().fieldIndex(QStringLiteral("C_USERNAME")));
    auto *proxy = new UserGridModel(nameColumn, nameText, this);
    proxy->setSourceModel(m_model);
    grdUsers = new QTableView(this);
    grdUsers->setObjectName(QStringLiteral("grdUsers"));
    grdUsers->setModel(proxy);
    grdUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    grdUsers->verticalHeader()->hide();
    grdUsers->horizontalHeader()->setStretchLastSection(true);
    // Hides by exception, so a field added to the table stays out of the grid unless this loop is
    // changed.
    for (int c = 0; c < proxy->columnCount(); ++c)
        grdUsers->setColumnHidden(c, c != nameColumn);

    QString used;
    lblUser = new QLabel(AccountFormMnemonic(nameText, &used), this);
    lblUser->setObjectName(QStringLiteral("lblUser"));
    edUser = new QLineEdit(this);
    edUser->setObjectName(QStringLiteral("edUser"));
    edUser->setMaxLength(MaxUserNameLength);
    lblUser->setBuddy(edUser);
    lblPswd = new QLabel(AccountFormMnemonic(AccountText(15312, "Password"), &used), this);
    lblPswd->setObjectName(QStringLiteral("lblPswd"));
    edPswd = new QLineEdit(this);
    edPswd->setObjectName(QStringLiteral("edPswd"));
    edPswd->setEchoMode(QLineEdit::Password);
    edPswd->setMaxLength(MaxPasswordLength);
    lblPswd->setBuddy(edPswd);

    const auto button = [&](const char *objectName, int id, const char *english) {
        auto *b = new QPushButton(AccountFormMnemonic(AccountText(id, english), &used), this);
        b->setObjectName(QString::fromLatin1(objectName));
        // In a dialog, push buttons are auto-default unless told otherwise, and Enter in an edit
        // would then press one of them.
        b->setAutoDefault(false);
        return b;
    };
    btnAdd = button("btnAdd", 15314, "Add");
    btnDelete = button("btnDelete", 10113, "Delete");
    btnUpdate = button("btnUpdate", 15315, "Update");
    btnClose = button("btnClose", 10114, "Close");

    auto *form = new QFormLayout;
    form->addRow(lblUser, edUser);
    form->addRow(lblPswd, edPswd);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnAdd, btnDelete, btnUpdate})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grdUsers);
    layout->addLayout(form);
    layout->addLayout(buttons);

    setTabOrder(grdUsers, edUser);
    setTabOrder(edUser, edPswd);
    setTabOrder(edPswd, btnAdd);
    setTabOrder(btnAdd, btnDelete);
    setTabOrder(btnDelete, btnUpdate);
    setTabOrder(btnUpdate, btnClose);

    // This signal covers moves by keyboard as well. The clicked signal below is needed for a click
    // on the row that is already current, which changes no row but should reload the edits.
    connect(grdUsers->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onRowClicked(current); });
    connect(grdUsers, &QTableView::clicked, this, &TfrmUser::onRowClicked);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmUser::onAdd);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmUser::onDelete);
    connect(btnUpdate, &QPushButton::clicked, this, &TfrmUser::onUpdate);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    showCurrent();
}

// Loads the edits from the current record, dropping unsaved typing, and brings the grid into line.
// Record numbers start at 1 and rows at 0, so record 3 selects row 2; a record number of 0 gives
// -1 and leaves the selection alone.
void TfrmUser::showCurrent()
{
    TdxMemData &t = users();
    edUser->setText(t.isEmpty() ? QString() : t.fieldByName(QStringLiteral("C_USERNAME")).asString());
    edPswd->clear();
    const int row = t.recNo() - 1;
    if (row >= 0 && grdUsers->currentIndex().row() != row) {
        // Without the blocker, selecting the row would emit currentRowChanged, and onRowClicked
        // would call this method again from inside itself.
        QSignalBlocker block(grdUsers->selectionModel());
        grdUsers->selectRow(row);
    }
}

void TfrmUser::onRowClicked(const QModelIndex &index)
{
    // Row 0 becomes record 1. An invalid index, as when no row is current, leaves the record where
    // it is.
    if (index.isValid() && index.row() != users().recNo() - 1)
        users().setRecNo(index.row() + 1);
    showCurrent();
}

// Returns true for each result but Ok, so a caller can stop on true. The result travels as an int
// because the header does not declare UserEditResult.
bool TfrmUser::report(int result, const QString &error)
{
    switch (static_cast<UserEditResult>(result)) {
    case UserEditResult::Ok:
        return false;
    case UserEditResult::EmptyName:
        ShowInfo(this, AccountText(90810, "Enter a user name."));
        edUser->setFocus();
        break;
    case UserEditResult::NameTooLong:
        ShowInfo(this, FormatText(AccountText(90812, "A user name can have at most %d characters."),
                                  {QString::number(MaxUserNameLength)}));
        edUser->setFocus();
        break;
    case UserEditResult::NameTaken:
        ShowInfo(this, AccountText(15322, "The user already exists."));
        edUser->setFocus();
        break;
    case UserEditResult::MasterRenamed:
        ShowInfo(this, AccountText(15316, "The name of the master account can not be changed."));
        // Puts the stored name back but keeps the typed password, so Update can be pressed again
        // at once.
        edUser->setText(users().fieldByName(QStringLiteral("C_USERNAME")).asString());
        break;
    case UserEditResult::MasterDeleted:
        ShowInfo(this, AccountText(15323, "The master account can not be deleted."));
        break;
    case UserEditResult::EmptyPassword:
        ShowInfo(this, AccountText(90811, "Enter a password: no account can be without one."));
        edPswd->setFocus();
        break;
    case UserEditResult::PasswordTooLong:
        ShowInfo(this, FormatText(AccountText(90813, "A password can have at most %d characters."),
                                  {QString::number(MaxPasswordLength)}));
        edPswd->setFocus();
        break;
    // No message here, yet the result still counts as refused.
    case UserEditResult::NoCurrentUser:
        break;
    case UserEditResult::TableError:
        ShowError(this, error);
        break;
    }
    return true;
}

void TfrmUser::onAdd()
{
    QString error;
    // Passing error next to the call that fills it is sound: report takes it by reference and
    // reads it only after AddUser has returned. A refusal leaves before the reload, so the typed
    // text stays for correction.
    if (report(int(AddUser(users(), edUser->text(), edPswd->text(), &error)), error))
        return;
    showCurrent();
}

void TfrmUser::onDelete()
{
    QString error;
    report(int(DeleteCurrentUser(users(), &error)), error);
    // Reloads after a refusal too, since the deletion takes nothing from the edits that would need
    // correcting.
    showCurrent();
}

void TfrmUser::onUpdate()
{
    QString error;
    // The password edit is cleared at each reload, so an untouched one arrives here as an empty
    // string, not as the stored password.
    if (report(int(UpdateCurrentUser(users(), edUser->text(), edPswd->text(), &error)), error))
        return;
    showCurrent();
}

// QDialog leads both accept and reject here, so Close, Esc and the close box all save the list;
// there is no way to cancel the changes.
void TfrmUser::done(int result)
{
    edPswd->clear();
    QString error;
    // A failed save is reported but does not keep the dialog open.
    if (!SaveUsers(users(), &error))
        ShowError(this, AccountText(90814, "The user list could not be saved.") + QLatin1Char('\n') + error);
    QDialog::done(result);
}
