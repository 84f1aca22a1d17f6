#pragma once
#include "reports/ui/ReportBaseForms.h"

// The older text report viewers: daily report (command 56, shown through
// the daily block conversion), department report (53, department report
// conversion) and group report (54, group report conversion). Each keeps
// the data module's list of its kind.
class TOlderViewer : public TRpt_Base_Txt_Frm {
    Q_OBJECT
public:
    enum Kind { Daily, Dep, Group };
    TOlderViewer(Kind kind, QWidget *parent = nullptr);

    void btnUploadClick() override { upload(); }
    QList<int> upload();
    QString btnShowClick() override;
    bool btnsaveasClick() override;

private:
    Kind m_kind;
};

class TfrmDailyRpt : public TOlderViewer {
public:
    explicit TfrmDailyRpt(QWidget *parent = nullptr) : TOlderViewer(Daily, parent) {}
};
class TfrmDepRpt : public TOlderViewer {
public:
    explicit TfrmDepRpt(QWidget *parent = nullptr) : TOlderViewer(Dep, parent) {}
};
class TfrmGroupRpt : public TOlderViewer {
public:
    explicit TfrmGroupRpt(QWidget *parent = nullptr) : TOlderViewer(Group, parent) {}
};
