#pragma once
#include <QString>
#include "editors/ui/IniParamForm.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The EFT editor: how a register talks to its payment-card terminal, kept in
// [EFTPara] of config.ini, sent to one register and read back.
class TFrm_EFTPara : public IniParamForm {
    Q_OBJECT
public:
    explicit TFrm_EFTPara(QWidget *parent = nullptr);
    ~TFrm_EFTPara() override;

    void FormShow() override;
    void LoadEFTPara(const QString &iniName);
    bool SaveEFTPara(const QString &iniName);

    bool btnDownClick();
    bool btnUpClick();
    void btn1Click(); // OPEN
    void btnSaveClick();
    void edt_EftPeriodExit();

    // A block read back from the register: into config.ini, then reloaded.
    void ImportUploadedEFTPara(const QString &fileName);

    QComboBox *cbb_typeterminala = nullptr;
    QComboBox *cbb_commuType = nullptr;
    QCheckBox *chk_eth_server_flag = nullptr;
    QCheckBox *chk_cashback = nullptr;
    QCheckBox *chk_poweronchk = nullptr;
    QCheckBox *chk_EftDFRFlag = nullptr;
    QComboBox *cbb_EncryPtion = nullptr;
    QLineEdit *edt_IPaddress = nullptr;
    QLineEdit *edt_EftPeriod = nullptr;
    QLineEdit *edt_Port = nullptr;
    QLineEdit *edt_ConTimeout = nullptr;
    QLineEdit *edt_cmd_timeout = nullptr;
    QLineEdit *edt_AckTimeOut = nullptr;
    QLineEdit *edt_PayMentTimeOut = nullptr;
    QLineEdit *edt_ReadTimeOut = nullptr;
    QLineEdit *edt_WriteTimeout = nullptr;
    QComboBox *cbb_Speed = nullptr;
    QComboBox *cbb_DataBits = nullptr;
    QComboBox *cbb_StopBits = nullptr;
    QComboBox *cbb_Parity = nullptr;
    QComboBox *cbb_FlowControl = nullptr;
    QCheckBox *ck_T1TOeft = nullptr;
    QCheckBox *ck1 = nullptr;
    QLineEdit *edt_connectTime = nullptr;
    QComboBox *cbb_1 = nullptr;
    QPushButton *btnDown = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btn1 = nullptr;

private:
    void ApplyLanguage();

    QGroupBox *grp1 = nullptr, *grp2 = nullptr, *grp3 = nullptr;
    bool m_loaded = false;
};

extern TFrm_EFTPara *Frm_EFTPara;

// The main window's "EFTPara" item: creates the editor once, fills its
// register combo and docks it.
void ShowEftParaEditor();
