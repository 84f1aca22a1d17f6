#pragma once
#include <QString>
#include "editors/ui/IniParamForm.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;

// The currency editor: the register's foreign currencies, the conversion
// information, a scheduled change of the reference currency and the ten
// payment forms, kept in config.ini, sent to one register and read back.
class Tfrm_Currency : public IniParamForm {
    Q_OBJECT
public:
    explicit Tfrm_Currency(QWidget *parent = nullptr);
    ~Tfrm_Currency() override;

    // Texts, payment-form lists, then the settings of config.ini.
    void FormShow() override;
    // Fills every control from the file. A date of change that is no valid
    // date is reported and leaves the date edits blank; the rest still loads.
    bool LoadCurrencySettings(const QString &iniName);
    // Writes every key from the controls. False (with the reason shown, and
    // nothing written) when the date or time of change is not one.
    bool SaveCurrencySettings(const QString &iniName);

    // Download and Upload return whether a task was queued.
    bool btnDownClick();
    bool btnUpClick();
    void Button1Click(); // OPEN
    void btnSaveClick();

    // A block read back from the register: into config.ini, then reloaded.
    void ImportUploadedCurrency(const QString &fileName);

    // The lists that show the currency codes and the payment names.
    void rebuildCurrencyLists();
    void rebuildPlatLists();

    // Controls (object names as the form's documents name them); index N
    // holds control N.
    std::array<QLineEdit *, 8> edt_FC{}; // 1..7
    std::array<QLineEdit *, 8> edt_Fr{}; // 1..7
    std::array<QComboBox *, 6> cbb_Rest{};
    QCheckBox *chk_PrintExchange = nullptr;
    QCheckBox *chk_ChangePrice = nullptr;
    QLineEdit *RzDateTimeEdit1 = nullptr; // date of change, YYYY/MM/DD, may stay blank
    QLineEdit *RzDateTimeEdit2 = nullptr; // time of change, hh:mm
    std::array<QLineEdit *, 11> edt_PName{};
    std::array<QComboBox *, 11> cbb_PAYFORM{};
    std::array<QComboBox *, 11> cbb_PCurrency{};
    QComboBox *cbb_PLAT1 = nullptr;
    QComboBox *cbb_PLAT2 = nullptr;
    QComboBox *cbb_1 = nullptr;
    QPushButton *btnDown = nullptr;
    QPushButton *btnUp = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *Button1 = nullptr;

private:
    void ApplyLanguage();
    void fillPaymentForms();
    QString rateForShow(const QString &stored) const;

    QGroupBox *grp[6] = {};
    QLabel *Label1 = nullptr, *Label7 = nullptr, *Label26 = nullptr, *Label8 = nullptr, *Label9 = nullptr,
           *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label14 = nullptr, *Label15 = nullptr,
           *Label16 = nullptr, *Label90 = nullptr, *lblPlat1 = nullptr, *lblPlat2 = nullptr, *lblTime = nullptr;
};

// A rate as typed: at most four digits, a decimal separator ("." or ","),
// at most four decimals.
QValidator *NewRateValidator(QObject *parent);

extern Tfrm_Currency *frm_Currency;

// The main window's "Currency Message" item: creates the editor once, fills
// its register combo and docks it.
void ShowCurrencyEditor();
