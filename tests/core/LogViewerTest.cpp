/*
 * Tests how a log file is opened: the desktop gets it first, and a TfrmTextView appears when the
 * desktop calls its failure callback. The fixture swaps the real desktop for a lambda that records
 * the file and may refuse it, at once or later. The tests then look for viewers among the
 * application's top-level windows, since OpenLogFile hands none back to them, and read reported
 * errors from dialogs.shown.
 */
#include "core/ui/LogViewer.h"

#include "core/table/Cp1250.h"
#include "tests/support/TestDialogs.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

QList<TfrmTextView *> viewers()
{
    QList<TfrmTextView *> out;
    // A viewer has a parent yet is still found here, because it is a window of its own. Hidden
    // ones are left out, so a closed viewer does not count.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<TfrmTextView *>(w); v && v->isVisible())
            out << v;
    return out;
}

class LogViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = dir.filePath(QStringLiteral("task.log"));
        writeAll(log, toCp1250(QStringLiteral("(Nr PLU:10)Nr działu jest pusty\r\nlinia 2\r\n")));
        owner = std::make_unique<QWidget>();
        owner->show();
    }
    void TearDown() override
    {
        // The opener installed by desktop() captures this fixture, so it must be gone before the
        // fixture is. Viewers are deleted here while their owner still lives; the owner would
        // otherwise delete them itself.
        SetDesktopFileOpener(nullptr);
        qDeleteAll(viewers());
    }
    // A desktop that took the file, or that found no program for it.
    void desktop(bool opens)
    {
        SetDesktopFileOpener([this, opens](const QString &file, std::function<void()> failed) {
            handed << file;
            if (!opens)
                failed();
        });
    }

    QTemporaryDir dir;
    QString log;
    TestDialogs dialogs;
    std::unique_ptr<QWidget> owner;
    QStringList handed;
};

// The desktop's program comes first; without one the program shows the
// text itself, as the report viewers show a file.
TEST_F(LogViewer, TheProgramShowsTheLogWhenTheDesktopCannot)
{
    desktop(true);
    OpenLogFile(owner.get(), log);
    EXPECT_EQ(handed, QStringList{log});
    EXPECT_TRUE(viewers().isEmpty());

    desktop(false);
    OpenLogFile(owner.get(), log);
    ASSERT_EQ(viewers().size(), 1);
    TfrmTextView *v = viewers().first();
    EXPECT_EQ(v->parentWidget(), owner.get());
    EXPECT_EQ(v->windowTitle(), QDir::toNativeSeparators(log));
    // The text was written as Cp1250 with CRLF. It comes back with its Polish letters, plain line
    // feeds and no empty line at the end.
    EXPECT_EQ(str(v->Memo1->toPlainText()), "(Nr PLU:10)Nr działu jest pusty\nlinia 2");
    EXPECT_TRUE(v->Memo1->isReadOnly());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Close takes it away.
    QPointer<TfrmTextView> gone = v;
    v->btnClose->click();
    // No event loop runs in the test, so a deferred delete has to be delivered by hand before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// The desktop may say later that it found no program; by then the window
// that asked may have gone.
TEST_F(LogViewer, ALateRefusalStillShowsTheLogUnlessItsWindowWent)
{
    std::function<void()> refuse;
    SetDesktopFileOpener([&](const QString &, std::function<void()> failed) { refuse = failed; });
    OpenLogFile(owner.get(), log);
    EXPECT_TRUE(viewers().isEmpty());
    ASSERT_TRUE(refuse);
    refuse();
    EXPECT_EQ(viewers().size(), 1);
    qDeleteAll(viewers());

    // The second call overwrites refuse, so the callback run below belongs to the request whose
    // window is destroyed in between.
    OpenLogFile(owner.get(), log);
    owner.reset();
    refuse();
    EXPECT_TRUE(viewers().isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LogViewer, ALogThatCannotBeReadIsReported)
{
    desktop(false);
    const QString missing = dir.filePath(QStringLiteral("none.log"));
    OpenLogFile(owner.get(), missing);
    EXPECT_TRUE(viewers().isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QDir::toNativeSeparators(missing))) << str(dialogs.shown[0].text);
}

} // namespace
