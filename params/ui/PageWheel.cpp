/*
 * Makes the mouse wheel move a scroll area's vertical bar. InstallPageWheel hangs one filter on
 * the viewport and on the spin boxes and combos it finds inside the area's widget, so the page
 * must be built before the call. The filter consumes the event and lets PageWheelPosition work out
 * the new bar value.
 */
#include "params/ui/PageWheel.h"

#include "params/TicketRules.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

class PageWheel : public QObject {
public:
    PageWheel(QScrollArea *area, QObject *parent) : QObject(parent), m_area(area) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget != m_area->viewport() && widget->hasFocus())
            return false;
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        // A turn without vertical movement is still consumed, so it does not reach an unfocused
        // spin box or combo either.
        if (dy == 0)
            return true;
        QScrollBar *bar = m_area->verticalScrollBar();
        bar->setValue(PageWheelPosition(bar->value(), bar->maximum(), dy < 0));
        return true;
    }

private:
    QScrollArea *m_area;
};

} // namespace

void InstallPageWheel(QScrollArea *area, QObject *owner)
{
    auto *wheel = new PageWheel(area, owner);
    area->viewport()->installEventFilter(wheel);
    if (QWidget *content = area->widget())
        for (QWidget *w : content->findChildren<QWidget *>())
            if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w))
                w->installEventFilter(wheel);
}
