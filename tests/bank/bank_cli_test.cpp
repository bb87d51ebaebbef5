// The bank commands of the real command-line program, with their exit codes.

#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;

namespace {

using test::CliResult;

QString fixture(const char *name) { return QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/") + QString::fromLatin1(name); }

class BankCli : public ::testing::Test {
protected:
    static QTemporaryDir *tmp;
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        run({"init"});
        run({"passwd"}, "Start#Pass1", {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        sql({"INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT483200000012345678')",
             "INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('otto', '" +
                 test::quick_hash("Obmann#1") + "', 'Otto', 'Obmann')"});
    }
    static void TearDownTestSuite() { delete tmp; }
    static void sql(const QStringList &statements) {
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(tmp->path() + "/daten/velmoraverein.db");
        for (const QString &s : statements) c.exec(s);
        c.commit();
    }
    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                         const QMap<QString, QString> &env = {}, const QString &user = "admin") {
        return test::run_cli_as(tmp->path() + "/daten", user, password, args, env);
    }
};
QTemporaryDir *BankCli::tmp = nullptr;

} // namespace

TEST_F(BankCli, ImportTwiceThenListTheOpenLines) {
    CliResult r = run({"bank", "import", fixture("camt053_v02_stuzza.xml"), "--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Probelauf – nichts gespeichert. Kontoauszug (camt.053.001.02): 2 neue Zeilen"));
    r = run({"bank", "import", fixture("camt053_v02_stuzza.xml")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Kontoauszug (camt.053.001.02): 2 neue Zeilen, 0 bereits bekannt.\n"
                     "Nicht übernommen, weil von der Bank noch nicht gebucht: 1 Eintrag.\n"
                     "Bankbuch weicht um 1.112,55 € vom Kontoauszug ab (Kontoauszug 11.06.2026: 1.112,55 €, Bankbuch: 0,00 €).\n"
                     "Offen: 2 Zeilen.\n");
    r = run({"bank", "import", fixture("camt053_v02_stuzza.xml")});
    EXPECT_TRUE(r.out.startsWith("Kontoauszug (camt.053.001.02): 0 neue Zeilen, 2 bereits bekannt.\n"));
    r = run({"bank", "lines", "--open"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ID\tDatum\tBetrag\tGegenpartei\tIBAN\tReferenz/Text\tStatus\n"
                     "1\t11.06.2026\t120,00 €\tMaria Huber\tAT611904300234573201\tRF40RE20260001\toffen\n"
                     "2\t11.06.2026\t-7,45 €\t\t\tKontoführung 05/2026\toffen\n");
}

TEST_F(BankCli, RefusedImportsExitWithOneAndWriteNothing) {
    const QString vorher = run({"bank", "lines"}).out;
    CliResult r = run({"bank", "import", fixture("bawag.csv")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Der Kontoauszug ist für das Konto AT851400000012345678, nicht für das Vereinskonto "
                     "AT483200000012345678.\nNichts importiert. Mit --fremdes-konto trotzdem importieren.\n");
    QTemporaryDir d;
    QFile f(d.filePath("boese.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
            "<Document>&lol2;</Document>");
    f.close();
    r = run({"bank", "import", d.filePath("boese.xml")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Die Datei enthält eine DTD oder Entitäten."));
    EXPECT_EQ(run({"bank", "import", d.filePath("fehlt.xml")}).err, "Datei '" + d.filePath("fehlt.xml") + "' nicht gefunden.\n");
    EXPECT_EQ(run({"bank", "import"}).code, 2);
    EXPECT_EQ(run({"bank", "lines"}, "Obmann#1", {}, "otto").code, 5);
    EXPECT_EQ(run({"bank", "lines"}).out, vorher);
    r = run({"bank", "import", fixture("bawag.csv"), "--fremdes-konto"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}
