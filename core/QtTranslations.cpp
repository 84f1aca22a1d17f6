#include "core/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

bool InstallQtTranslations(bool english, QString *error)
{
    // Kept to the end of the program: they are only replaced.
    static std::vector<QTranslator *> installed;
    for (QTranslator *t : installed) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    installed.clear();
    if (english || !QCoreApplication::instance())
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const auto install = [&](const QString &name) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(name, folder))
            return false;
        QCoreApplication::installTranslator(translator.get());
        installed.push_back(translator.release());
        return true;
    };
    // "qt_pl" gathers the catalogues of most Qt modules, but not the serial
    // port's, whose texts (a port that cannot be locked, a write error) reach
    // the operator as a task's reason; that one is welcome where installed.
    if (!install(QStringLiteral("qt_pl"))) {
        if (error)
            *error = QStringLiteral("Qt's Polish texts were not found in %1").arg(folder);
        return false;
    }
    install(QStringLiteral("qtserialport_pl"));
    return true;
}
