#pragma once

#include "config/paths.h"
#include "security/login.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::test {

/// An active user of the given role with the administrator's id (the only
/// row of a fresh data directory).
inline UserRecord user_of(const QString &rolle, const QString &name = QStringLiteral("kassier")) {
    UserRecord u;
    u.id = 1;
    u.benutzername = name;
    u.rolle = rolle;
    u.aktiv = 1;
    return u;
}

/// A fresh data directory with the program's folders; paths() point into it
/// and the log goes to its logs/ folder.
class TempDataDir {
public:
    TempDataDir();
    ~TempDataDir();
    const QString &path() const { return m_path; }
    QString file(const QString &name) const;
    /// The text written to the log file so far.
    QString logText() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

/// A data directory with a database made by init_db and the migrations.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override;
    TempDataDir dir;
};

/// A cheap password hash for fixtures (bcrypt cost 12 takes 0.2 s): the
/// legacy salted form, which a successful login migrates to bcrypt.
QString quick_hash(const QString &password);

/// The number of the migration with this description (0 when there is
/// none), so that a test of one migration holds when later ones follow.
int migration_nummer(const QString &beschreibung);

/// Inserts a booking directly (fixtures only) and returns its id.
qint64 insert_booking(const QString &belegnr, const QString &datum = QStringLiteral("2026-03-01"),
                      double betrag = 10.0, const QString &kontonr = QStringLiteral("4000"),
                      const QString &buchungstyp = QStringLiteral("EA"), int storniert = 0);

} // namespace velmora::test
