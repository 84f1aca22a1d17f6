#pragma once
#include "core/table/TdxMemData.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;
class TdxMemTableModel;

// The folder part of a path: up to and including its last separator ('/'
// or '\'); empty when there is none.
QString FolderOfPath(const QString &path);

// The path of the file on display; a click on it opens the file's folder.
class TFam_File : public QFrame {
    Q_OBJECT
public:
    explicit TFam_File(QWidget *parent = nullptr);

    QLabel *lb_content = nullptr;
    QLabel *lb_file = nullptr;

    void setFileName(const QString &path);
    QString fileName() const;

    // Opens the folder of the shown path when it exists; true when opened.
    bool lb_fileClick();
    void lb_fileMouseEnter();
    void lb_fileMouseLeave();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// What every viewer of received reports shares: the received-file list, the
// buttons and the path frame. The list the grid shows is either the data
// module's list of `recvListKind()` or a list the descendant hands over.
class TRpt_Base_Frm : public QWidget {
    Q_OBJECT
public:
    explicit TRpt_Base_Frm(QWidget *parent = nullptr);
    ~TRpt_Base_Frm() override; // FormDestroy: saves the data-module list

    QWidget *Panel1 = nullptr;
    QPushButton *btnShow = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnsaveas = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnUpload = nullptr;
    QWidget *Panel3 = nullptr;
    QLabel *Panel6 = nullptr;
    QTableView *wwfilelist = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel4 = nullptr;
    TFam_File *Fam_File1 = nullptr;

    // The kind of the data module's received-file list ("daily", ...); an
    // empty kind names none. Binds the grid to that list.
    void setRecvListKind(const QString &kind);
    QString recvListKind() const { return m_kind; }
    // Binds the grid to a list of the descendant's own (kind stays empty).
    void setFileList(TdxMemData *list);
    TdxMemData *fileList() const { return m_list; }

    // Loads the data-module list on the first show of this run only: later
    // shows keep the rows added since.
    virtual void FormShow();
    // Sets the path frame to the current row's file; the missing-file
    // message otherwise. Returns the path when the file exists.
    virtual QString btnShowClick();
    // Asks, then removes the current row (the received file stays on disk).
    virtual bool btnDeleteClick();
    virtual void btnUploadClick() {}
    virtual bool btnsaveasClick() { return false; }
    virtual bool btnPrintClick() { return false; }
    void wwfilelistDblClick() { btnShowClick(); }

    // The RECV_FILE of the current row (matched without regard to letter
    // case to an existing file); empty without rows.
    QString currentRecvFile() const;

    // The captions from the language texts; the design captions stay when
    // no language is loaded.
    virtual void ApplyLanguage();

protected:
    // Sets the captions of the buttons, the list title, the path label and
    // the grid's column titles, from the language texts or the design
    // texts, each with a mnemonic letter not yet in `used`.
    void setBaseCaptions(bool fromLanguage, QString *used);
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Called after every change of the list: the data-module list is
    // written at once, so no row is lost when the program ends abnormally.
    virtual void fileListChanged();

    // True when the list is open and holds rows.
    bool hasFileRows() const;
    // The current row's received file when it is on disk, put in the path
    // frame; otherwise the program's "does not exist" message and an empty
    // path (no message without rows).
    QString showCurrentRecvFile();
    // The program's delete question, then removes the current row (the
    // received file stays on disk); `namedOnly` leaves rows without a file
    // name alone. True when a row was removed.
    bool confirmDeleteRow(bool namedOnly);
    // Delete of a data-module list of `kind`: a named row only, and the
    // list is written again whatever the answer.
    bool deleteNamedRowAndSaveList(const QString &kind);

private:
    void bindGrid();
    void applyColumnTitles();
    void listModified();
    void listStateChanged();

    QString m_kind;
    QStringList m_columnTitles; // RECV_ID, RECV_QELMID, RECV_FILE; empty: the field names
    QPointer<TdxMemData> m_list;
    TdxMemTableModel *m_model = nullptr;
    bool m_dirty = false;
    bool m_loading = false;
    // Whether the form itself was hidden, not only the page it sits on:
    // switching to the task pages and back is no new show.
    bool m_formHidden = true;
};

// The text viewer: the memo, the register check list, Save As and the
// plain text print.
class TRpt_Base_Txt_Frm : public TRpt_Base_Frm {
    Q_OBJECT
public:
    explicit TRpt_Base_Txt_Frm(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label3 = nullptr;
    // The drop-down of cleQelm, showing the ticked names as "[a,b]".
    QToolButton *cleQelmEdit = nullptr;
    QListWidget *cleQelm = nullptr;

    // Refills the register check list from the register arrays.
    void fillEcrList();
    QString checkedEcrText() const;

    // The memo's lines, each ended by CR LF, to the file chosen in the save
    // dialog; nothing when the memo holds only blanks.
    bool btnsaveasClick() override;
    // The memo's lines to the printer (the current one unless a test set
    // one with setPrinter).
    bool btnPrintClick() override;
    void setPrinter(QPrinter *printer) { m_printer = printer; }
    QPrinter *printer() const { return m_printer; }

    QStringList memoLines() const;

    void ApplyLanguage() override;

protected:
    // The base captions and the register label.
    void setTxtCaptions(bool fromLanguage, QString *used);
    // The drop-down's text after the ticks changed.
    void updateEcrText();
    // Shows a Windows-1250 text of CR LF lines in the memo.
    void setMemoFromFileText(const QByteArray &bytes);

private:
    QPrinter *m_printer = nullptr;
};

// `text` with a mnemonic on its first letter not yet in `used` (taken
// letters are added); on its first letter when all of them are taken.
QString ReportCaptionMnemonic(const QString &text, QString *used);

// Writes lines to `fileName`, Windows-1250, each ended by CR LF, replacing
// the file as a whole.
bool WriteReportTextFile(const QString &fileName, const QStringList &lines, QString *error = nullptr);
