#include "db/open_books.h"

#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "db/schema_pruefung.h"
#include "prae/prae_schema.h"

namespace velmora {

BooksOpened open_books(const QString &dataDir) {
    load_config(dataDir);
    return prepare_books();
}

BooksOpened prepare_books() {
    BooksOpened result;
    init_db();
    db_connection([](Connection &c) { run_migrations(c, QStringLiteral("System")); });
    // whatever in the schema the program did not create is removed or recorded
    for (const QString &m : db_connection([](Connection &c) { return schema_bereinigen(c); })) {
        log_error(m);
        result.warnings << m;
        result.schemaHinweise << m;
    }
    try {
        db_connection([](Connection &c) { init_prae_tables(c); });
    } catch (const std::exception &e) {
        // the program runs without them; the PRAE page says so
        result.praeReady = false;
        result.warnings << QStringLiteral("PRAE-Tabellen konnten nicht angelegt werden: %1").arg(error_text(e));
        log_error(result.warnings.last());
    }
    return result;
}

} // namespace velmora
