/*
 * Tries the German qtbase file in two folders, Qt's own first, and keeps the first one that both
 * loads and installs.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

QTranslator *install_qt_translations() {
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_de"), folder) && QCoreApplication::installTranslator(translator))
            return translator;
    }
    // As a child of the application, the unused translator would otherwise stay in memory until
    // the program ends.
    delete translator;
    return nullptr;
}

} // namespace velmora
