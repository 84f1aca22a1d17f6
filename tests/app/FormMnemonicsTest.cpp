/*
 * Builds the program's forms one by one in a temporary program set-up and checks the texts they
 * show, once for clashing Alt letters and once for English words left in the Polish program. Both
 * tests take the forms from everyForm and keep the same order: write the configuration, prepare
 * the program, create the data module, build and destroy each form, free the data module, end the
 * program. A form has to be gone before the data module is freed.
 */
#include "app/AboutBox.h"
#include "app/ChgPswdForm.h"
#include "app/FirstPasswordsForm.h"
#include "app/LoginForm.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/UserForm.h"
#include "comm/ui/DownloadForm.h"
#include "comm/ui/ProgramSelectForm.h"
#include "comm/ui/ProgressForm.h"
#include "comm/ui/IpSetForm.h"
#include "core/DataModule.h"
#include "core/ui/McTypeSetForm.h"
#include "core/ui/Mnemonics.h"
#include "editors/ui/CurrencyForm.h"
#include "editors/ui/DepForm.h"
#include "editors/ui/EftParaForm.h"
#include "editors/ui/FiscalParaForm.h"
#include "editors/ui/GroupForm.h"
#include "editors/ui/HotkeyForm.h"
#include "editors/ui/PluForm.h"
#include "params/ui/ParaDlg.h"
#include "reports/ui/FiscalRptForm.h"
#include "reports/ui/ReportForms.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TestDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTabWidget>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Factory = std::function<QWidget *()>;

// Returns functions that build the forms, not the forms themselves. The list can therefore be made
// before the program is prepared, and the same list gives new forms for each language.
std::vector<std::pair<const char *, Factory>> everyForm()
{
    std::vector<std::pair<const char *, Factory>> forms = {
        {"main window", [] { return new TfrmMain; }},
        {"login", [] { return new TfrmLogin; }},
        {"first passwords", [] { return new TfrmFirstPasswords; }},
        {"change password", [] { return new TfrmChgPswd; }},
        {"users", [] { return new TfrmUser; }},
        {"machine type", [] { return new TfrmMcTypeSet; }},
        {"about", [] { return new TAboutBox; }},
        {"register list", [] { return new TfrmIpSet; }},
        {"download", [] { return new TfrmDownload; }},
        {"select program", [] { return new Tfrmselect; }},
        {"program progress", [] { return new TProgressForm; }},
        {"PLU", [] { return new TfrmPLU; }},
        {"departments", [] { return new TfrmDEP; }},
        {"groups", [] { return new TfrmGroup; }},
        {"hot keys", [] { return new TFrmHotkey; }},
        {"currency", [] { return new Tfrm_Currency; }},
        {"EFT", [] { return new TFrm_EFTPara; }},
        {"fiscal parameters", [] { return new TFrm_FiscalPara; }},
        {"parameters", [] { return new TParaDlg; }},
        {"fiscal report", [] { return new TfrmFiscalRpt; }},
    };
    // Adds one entry per descriptor, 23 after the 20 above. Each lambda keeps a reference to its
    // descriptor, which works because ReportFormDescriptors() returns a reference to the array
    // instead of a copy; the array has to outlive the factories.
    for (const auto &d : ReportFormDescriptors())
        forms.push_back({"report", [&d] { return d.create(nullptr); }});

    return forms;
}

// Texts the catalogues give in Polish that once showed in English.
const char *const EnglishWords[] = {"Edit", "Post", "Locate", "View", "Filter", "Parameter", "ECR", "&ECR",
                                    "First", "Prior", "Next", "Last", "Insert", "Delete", "Refresh"};

// Collects the window title, the tool tips and the texts of buttons, labels and tabs. Texts held
// by other kinds of widget, such as group box titles or table headers, are not looked at.
QStringList shownTexts(QWidget *window)
{
    QStringList out{window->windowTitle()};
    // findChildren returns only descendants, so the window is added by hand to have its own tool
    // tip read too.
    QList<QWidget *> widgets{window};
    widgets += window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        out << w->toolTip();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
        else if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                out << t->tabText(i);
    }
    return out;
}

// Every form of the program, in both languages: Alt+letter reaches one
// control of a window, whatever the texts' letters.
TEST(FormMnemonics, EveryFormHasUniqueMnemonicsInBothLanguages)
{
    const auto forms = everyForm();
    // The whole program is started and ended once per language, so no form built under the first
    // setting is used under the second.
    for (const char *config : {"[LANGUAGE]\r\ndefault=0\r\n", "[LANGUAGE]\r\ndefault=1\r\n"}) {
        SCOPED_TRACE(config);
        ProgramFolder folder;
        folder.writeConfig(config);
        TestDialogs dialogs;
        // The hooks are shared by the whole process, so those set by another test are cleared
        // first.
        StartUpHooks() = {};
        QString error;
        ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << error.toStdString();
        ASSERT_TRUE(CreateDataModule());
        for (const auto &[name, create] : forms) {
            SCOPED_TRACE(name);
            // A QPointer turns null when its widget is destroyed elsewhere, so the delete at the
            // end of the round cannot hit a form that is already gone.
            QPointer<QWidget> form = create();
            ASSERT_TRUE(form);
            form->show();
            QWidget *window = form->window();
            // Lets the event loop run in steps of 5 ms, for up to 5 seconds, until no clash is
            // left, so letters that change only after show() are accepted. What still clashes
            // after that is reported pair by pair.
            QDeadlineTimer deadline(5000);
            while (!MnemonicClashes(window).isEmpty() && !deadline.hasExpired())
                QTest::qWait(5);
            for (const MnemonicClash &c : MnemonicClashes(window))
                ADD_FAILURE() << QString(c.letter).toStdString() << ": " << c.first.toStdString() << " / "
                              << c.second.toStdString();
            delete form;
        }
        FreeDataModule();
        EndProgram();
    }
}

// The Polish program shows no English caption where the language files
// hold one: the navigators' words, the parameter dialog's caption and
// register label among them.
TEST(FormMnemonics, PolishFormsShowNoEnglishCaptions)
{
    const auto forms = everyForm();
    ProgramFolder folder;
    folder.writeConfig("[LANGUAGE]\r\ndefault=0\r\n");
    TestDialogs dialogs;
    StartUpHooks() = {};
    QString error;
    ASSERT_TRUE(PrepareProgram(folder.path(), &error)) << error.toStdString();
    ASSERT_TRUE(CreateDataModule());
    for (const auto &[name, create] : forms) {
        SCOPED_TRACE(name);
        // Owned by the loop body, so each form is destroyed before the next one is built and
        // before FreeDataModule runs.
        std::unique_ptr<QWidget> form(create());
        form->show();
        QApplication::processEvents();
        const QStringList texts = shownTexts(form->window());
        // contains() compares whole texts with regard to letter case: a button "Edit" fails, while
        // a longer caption with that word in it passes. The mnemonic sign is part of the text,
        // which is why "ECR" and "&ECR" are both listed.
        for (const char *word : EnglishWords)
            EXPECT_FALSE(texts.contains(QString::fromLatin1(word))) << word;
    }
    FreeDataModule();
    EndProgram();
}

} // namespace
