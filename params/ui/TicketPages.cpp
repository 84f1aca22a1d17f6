#include "params/ui/TicketPages.h"

#include <QWidget>

// Placeholder until the pages are built: two empty pages.
struct TTicketPages::Controls {
    bool ticketMode = false;
};

TTicketPages::TTicketPages(QWidget *dialog) : QObject(dialog), c(new Controls)
{
    m_ticketPage = new QWidget(dialog);
    m_priceListPage = new QWidget(dialog);
}

TTicketPages::~TTicketPages()
{
    delete c;
}

void TTicketPages::FormCreate(bool ticketMode)
{
    c->ticketMode = ticketMode;
}

void TTicketPages::FormShow(int) {}

void TTicketPages::setTicketMode(bool on)
{
    c->ticketMode = on;
}

bool TTicketPages::ticketMode() const
{
    return c->ticketMode;
}

void TTicketPages::setHeaderLineWidth(int) {}

void TTicketPages::loadSettings(const SettingsValues &) {}

void TTicketPages::saveSettings(SettingsValues &) const {}
