#pragma once
#include <QList>
#include <QString>
#include <QWidget>

#include <span>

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

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QList<QLabel *> m_labels;
    bool m_formHidden = true;
};
