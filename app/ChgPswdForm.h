#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Changes the logged-in user's password: old, new and confirmed password,
// four tries for the old one. The user file is written when the form closes.
class TfrmChgPswd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChgPswd(QWidget *parent = nullptr);

    int triesLeft() const { return m_tries; }
    void done(int result) override;

private:
    void onOk();

    QLabel *lblOldPswd;
    QLineEdit *edOldPswd;
    QLabel *lblNewPswd;
    QLineEdit *edNewPswd;
    QLabel *lblCfmPswd;
    QLineEdit *edCfmPswd;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    int m_tries = 4;
};
