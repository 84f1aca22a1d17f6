#pragma once
#include "editors/DescriptionFile.h"
#include "editors/ui/TableEditorPage.h"

class QLabel;
class QSpinBox;

// The PLU and the general description editors: one page, told apart by
// their traits. The PLU editor sends and reads back a range of PLU numbers
// and has demonstration data; the general one keeps five descriptions.
class TfrmDescription : public TableEditorPage {
    Q_OBJECT
public:
    explicit TfrmDescription(const DescriptionTraits &traits, QWidget *parent = nullptr);
    ~TfrmDescription() override;

    const DescriptionTraits &traits() const { return m_traits; }

    // PLU range of Download and of the read-back (PLU descriptions only).
    QLabel *lblFrom = nullptr;
    QSpinBox *seFrom = nullptr;
    QLabel *lblTo = nullptr;
    QSpinBox *seTo = nullptr;

protected:
    void applyTexts() override;
    bool fill(bool demo, QString *error) override;
    bool importBytes(const QByteArray &bytes, QString *error) override;
    bool buildDownload(QByteArray *bytes, QString *error) override;
    bool sendDownload(const QString &fileName) override;
    QString downloadPrefix() const override { return QLatin1String(m_traits.downloadPrefix); }
    QString downloadKind() const override { return {}; }
    TCmdType uploadCommand() const override { return m_traits.uploadCmd; }
    QString uploadPrefix() const override { return QLatin1String(m_traits.uploadPrefix); }
    bool openSpreadsheet(const QString &fileName) override;
    bool saveSpreadsheet(const QString &fileName, QString *error) override;

private:
    bool loadRows(const QList<DescriptionRow> &rows, QString *error);
    int rangeFrom() const;
    int rangeTo() const;

    const DescriptionTraits &m_traits;
};

using TfrmPluDescription = TfrmDescription;
using TfrmGerNaralDescription = TfrmDescription;

// The instances, null until their menu item first runs.
extern TfrmPluDescription *frmPluDescription;
extern TfrmGerNaralDescription *frmGerNaralDescription;

// The main window's "PLU Description" and "GERNARAL DESCRIPTION" items
// (machine type 2): create the editor once, fill its register combo and
// dock it.
void ShowPluDescriptionEditor();
void ShowGeneralDescriptionEditor();
