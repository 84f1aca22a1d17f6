#pragma once
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

// One turn of the mouse wheel over a widget (dy < 0: towards the user).
inline void SendWheel(QWidget *target, int dy)
{
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}
