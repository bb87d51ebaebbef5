/*
 * Builds the list of libraries with version and licence afresh on each call. Qt, SQLite and
 * OpenSSL are asked for the version loaded at run time, which can differ from the one compiled
 * against; the other entries carry an empty version.
 */
#include "app/bibliotheken.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <QtGlobal>

namespace velmora {

QList<Bibliothek> bibliotheken() {
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), QStringLiteral("GNU LGPL 3.0")},
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion()), QStringLiteral("gemeinfrei (Public Domain)")},
        {QStringLiteral("SQLiteCpp"), QString(), QStringLiteral("MIT-Lizenz")},
        {QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
         QStringLiteral("Apache-Lizenz 2.0")},
        {QStringLiteral("libxcrypt"), QString(), QStringLiteral("GNU LGPL 2.1 oder neuer")},
        {QStringLiteral("libqrencode"), QString(), QStringLiteral("GNU LGPL 2.1 oder neuer")},
        {QStringLiteral("QtKeychain"), QString(), QStringLiteral("BSD-Lizenz (3 Klauseln)")},
    };
}

} // namespace velmora
