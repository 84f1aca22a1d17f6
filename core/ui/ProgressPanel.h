#pragma once
#include <QWidget>

class QProgressBar;

// A small progress window for the editors' long loops.
class Tfrm_process : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_process(QWidget *parent = nullptr);

    // Advances the bar by n and lets the window repaint.
    void StepBy(int n);

    QProgressBar *ProgressBar1;
    // The second bar (the step within the first one's); hidden until shown.
    QProgressBar *ProgressBar2;
};
