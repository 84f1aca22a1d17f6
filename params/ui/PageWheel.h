#pragma once

class QObject;
class QScrollArea;

// The wheel on a long settings page: the page moves by fixed steps and
// starts again at the top after the bottom. A spin box or combo that does
// not have the focus passes the wheel to the page, so scrolling never
// changes a value by accident. `owner` keeps the filter.
void InstallPageWheel(QScrollArea *area, QObject *owner);
