#pragma once
#include <QMainWindow>

class QLabel;

// The main window: menus, the editing page and the status bar.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The model name in the status bar.
    void ShowEcrType();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showMachineTypeForm();

    QLabel *m_model;
};

extern TfrmMain *frmMain;
