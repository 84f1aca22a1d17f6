#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TdxMemTableModel;

// The user manager (master account only): a grid of the accounts, a name
// and a password edit, Add, Delete, Update and Close. The user file is
// written when the form closes.
class TfrmUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUser(QWidget *parent = nullptr);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showCurrent();
    void onRowClicked(const QModelIndex &index);
    void onAdd();
    void onDelete();
    void onUpdate();
    // Shows the message of a refused change; false when there was one.
    bool report(int result, const QString &error);

    QTableView *grdUsers;
    TdxMemTableModel *m_model;
    QLabel *lblUser;
    QLineEdit *edUser;
    QLabel *lblPswd;
    QLineEdit *edPswd;
    QPushButton *btnAdd;
    QPushButton *btnDelete;
    QPushButton *btnUpdate;
    QPushButton *btnClose;
};
