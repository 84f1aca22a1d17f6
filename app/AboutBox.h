#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// The about box: program version and the build date of the program file.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *lblVersion;
    QLabel *lblBuild;
    QLabel *lblYear;
    QLabel *lblName;
    QPushButton *OKButton;
};

// "V1.171"
extern const char *const ProgramVersion;
