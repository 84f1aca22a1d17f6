/*
 * Opens a log file with the desktop's program and falls back to a read-only text window when that
 * fails. OpenLogFile hands the fallback along as a callback, which may run at once or much later,
 * when the started program ends with an error. The window reads a limited part of the file and
 * decodes it as Windows-1250.
 */
#include "core/ui/LogViewer.h"

#include "core/Language.h"
#include "core/table/Cp1250.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FormTexts.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

void desktopOpen(const QString &fileName, std::function<void()> failed)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
            failed();
        return;
    }
    // QDesktopServices reports only that xdg-open started; xdg-open itself
    // ends with a non-zero code when no program takes the file. A viewer it
    // waits for keeps it running, which counts as opened.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError e) {
        // A process that fails to start never emits finished, so it is handled here. Other errors,
        // such as a crash, do reach finished, and failed would otherwise run twice.
        if (e != QProcess::FailedToStart)
            return;
        failed();
        process->deleteLater();
    });
    process->start(xdgOpen, {fileName});
}

// Empty until SetDesktopFileOpener sets it; while it is empty OpenLogFile uses desktopOpen.
DesktopFileOpener &opener()
{
    static DesktopFileOpener o;
    return o;
}

} // namespace

void ShowFileText(QPlainTextEdit *memo, const QByteArray &bytes)
{
    QString text = fromCp1250(bytes);
    // Drops one final line end, which would show as an empty last line.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memo->setPlainText(text);
}

TfrmTextView::TfrmTextView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTextView"));
    resize(720, 480);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QString used;
    btnClose = new QPushButton(AccountFormMnemonic(LangText(10114, "Close"), &used), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
}

bool TfrmTextView::loadFile(const QString &fileName, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // The size is compared with the bytes read further down, to tell whether the text was cut.
    const qint64 size = f.size();
    const QByteArray bytes = f.read(MaxShownBytes);
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // File name, title and text change only after a successful read, so a failure leaves the
    // window as it was.
    m_file = fileName;
    setWindowTitle(QDir::toNativeSeparators(fileName));
    ShowFileText(Memo1, bytes);
    if (size > bytes.size())
        Memo1->appendPlainText(FormatText(LangText(90041, "... only the first %s bytes of %s are shown."),
                                          {QString::number(bytes.size()), QString::number(size)}));
    return true;
}

void OpenLogFile(QWidget *parent, const QString &fileName)
{
    QPointer<QWidget> owner = parent ? parent->window() : nullptr;
    // Remembers whether there was a window at all: a null QPointer alone cannot tell "none given"
    // from "destroyed since".
    const bool hadOwner = owner;
    const auto showOwn = [owner, hadOwner, fileName] {
        if (hadOwner && !owner)
            return; // the window went away meanwhile
        auto *view = new TfrmTextView(owner);
        // Nothing keeps a pointer to the view, so it has to delete itself on closing.
        view->setAttribute(Qt::WA_DeleteOnClose);
        QString why;
        if (!view->loadFile(fileName, &why)) {
            // Not shown yet, so closing will not delete it; it goes before the error box blocks.
            delete view;
            ShowError(owner, FormatText(LangText(90040, "The log %s cannot be shown: %s"),
                                        {QDir::toNativeSeparators(fileName), why}));
            return;
        }
        view->show();
        view->raise();
        view->activateWindow();
    };
    // A replacement opener gets the same callback and has to call it for the text window to
    // appear.
    if (opener())
        opener()(fileName, showOwn);
    else
        desktopOpen(fileName, showOwn);
}

void SetDesktopFileOpener(DesktopFileOpener o)
{
    opener() = std::move(o);
}
