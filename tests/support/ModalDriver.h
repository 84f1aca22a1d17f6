#pragma once
#include <QApplication>
#include <QTimer>

#include <functional>

// Runs `open`, which shows a modal dialog and waits in its loop, and hands
// the dialog to `drive` from inside that loop, once: the first time a
// `Dialog` is the active modal widget. Whether one came.
template <typename Dialog>
bool DriveModal(const std::function<void()> &open, const std::function<void(Dialog *)> &drive)
{
    bool driven = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || driven)
            return;
        driven = true;
        poll.stop();
        drive(dialog);
    });
    poll.start();
    open();
    poll.stop();
    return driven;
}
