#pragma once
#include "core/Commands.h"
#include "params/SettingsSchema.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class TRadioGroup;
class TTicketPages;

// The parameter dialog: the register's parameter settings page by page,
// kept in config.ini and Privilegeconfig.ini, one part of them sent to a
// register (the register's own block patched with that part) and the whole
// block read back. Every control is bound to a key of the settings schema,
// so the dialog and the block patch share one set of keys and defaults.
class TParaDlg : public QWidget {
    Q_OBJECT
public:
    // Pages, in the order of the page stack.
    enum Page {
        PageFlag = 0,
        PageHeader = 1,
        PageBarcode = 2,
        PageVat = 3,
        PageClerk = 4,
        PageOther = 5,
        PageTicket = 6,
        PagePriceList = 7,
        PagePrivilege = 8,
        PageCount = 9
    };

    explicit TParaDlg(QWidget *parent = nullptr);
    ~TParaDlg() override;

    // Page set-up for the machine type, then everything reloaded from the
    // settings files. Runs each time the dialog is shown.
    void FormShow();
    void ShowPage(int index);
    int pageOnShow() const { return m_page; }
    // The settings part a download from the page patches.
    static int PartOfPage(int page);

    // Top panel. Download and Upload return whether a task was queued.
    bool btnDownClick();
    bool btnUpClick();
    void Button1Click(); // OPEN: a settings text file, or a settings block (.hex)
    void btnSaveClick();

    // Settings files. A save that cannot be done (a numeric edit that does
    // not hold a number, a file that cannot be written) says why and writes
    // nothing.
    bool LoadSettings(const QString &fileName);
    bool SaveSettings(const QString &fileName);
    // 0..7: that privilege type from the privilege page; 8: as SaveSettings;
    // 9: only the clerks' privilege types.
    bool SaveSettingsSection(const QString &fileName, int section);
    void LoadPrivileges(const QString &fileName, int type);

    // A settings block read back from a register: exactly 4096 bytes, saved
    // into the settings files and reloaded into the controls.
    bool WMSettingsFile(const QString &fileName);

    // Maximum lengths of the header and additional-information lines.
    void setHeaderLineWidth(int width);

    int SelectedPart = 0;
    int ShownPrivilegeType() const { return m_shownPrivilegeType; }
    QStringList PrivilegeTypeNames() const { return m_privilegeNames; }

    // Event handlers, public so that the checks can be driven directly.
    void head1Exit();
    void ck_boldClick(int line);  // 1..5
    void ck_fboldClick(int line); // 1..2
    void cbb1Change();
    void RadioGroup1Click(int index);
    void edtPrivilegeNameExit();
    void privilegeAmountExit();
    void clerkPrivilegeChange();
    void numericEditExit(int n); // RzMaskEdit1, RzMaskEdit3..7
    void RangeType4Click(int index);

    // Controls (object names as the dialog's documents name them).
    QComboBox *cbx1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnDown = nullptr;
    QPushButton *btnUp = nullptr;
    QListWidget *cleQelm = nullptr;  // hidden, unused
    QListWidget *RzGroup1 = nullptr; // navigation
    QStackedWidget *Notebook1 = nullptr;
    TTicketPages *pages = nullptr;

    // Page 0
    QLineEdit *DecRateME = nullptr;
    QLineEdit *IncRateME = nullptr;
    QComboBox *cb_scale = nullptr;
    QLabel *lblScale = nullptr;
    std::array<QGroupBox *, 4> FlagGroups{};
    std::array<QCheckBox *, 40> Flags{};     // FlagMN at index M*10+N, types 0-4
    QWidget *pnlParameters = nullptr;        // types 5-7
    std::array<QComboBox *, 40> cmb{};       // cmbMN at index M*10+N (null where none)
    std::array<QLineEdit *, 8> RzMaskEdit{}; // 1..7

    // Page 1
    QGroupBox *gbHeader = nullptr;
    std::array<QLineEdit *, 6> head{};     // 1..5
    std::array<QCheckBox *, 6> ck_bold{};  // 1..5
    QGroupBox *gbTail = nullptr;           // hidden
    std::array<QLineEdit *, 3> TailEd{};   // 1..2
    std::array<QCheckBox *, 3> ck_fbold{}; // 1..2
    QGroupBox *gbAddress = nullptr;        // types 5-7
    std::array<QLineEdit *, 4> L{};        // 1..3
    QLineEdit *edtPostalCode = nullptr;
    QLineEdit *City = nullptr;
    QLineEdit *Street1 = nullptr;
    QLineEdit *Street2 = nullptr;
    QLineEdit *BuildingNo = nullptr;
    QLineEdit *PlaceNo = nullptr;
    QLineEdit *PostalOffice = nullptr;
    std::array<QLineEdit *, 5> edt_AdvertMsg{}; // 1..4

    // Page 2
    std::array<QSpinBox *, 11> BCodeSE{}; // 1..10

    // Page 3
    std::array<QLineEdit *, 10> VATME{}; // 1..9
    std::array<QLabel *, 10> VATLabel{};
    QComboBox *cbb1 = nullptr;

    // Page 4
    std::array<QLabel *, 9> ClerkLBL{};       // 1..8
    std::array<QLineEdit *, 9> ClerkNameEd{}; // 1..8
    std::array<QLineEdit *, 9> ClerkPWDEd{};  // 1..8
    std::array<QComboBox *, 9> ClerkCbb{};    // cbb10..cbb17 at 1..8

    // Page 5
    QSpinBox *se_dark = nullptr;
    QLabel *lblDark = nullptr;
    QSpinBox *PrnSpeedSE = nullptr;                    // hidden
    QGroupBox *gbCurrency = nullptr;                   // hidden
    std::array<QLineEdit *, 7> edFc{}, edFr{}, edFd{}; // 1..6
    std::array<QCheckBox *, 7> chkbP{};
    TRadioGroup *RangeType4 = nullptr;
    QComboBox *cbb_Group100Time = nullptr;

    // Page 8
    TRadioGroup *RadioGroup1 = nullptr;
    QLineEdit *edtPrivilegeName = nullptr;
    QLineEdit *RzMaskEdtmPRate = nullptr;
    QLineEdit *RzMaskedtpPRate = nullptr;
    QLineEdit *edtmaxAddAmt = nullptr;
    QLineEdit *edtmaxSukAmt = nullptr;
    std::array<QCheckBox *, 64> PRIVILEGE{}; // PRIVILEGEkn at index k*8+n

    struct Binding; // one control and its settings key

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormCreate();
    void buildTopPanel();
    void buildNavigation();
    QWidget *buildFlagPage();
    QWidget *buildParameterPanel();
    QWidget *buildHeaderPage();
    QWidget *buildBarcodePage();
    QWidget *buildVatPage();
    QWidget *buildClerkPage();
    QWidget *buildOtherPage();
    QWidget *buildPrivilegePage();
    void ApplyLanguage();
    void applyMachineType();
    void applyFlagCaptions();
    void applyPrivilegeCaptions();
    void fillNameLists();
    void setTicketNavigation(bool ticketMode);
    void bindAll();

    void bind(QWidget *control, int kind, const QString &section, const QString &key, unsigned types);
    int entryOf(const Binding &b, int privilegeType) const;
    void applyValues(const SettingsValues &values);
    void applyPrivilegeValues(const SettingsValues &values, int type);
    void takePrivilegeNames(const SettingsValues &values);
    void fillClerkCombos(const SettingsValues &config);
    // Control values into `values`; false (with the message shown) when a
    // numeric edit does not hold a number.
    bool collect(SettingsValues &values, const std::function<bool(const Binding &)> &which, int privilegeType);
    bool saveValues(const SettingsValues &values, const QString &configPath, const QString &privilegePath,
                    const std::function<bool(const SettingsSchemaEntry &)> &keys);
    bool checkAddress();
    bool hasManager() const;
    bool queueTask(TCmdType cmd, const QString &fileName, bool print, int part);
    bool openSettingsBlock(const QString &fileName);
    // Reads a 4096-byte block and decodes it over the values of the
    // settings files; false, with the message shown, otherwise.
    bool decodeSettingsBlock(const QString &fileName, SettingsValues *values);

    int machineType() const;
    bool isLarge() const;

    std::vector<Binding> m_bindings;
    int m_page = 0;
    int m_shownPrivilegeType = 0;
    QStringList m_privilegeNames;
    QString m_yes, m_no;
    QScrollArea *m_scroll[PageCount] = {};
    // Whether the dialog itself was hidden (not only the page it sits on):
    // only then does showing it reload the settings, so switching to the
    // task pages and back keeps the operator's unsaved edits.
    bool m_formHidden = true;
};

extern TParaDlg *ParaDlg;

// Called when the ticket mode switch of the dialog changes the mode (the
// PLU editor shows or hides its fares column).
std::function<void()> &TicketModeChangedHook();

// The "mnuParam" menu item: creates the dialog once, fills its register
// combo and docks it.
void ShowParameterDialog();
// The machine-type change frees the dialog.
void InstallParameterDialogHooks();
