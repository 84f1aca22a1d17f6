#pragma once
// The real main window over an English program folder, for the end-to-end
// tests that drive forms: a fixture calls startProgram(), installs its
// workers, openWindow(), then starts its registers; TearDown undoes it in
// the order the program does.
#include "app/FormMenu.h"
#include "app/MainWindow.h"
#include "comm/CommSetup.h"
#include "core/ui/McTypeSetForm.h"
#include "reports/ui/OlderForms.h"
#include "tests/e2e/TaskE2ESupport.h"

#include <QAction>

#include <memory>
#include <optional>

class MainWindowE2E : public ::testing::Test {
protected:
    // Activates the folder and creates the data module. With a machine type,
    // its limits hold until the test ends; the type before comes back then.
    void startProgram(std::optional<int> machineType)
    {
        folder.writeConfig("[LANGUAGE]\r\ndefault=1\r\n");
        folder.activate();
        AppRunning = true;
        m_machineType = MachineType;
        if (machineType) {
            MachineType = *machineType;
            ApplyAllLimits();
            m_limits = true;
        }
        ASSERT_TRUE(CreateDataModule());
    }

    // The main window, shown, with the test's time-outs (after the window
    // read config.ini) and its scheduler run by the test, not its timer. The
    // window's own start-up notes are dropped.
    void openWindow()
    {
        window = std::make_unique<TfrmMain>();
        ShortenCommTimeouts();
        window->scheduler()->TaskTimer.stop();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dialogs.shown.clear();
        ConnectForms(*window);
    }

    // `sim` on UDP, listed as the only register, "Sim", and shown to the window.
    void startSim(const regsim::Options &o)
    {
        ASSERT_NO_FATAL_FAILURE(StartSimRegister(sim, o, QStringLiteral("UDP"), QStringLiteral("Sim"), 1));
        OpenRegisterPorts();
        window->RegisterListChanged();
    }

    // Workers joined, then the window closed.
    void closeWindow()
    {
        EndNetworkRun();
        window.reset();
    }

    // What the program and its forms left behind, after the registers stopped.
    void freeProgram()
    {
        McTypeHooks().closeParameterDialog = nullptr;
        McTypeHooks().updatePluEditor = nullptr;
        FreeNetworkRun();
        MachineType = m_machineType;
        if (m_limits)
            ResetLimits();
    }

    void TearDown() override
    {
        closeWindow();
        sim.stop();
        freeProgram();
    }

    // The number of the task queued last; -1 when none is.
    static int lastQueuedTask()
    {
        const QList<int> ids = QueuedTaskIds();
        return ids.isEmpty() ? -1 : ids.last();
    }

    QString statusOf(int id) const { return HistoryItem(window->scheduler(), id, TaskHistoryModel::ColStatus); }
    QString reasonOf(int id) const { return HistoryItem(window->scheduler(), id, TaskHistoryModel::ColProgress); }

    // Runs the scheduler until the task has ended and no worker is left;
    // "done", or its status and progress.
    QString runTask(int id)
    {
        RunUntilTaskEnded(window->scheduler(), id, 15000);
        return statusOf(id) == TaskStatusText(TaskDone) ? QStringLiteral("done")
                                                        : statusOf(id) + QStringLiteral(": ") + reasonOf(id);
    }

    bool runUntilEnded(const QList<int> &ids, int ms) { return RunUntilTasksEnded(window->scheduler(), ids, ms); }

    // One of the older forms through its menu item, hidden by the design.
    TRpt_Base_Txt_Frm *openOlderForm(OlderFormKind kind)
    {
        QAction *action = window->menuItem(QLatin1String(OlderFormMenuItem(kind)));
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        EXPECT_FALSE(action->isVisible());
        action->trigger();
        return OlderFormInstance(kind);
    }

    QString lastMessage() const { return dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text; }

    ProgramFolder folder;
    TestDialogs dialogs;
    AlivePinger pinger;
    std::unique_ptr<TfrmMain> window;
    QTemporaryDir simDir;
    regsim::RegSim sim;

private:
    int m_machineType = 0;
    bool m_limits = false;
};
