/*
 * Builds a small dialog with the program's name, version, build date and year, plus an OK button
 * that accepts it. The version is a constant, while the date and year are worked out from the
 * running program file whenever the box is built.
 */
#include "app/AboutBox.h"

#include "core/Language.h"
#include "core/ModelLimits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const char *const ProgramVersion = "V1.171";

namespace {

QString text(int id, const char *english)
{
    return LangText(id, english);
}

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    // With a model named X the English title reads "About X PLU Manager".
    setWindowTitle(text(11192, "About") + QLatin1Char(' ') +
                   FormatText(text(10100, "%s PLU Manager"), {CurrentModelName}));

    // The date is the file's last change on disk, not one set at compile time: a file last changed
    // on 5 March 2024 gives "Build:20240305" and the year "2024".
    const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    lblName = new QLabel(QStringLiteral(" PLU manager"), this);
    lblName->setObjectName(QStringLiteral("lblName"));
    lblVersion = new QLabel(QString::fromLatin1(ProgramVersion), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblBuild = new QLabel(QStringLiteral("Build:") + built.toString(QStringLiteral("yyyyMMdd")), this);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    lblYear = new QLabel(built.toString(QStringLiteral("yyyy")), this);
    lblYear->setObjectName(QStringLiteral("lblYear"));
    OKButton = new QPushButton(text(10103, "OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblName);
    layout->addWidget(lblVersion);
    layout->addWidget(lblBuild);
    layout->addWidget(lblYear);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    layout->addLayout(buttons);
}
