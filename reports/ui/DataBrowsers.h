#pragma once
#include "core/table/TdxMemData.h"
#include "reports/ui/ReceiveUpload.h"
#include "reports/ui/ReportBaseForms.h"

class QTableView;
class TdxMemTableModel;

// A data browser: asks the ticked registers for one of their tables, lists
// the received files (written as "<Kind>.txt" in the data folder, opened by
// kind without regard to letter case) and shows a file in a read-only grid
// over its own show table.
class TDataBrowser : public TRpt_Base_Txt_Frm {
    Q_OBJECT
public:
    ~TDataBrowser() override; // FormDestroy: the list to its file

    QTableView *wwDBGrid1 = nullptr;
    TdxMemData *showTable() { return &m_show; }

    void btnUploadClick() override { upload(); }
    QList<int> upload();
    QString btnShowClick() override;
    bool btnDeleteClick() override;
    // The show table to the chosen file in the table text format.
    bool btnsaveasClick() override;
    void ApplyLanguage() override;

    // "DepData.txt", "GroupData.txt" or "PLUDataRpt.txt" in the data folder.
    QString listFileName() const;

    struct Traits {
        const char *objectName;
        const char *caption;
        int captionText;
        const char *listKind;
        const char *listFile;
    };

protected:
    TDataBrowser(const Traits &traits, QWidget *parent);
    // After the fields of the show table are defined.
    void finishSetup();
    virtual QList<ReceiveRequest> requests() const = 0;
    // Fills the show table from the current row's file(s).
    virtual void fillShowTable(const QString &path) = 0;
    virtual void setFieldLabels(bool fromLanguage) = 0;
    void fileListChanged() override;

    TdxMemData m_show;
    TdxMemTableModel *m_model = nullptr;

private:
    const Traits &m_t;
};

class TfrmDepData : public TDataBrowser {
    Q_OBJECT
public:
    explicit TfrmDepData(QWidget *parent = nullptr);

protected:
    QList<ReceiveRequest> requests() const override;
    void fillShowTable(const QString &path) override;
    void setFieldLabels(bool fromLanguage) override;
};

class TfrmGroupData : public TDataBrowser {
    Q_OBJECT
public:
    explicit TfrmGroupData(QWidget *parent = nullptr);

protected:
    QList<ReceiveRequest> requests() const override;
    void fillShowTable(const QString &path) override;
    void setFieldLabels(bool fromLanguage) override;
};

class TfrmPLUDataRpt : public TDataBrowser {
    Q_OBJECT
public:
    explicit TfrmPLUDataRpt(QWidget *parent = nullptr);

    void FormShow() override;

protected:
    QList<ReceiveRequest> requests() const override;
    void fillShowTable(const QString &path) override;
    void setFieldLabels(bool fromLanguage) override;
};
