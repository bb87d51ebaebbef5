#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

/// What opening the books had to report without stopping.
struct BooksOpened {
    /// German messages of steps that failed but let the program run (the
    /// PRAE tables); each is in the log as an error as well.
    QStringList warnings;
    /// Of them, what the schema check removed or found changed: the
    /// program shows these when it starts.
    QStringList schemaHinweise;
    bool praeReady = true;
};

/// The one way to open the books, for the program, the command line, the
/// screenshot tool and the benchmarks: loads the configuration (data
/// directory, logging, decryption of the stored database), then
/// prepare_books(). Every failure that stops the opening is thrown with its
/// German message (KeyUnlockError, VereinError, std::runtime_error).
BooksOpened open_books(const QString &dataDir = {});

/// The steps after loading, on the working database: init_db, the
/// migrations (as "System") and the PRAE tables. The program runs them from
/// its event loop, after load_config. A failing init_db or migration is
/// thrown; a failure of the PRAE tables is logged and returned.
BooksOpened prepare_books();

} // namespace velmora
