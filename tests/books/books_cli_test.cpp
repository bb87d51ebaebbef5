#include "db/connection.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "encrypted_session.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

struct CliResult {
    int code;
    QString out;
    QString err;
};

/// One data directory, set up once: the administrator has replaced the
/// initial password, a member account exists.
class BooksCli : public ::testing::Test {
protected:
    static QTemporaryDir *tmp;
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // keys of their own; the programs started inherit the variable
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        run({"init"});
        run({"passwd"}, "Start#Pass1", {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}});
        test::EncryptedSession session(tmp->path() + "/daten"); // the CLI leaves only the encrypted file
        Connection c(db());
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('mia', ?, 'Mia', 'Mitglied')",
               {test::quick_hash("Mitglied#1")});
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }
    static QString db() { return tmp->path() + "/daten/velmoraverein.db"; }

    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                   const QMap<QString, QString> &env = {}, const QByteArray &input = {}, const QString &user = "admin") {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove("VELMORA_DATA_DIR");
        e.insert("VELMORA_INITIAL_ADMIN_PASSWORD", "Start#Pass1");
        e.insert("VELMORA_PASSWORD", password);
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        p.setProcessEnvironment(e);
        p.start(VELMORA_CLI_PATH, QStringList{"--data-dir", tmp->path() + "/daten", "--user", user} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    static qint64 count(const QString &sql) {
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(db());
        return c.scalar(sql).toLongLong();
    }
};
QTemporaryDir *BooksCli::tmp = nullptr;

const QString kYear = QString::number(QDate::currentDate().year());

} // namespace

TEST_F(BooksCli, BookingTransferAttachJournalSearchStornoOpening) {
    CliResult r = run({"booking", "add", "--kind", "ausgabe", "--amount", "12,50", "--date", "05.03.2026", "--account", "5100",
                 "--payment", "Kassa", "--text", "Papier"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("✅ Buchung %1-0001 gespeichert (Ausgabe 12,50 €)\n").arg(kYear));
    for (const char *bad : {"0", "-5", "1.234,56"}) {
        r = run({"booking", "add", "--kind", "ausgabe", "--amount", bad, "--date", "05.03.2026", "--account", "5100",
                 "--payment", "Kassa"});
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_EQ(r.err, "Gültigen Betrag > 0 eingeben\n") << bad;
    }
    r = run({"booking", "add", "--kind", "ausgabe", "--amount", "12.345", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Betrag '12.345' hat mehr als zwei Nachkommastellen.\n"
                     "Bitte in Euro und Cent ohne Tausenderpunkt eingeben (z. B. 1234,50).\n");
    r = run({"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.err, "Konto auswählen\n");
    r = run({"booking", "add", "--kind", "irgendwas", "--amount", "5", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.code, 2);
    r = run({"booking", "add", "--kind", "einnahme", "--amount", "12.50 €", "--date", "06.03.2026", "--account", "4000",
             "--payment", "Bank", "--belegnr", "X-1", "--koest-befreit", "0"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details LIKE 'E/A Buchung: X-1, 4000 - Mitgliedsbeiträge, 12.50€ [KöSt-pflichtig]'"), 1);

    r = run({"transfer", "add", "--from", "1000", "--to", "1000", "--amount", "200", "--date", "1.2.2026"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Konten dürfen nicht gleich sein\n");
    r = run({"transfer", "add", "--from", "1000", "--to", "1100", "--amount", "200", "--date", "1.2.2026"});
    EXPECT_EQ(r.out, QString("✅ Umbuchung UM-%1-0001 gespeichert (200,00 €)\n").arg(kYear));

    QTemporaryDir files;
    QFile f(files.filePath("Rechnung.PDF"));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    r = run({"attach", "X-1", f.fileName(), files.filePath("fehlt.pdf")});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, "1 Beleg(e) an Buchung X-1 angehängt.\n");
    EXPECT_TRUE(r.err.startsWith("Beleg konnte nicht kopiert werden:\n"));
    EXPECT_EQ(run({"attach", "X-2", f.fileName()}).err, "Keine Buchung 'X-2'\n");

    r = run({"opening", "--kassa", "500", "--bank", "0"});
    EXPECT_EQ(r.out, "Anfangsbestände erfasst:\nKassa: 500,00 €\nBank: 0,00 €\n");

    r = run({"storno", "X-1"}, "Neu#Pass123", {}, "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Buchung 'X-1' wirklich stornieren?\n\n\n12,50 €\n"));
    EXPECT_EQ(run({"storno", "X-1"}, "Neu#Pass123", {}, "j\n").out, "Buchung X-1 storniert.\n");
    r = run({"storno", "X-1", "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Buchung 'X-1' ist bereits storniert.\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO'"), 1);

    r = run({"journal", "--year", "2026"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    QStringList expected{
        "Datum\tBeleg-Nr.\t\tKonto\tGegenkonto\tBeschreibung\tProjekt\tBetrag\tZahlung\t📎",
        QString("01.02.2026\tUM-%1-0001\t🔄\t1000 Kassa\t1100 Bank Girokonto\t\t\t200,00 €\t\t").arg(kYear),
        QString("05.03.2026\t%1-0001\t⬇\t5100 Büromaterial\t\tPapier\t\t-12,50 €\tKassa\t").arg(kYear),
        "06.03.2026\tX-1\t⛔\t4000 Mitgliedsbeiträge\t\t\t\t+12,50 €\tBank\t📎1",
    };
    if (kYear == "2026")
        expected.insert(1, "01.01.2026\tERÖFFNUNG-KASSA\t⬆\t1000 Kassa\t2000 Vereinsvermögen / Eigenkapital\tEröffnungssaldo Kassa\t\t+500,00 €\tKassa\t");
    expected << QString("%1 Buchungen").arg(expected.size() - 1);
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run({"journal", "--year", "2026", "--type", "um"}).out.split('\n', Qt::SkipEmptyParts).size(), 3);

    r = run({"search", "rechnung"});
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"Datum\tBeleg-Nr.\t\tKonto\tBeschreibung\tBetrag\t📎 Belege",
                           "06.03.2026\tX-1\t⛔\t4000 Mitgliedsbeiträge\t\t+12,50 €\tRechnung.PDF", "1 Treffer"}));
    r = run({"search", "--from", "kein Datum", "--to", "05.03.2026"});
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), kYear == "2026" ? 5 : 4);
}

TEST_F(BooksCli, RolesDecideWhoMayRunWhat) {
    const auto asMia = [](const QStringList &args) { return run(args, "Mitglied#1", {}, {}, "mia"); };
    EXPECT_EQ(asMia({"booking", "add", "--kind", "ausgabe", "--amount", "1", "--date", "05.03.2026", "--account", "5100",
                     "--payment", "Kassa"})
                  .code,
              3);
    EXPECT_EQ(asMia({"storno", "X-9", "--yes"}).code, 3);
    EXPECT_EQ(asMia({"opening", "--kassa", "1", "--bank", "1"}).code, 3);
    EXPECT_EQ(asMia({"journal"}).code, 0);
    EXPECT_EQ(asMia({"search", "x"}).code, 0);
    // a member may back up, but never replace the books with an older state
    const CliResult backup = asMia({"backup"});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_EQ(asMia({"restore", backup.out.trimmed(), "--yes"}).code, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr GLOB 'ERÖFFNUNG-*' AND betrag = 1"), 0);
}
