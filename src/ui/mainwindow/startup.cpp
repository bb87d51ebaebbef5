#include "mainwindow/startup.h"

#include "config/logging.h"
#include "pdf_available.h"
#include "security/passwords.h"

namespace velmora {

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

QString data_dir_option(const QStringList &args) {
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--data-dir") && i + 1 < args.size()) return args[i + 1];
        if (args[i].startsWith(QStringLiteral("--data-dir="))) return args[i].mid(11);
    }
    return {};
}

} // namespace velmora
