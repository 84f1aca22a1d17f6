#pragma once
#include "reports/ui/ReportBaseForms.h"

class QLineEdit;
class QRadioButton;

// The fiscal memory report: asks the ticked registers for their fiscal
// memory (command 22, 1024 blocks), lists the dumps received and shows one
// as a printout, limited to a date or Z-number range when one is chosen.
class TfrmFiscalRpt : public TRpt_Base_Txt_Frm {
    Q_OBJECT
public:
    explicit TfrmFiscalRpt(QWidget *parent = nullptr);

    QWidget *Panel5 = nullptr;
    QRadioButton *RadioButton1 = nullptr; // by date, ddmmyy
    QRadioButton *RadioButton2 = nullptr; // by Z number
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *ed_From = nullptr;
    QLineEdit *ed_To = nullptr;
    QPushButton *btn1 = nullptr;    // "Open", hidden
    QPushButton *Button1 = nullptr; // "Filt", hidden

    QString btnShowClick() override;
    bool btnDeleteClick() override;
    void btnUploadClick() override { upload(); }
    // The task numbers queued.
    QList<int> upload();
    // Converts a dump chosen in the open dialog into the memo.
    bool btn1Click();
    // The journal read dialog, for the EJ form's registers.
    void Button1Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void ApplyLanguage() override;

private:
    bool showDump(const QString &path, int filterKind);
};
