#pragma once
#include "comm/TaskTypes.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
struct TArrPP;

// Sends a prepared file to the ticked registers: Start queues, per
// register, the tasks the data kind needs, holding TaskLock across the
// whole batch.
class TfrmDownload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDownload(QWidget *parent = nullptr);
    ~TfrmDownload() override;

    // The presets of ShowDownload: kinds "EPLU", "UPLU", "DELETEPLU", "DEP",
    // "GROUP" and "LOGO" (any other kind ticks no row).
    void preset(const QString &kind, const QString &file, const QString &extraFile, const QString &deleteFile,
                int startSlot);
    void hideDataPage();
    void showDataPage();

    // Queues the tasks of every ticked register; true when all were queued
    // and the dialog closed. Refused without a ticked register; stopped by a
    // missing logo file or a task that could not be queued (what was queued
    // stays queued).
    bool btnStartDownloadClick();
    // Writes the rows' file names to [DOWN] of config.ini.
    bool btnSaveSettingClick();

    // Tasks queued by the last Start.
    int queuedCount() const { return m_queued; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Row {
        QWidget *panel = nullptr;
        QPushButton *browse = nullptr;
        QCheckBox *check = nullptr;
        QLineEdit *edit = nullptr;
    };
    // One task of the sequence that every ticked register gets.
    struct Step {
        TCmdType cmd = ctNull;
        QString file;
        bool fileRequired = false;
        int start = 0;
        bool offLineAfterDelete = true;
        bool stopsPass = false; // a missing file ends the whole pass
        bool programParts = false; // the program row: the container's parts, saved per register
    };
    // The program row's work files of one register: the updater and the program part.
    struct ProgramFiles {
        QString update8K;
        QString program;
    };
    // Splits the program row's container into work files for each ticked
    // register; false (with the message text) when the file is refused.
    bool prepareProgramFiles(const QList<QTreeWidgetItem *> &ticked, QHash<int, ProgramFiles> *files,
                             QString *refusal);

    Row addRow(QWidget *box, const char *panel, const char *browse, const char *check, const char *edit);
    void applyTexts();
    void readSettings();
    void fillTree();
    void browse(QLineEdit *edit, int filterIndex, const QString &defaultSuffix = {});
    QList<Step> steps() const;
    QList<QTreeWidgetItem *> tickedRegisters() const;
    // The register of a tree node, by its place in the register arrays.
    bool registerOfNode(const QTreeWidgetItem *node, TArrPP *out) const;
    void showTaskHistory();

    QLabel *lMsg;
    QPushButton *btnStartDownload;
    QPushButton *btnCancel;
    QTabWidget *pgcDownload;
    QWidget *tsSelectData;
    QWidget *tsSelectQelm;
    QPushButton *btnSaveSetting;
    QScrollArea *ScrollBox1;
    Row m_all, m_prg, m_8k, m_logo, m_dep, m_param, m_uplu, m_item;
    QLabel *lblFileName;
    QCheckBox *chkbIsPrnZRpt;
    QCheckBox *ck_group;
    QLabel *lblRegisters;
    QTreeWidget *chkTree;

    // What ShowDownload leaves for Start.
    int m_startSlot = 0;
    QString m_extraFile;
    QString m_deleteFile;
    bool m_deleteLast = false;
    bool m_programPreset = false;
    int m_queued = 0;
};

// The dialog preset for a data kind, or null when the file is empty or
// cannot be read (the reason was shown).
std::unique_ptr<TfrmDownload> CreateDownloadForm(const QString &kind, const QString &file, const QString &extraFile,
                                                 const QString &deleteFile, int startSlot, QWidget *parent = nullptr);
// Shows the dialog modally; the dialog's result (Rejected when it never
// opened).
int ShowDownload(const QString &kind, const QString &file, const QString &extraFile = {},
                 const QString &deleteFile = {}, int startSlot = 0);
