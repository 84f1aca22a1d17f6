#pragma once
// A start of the program in a new process (tests/support/child): what must
// last past a restart is checked against what a real next start finds.
#include <QCoreApplication>
#include <QProcess>
#include <QString>

struct ChildStart {
    bool finished = false; // it ended by itself (not killed, not timed out)
    int exitCode = -1;
    QString output; // the messages it showed
};

// Runs PrepareProgram on the program folder in a child process; with
// `killAfterStep` (a CutFileStep) the child is killed right after that step.
inline ChildStart StartProgramInChild(const QString &folder, int killAfterStep = -1)
{
    QProcess child;
    QStringList args{folder};
    if (killAfterStep >= 0)
        args << QString::number(killAfterStep);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/program_start"), args);
    ChildStart out;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return out;
    }
    out.finished = child.exitStatus() == QProcess::NormalExit;
    out.exitCode = child.exitCode();
    out.output = QString::fromUtf8(child.readAllStandardOutput());
    return out;
}
