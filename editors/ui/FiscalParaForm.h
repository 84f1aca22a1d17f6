#pragma once
#include <QString>
#include <QStringList>
#include "editors/ui/IniParamForm.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The fiscal-parameter editor: the data with which a fiscal register is
// registered with the tax office, checked, kept in [Default] of config.ini
// and sent to one register. There is no read-back.
class TFrm_FiscalPara : public IniParamForm {
    Q_OBJECT
public:
    explicit TFrm_FiscalPara(QWidget *parent = nullptr);
    ~TFrm_FiscalPara() override;

    void FormShow() override;
    void LoadFiscalPara(const QString &iniName);
    // False (with the reason shown, nothing written) when the service
    // password cannot be sealed or the file cannot be written.
    bool SaveFiscalPara(const QString &iniName);

    // The checks, then one task; returns whether it was queued.
    bool btnDownClick();

    void edt_TaxOfficeCodeChange();
    void cbx_TaxOfficeNameChange(int index);

    QComboBox *cbb_typeofownership = nullptr;
    QComboBox *cbb_Wayofuse = nullptr;
    QLineEdit *edt_ReferenceNo = nullptr;
    QLineEdit *edt1 = nullptr;
    QLineEdit *edt_CurrencyName = nullptr;
    QLineEdit *edt_ServiceNIP = nullptr;
    QLineEdit *edt_SeviceID = nullptr;
    QLineEdit *edt_ServiceName = nullptr;
    QLineEdit *edt_EXPIRYDATE = nullptr; // never shown; carried through every save
    QLineEdit *edt_Servicepsw = nullptr; // never shown; carried through every save
    QLineEdit *edt_TaxOfficeCode = nullptr;
    QComboBox *cbx_TaxOfficeName = nullptr;
    QLineEdit *edt_NipType = nullptr;
    QLineEdit *edt_TaxNIP = nullptr;
    QComboBox *cbx1 = nullptr;
    QPushButton *btnDown = nullptr;

    // Work files of queued tasks, until their task ends.
    QStringList pendingWorkFiles() const { return m_workFiles; }

private:
    void ApplyLanguage();

    QLabel *grpTitle = nullptr;
    bool m_loaded = false;
    bool m_searching = false;
    // The stored password as read, and whether it could be opened: a value
    // that could not be opened is written back as it was, never wiped.
    QString m_storedPassword;
    bool m_passwordOpened = true;
    QStringList m_workFiles;
};

extern TFrm_FiscalPara *Frm_FiscalPara;

// The main window's "FiscalPara" item: creates the editor once, fills its
// register combo and docks it.
void ShowFiscalParaEditor();
