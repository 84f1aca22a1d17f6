#include "core/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslations(bool english, QString *error)
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (english || !QCoreApplication::instance())
        return true;
    auto *translator = new QTranslator;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt_pl" gathers the catalogues of every Qt module.
    if (!translator->load(QStringLiteral("qt_pl"), folder)) {
        delete translator;
        if (error)
            *error = QStringLiteral("Qt's Polish texts were not found in %1").arg(folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}
