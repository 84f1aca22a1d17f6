#pragma once
#include <QLineEdit>

// Limits typing in a header-like line to `width` characters without cutting
// a longer text that was loaded (from another model's settings, say): the
// operator is told on leaving the edit and shortens it, nothing is lost
// behind his back.
inline void SetLineWidthKeepingText(QLineEdit *edit, int width)
{
    edit->setMaxLength(qMax(width, int(edit->text().size())));
}

// Sets a loaded text whole, whatever the edit's current limit.
inline void SetLoadedLine(QLineEdit *edit, const QString &text, int width)
{
    edit->setMaxLength(32767);
    edit->setText(text);
    SetLineWidthKeepingText(edit, width);
}
