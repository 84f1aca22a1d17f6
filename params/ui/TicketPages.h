#pragma once
#include "core/ui/RadioGroup.h"
#include "params/SettingsSchema.h"

#include <QObject>
#include <QString>
#include <array>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QWidget;

// The "Ticketing Mode" and "PRICE LIST" pages of the parameter dialog: the
// ticket flags, names and identifiers, the fare ranges and the fares of the
// 16 price lists. The dialog owns the pages (they are parented to it) and
// the mode switch of its "Other" page; these pages own everything else of
// [Ticket mode] except "IsTicketMode".
class TTicketPages : public QObject {
    Q_OBJECT
public:
    explicit TTicketPages(QWidget *dialog);
    ~TTicketPages() override;

    QWidget *ticketPage() const { return m_ticketPage; }       // page 6
    QWidget *priceListPage() const { return m_priceListPage; } // page 7

    // Creation: Flag40 follows `ticketMode`, the ticket-flag and identifier
    // enable rules run once.
    void FormCreate(bool ticketMode);
    // Show: name lists from the language texts (weekdays, months, ticket
    // and identifier names), lines 5..8 of the additional information by
    // machine type, the price-list page's visibility and hints, RangeType1
    // back to 0 while disabled. Runs before loadSettings.
    void FormShow(int machineType);

    // Flag40 without emitting ticketModeToggled (RangeType4Click of the dialog).
    void setTicketMode(bool on);
    bool ticketMode() const;

    // Maximum length of lbledt5..lbledt12.
    void setHeaderLineWidth(int width);

    // Every [Ticket mode] key but "IsTicketMode", from and to the values.
    // Time14..Time17 only while Flag53 is ticked; with Flag53 cleared the
    // fares of price list 1 are saved for all 16. "Flag40" is saved from the
    // mode but not loaded: the mode comes from "IsTicketMode" through
    // setTicketMode. A load leaves the flags, identifiers and price lists
    // obeying the same enable rules as clicks do.
    void loadSettings(const SettingsValues &values);
    void saveSettings(SettingsValues &values) const;

signals:
    // Flag40Click: the dialog sets its RangeType4 and navigation items.
    void ticketModeToggled(bool on);

private:
    QWidget *m_ticketPage = nullptr;
    QWidget *m_priceListPage = nullptr;
    struct Controls;
    Controls *c = nullptr;
};
