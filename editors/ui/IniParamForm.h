#pragma once
#include "core/Commands.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <span>

class QByteArray;
class QComboBox;
class QLabel;

// A parameter form kept in config.ini: its values are loaded each time the
// form is shown again, and its labels are captioned from the language files.
class IniParamForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void FormShow() = 0;

protected:
    struct LabelText {
        const char *label, *key, *def;
    };

    // A label for buddy, captioned later by captionLabels.
    QLabel *label(const QString &name, QWidget *buddy);
    // "lbl1" is the register picker's label; the others take their keyed text.
    void captionLabels(std::span<const LabelText> texts, QString *used);

    // Download: the controls are saved to config.ini (`save`), the block is
    // built from it (`build`), written to a new work file and sent, with
    // its print-out, to the register of `combo`. False when nothing was
    // queued (the reason shown where there is one).
    bool downloadConfigBlock(const QComboBox *combo, const std::function<bool()> &save,
                             const std::function<bool(QByteArray *block, QString *error)> &build, const QString &prefix,
                             TCmdType cmd);
    // Upload: the read of the combo's register into a new receive file;
    // `import` gets the file once the task ended done.
    bool uploadConfigBlock(const QComboBox *combo, const QString &prefix, TCmdType cmd,
                           const std::function<void(const QString &fileName)> &import);

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QList<QLabel *> m_labels;
    bool m_formHidden = true;
};
