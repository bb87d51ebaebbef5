/*
 * Turns a caught exception into the text shown to the user and written to the log. error_text
 * first asks whether it is an SQLite exception and lets sqlite_fehlertext map the result code.
 * Whatever stays unexplained falls through to the exception's own what() text.
 */
#include "util/errors.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace velmora {

QString sqlite_fehlertext(int code) {
    // Extended result codes keep the primary code in their low byte, so the mask folds the
    // variants together: 266 (a read error) & 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("Der Datenträger ist voll – die Änderung wurde nicht gespeichert. Bitte Platz schaffen "
                              "und erneut versuchen.");
    case SQLITE_IOERR:
        return QStringLiteral("Lese- oder Schreibfehler des Datenträgers – die Änderung wurde nicht gespeichert.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Die Datenbank ist beschädigt oder keine Datenbank dieses Programms.");
    case SQLITE_READONLY:
        return QStringLiteral("Die Datenbank ist schreibgeschützt – die Änderung wurde nicht gespeichert.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("Die Datenbank kann nicht geöffnet werden (Ordner oder Berechtigung prüfen).");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Die Datenbank ist gerade von einem anderen Vorgang belegt – bitte erneut versuchen.");
    default:
        return {};
    }
}

QString error_text(const std::exception &e) {
    if (const auto *db = dynamic_cast<const SQLite::Exception *>(&e)) {
        const QString text = sqlite_fehlertext(db->getErrorCode());
        if (!text.isEmpty())
            return text;
        // the working file deleted or replaced while the program runs
        const QString what = QString::fromUtf8(e.what());
        // The prefix is 15 characters long, which is why mid(15) below leaves just the table name.
        if (what.startsWith(QLatin1String("no such table: ")))
            return QStringLiteral("Die Arbeitsdatei der Datenbank fehlt oder ist unvollständig (Tabelle „%1“ nicht "
                                  "gefunden) – wurde sie während der Sitzung gelöscht oder ersetzt?")
                .arg(what.mid(15));
    }
    return QString::fromUtf8(e.what());
}

} // namespace velmora
