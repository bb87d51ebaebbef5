/*
 * Checks run around program start: one function reports which optional facilities are missing, the
 * other reads the data folder from the command line.
 */
#include "mainwindow/startup.h"

#include "config/logging.h"
#include "pdf_available.h"
#include "security/passwords.h"
#include "util/errors.h"

namespace velmora {

// A missing facility never stops the program here; the names are joined into one log line and
// handed back, and an empty list means nothing was logged.
QStringList check_dependencies() {
    QStringList missing;
    if (!bcrypt_available()) missing << QStringLiteral("bcrypt");
    if (!_pdf_available()) missing << QStringLiteral("PDF-Ausgabe");
    if (!missing.isEmpty()) {
        log_warning(QStringLiteral("Fehlende optionale Pakete: %1").arg(missing.join(QStringLiteral(", "))));
        log_warning(
            QStringLiteral("Hinweis: Installieren Sie die fehlenden Pakete mit scripts/install-deps.sh "
                           "(Debian) und starten Sie das Programm neu."));
    }
    return missing;
}

// Scanning starts at 1 because the first argument is conventionally the program name. The first
// match decides, so later ones are ignored. "--data-dir=/srv/a" yields "/srv/a", since the prefix
// has 11 characters.
QString data_dir_option(const QStringList &args) {
    for (int i = 1; i < args.size(); ++i) {
        QString value;
        if (args[i] == QStringLiteral("--data-dir"))
            value = i + 1 < args.size() ? args[i + 1] : QString();
        else if (args[i].startsWith(QStringLiteral("--data-dir=")))
            value = args[i].mid(11);
        else
            continue;
        // an empty folder (an unset variable in a starter) must not open the
        // association's own books in its place
        if (value.trimmed().isEmpty())
            throw VereinError(QStringLiteral("Option --data-dir braucht ein Verzeichnis."));
        return value;
    }
    return {};
}

} // namespace velmora
