/*
 * Runs the program's command line against one real data directory and checks exit codes, the exact
 * text on both output streams and the rows left in the database. The fixture prepares the
 * directory once; run() starts a command as a given user, and count() then looks into the database
 * directly. All tests share these books, so they keep apart by receipt number or by year. Some
 * checks count whole tables or expect the first number of a year, and these rely on the tests
 * running in the order written here.
 */
#include "cli_runner.h"
#include "db/connection.h"
#include "encrypted_session.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velmora;
using test::CliResult;
using test::kTestJahr;

namespace {

/// One data directory, set up once: the administrator has replaced the
/// initial password, a member account exists. Each test books under
/// receipt numbers or in a year of its own.
class BooksCli : public ::testing::Test {
protected:
    static QTemporaryDir *tmp;
    // The order matters: the key directory is set before the first command, init creates the data
    // before passwd can log in, and the member is inserted last.
    static void SetUpTestSuite() {
        tmp = new QTemporaryDir;
        // keys of their own; the programs started inherit the variable
        qputenv("VELMORA_KEY_DIR", (tmp->path() + "/keys").toUtf8());
        ASSERT_EQ(run({"init"}).code, 0);
        // Logs in with the initial password and passes the new one through the environment. From
        // here on the default password of run() is the right one.
        ASSERT_EQ(run({"passwd"}, test::kStartPassword, {{"VELMORA_NEW_PASSWORD", "Neu#Pass123"}}).code, 0);
        test::EncryptedSession session(tmp->path() + "/daten"); // the CLI leaves only the encrypted file
        Connection c(db());
        // The hash has to match the password that the roles test logs in with.
        c.exec("INSERT INTO benutzer (benutzername, passwort_hash, anzeigename, rolle) VALUES ('mia', ?, 'Mia', 'Mitglied')",
               {test::quick_hash("Mitglied#1")});
        // Locals are destroyed in reverse order, so the connection closes before the session ends.
        // The insert has to be committed by then.
        c.commit();
    }
    static void TearDownTestSuite() { delete tmp; }
    // The path of the plain database, usable while an EncryptedSession is alive; the fixture and
    // count() therefore open one first.
    static QString db() { return tmp->path() + "/daten/velmoraverein.db"; }

    // The global options go before the command's own arguments. The input is what the command
    // reads as answers to its questions.
    static CliResult run(const QStringList &args, const QString &password = "Neu#Pass123",
                         const QMap<QString, QString> &env = {}, const QByteArray &input = {},
                         const QString &user = "admin") {
        // The password is inserted last, so it replaces an entry of the same name in env.
        QMap<QString, QString> e = env;
        e.insert("VELMORA_PASSWORD", password);
        return test::run_cli(QStringList{"--data-dir", tmp->path() + "/daten", "--user", user} + args, e, input);
    }
    // Opens a session of its own for one query. Both objects are gone when it returns, before a
    // test starts the next command.
    static qint64 count(const QString &sql) {
        test::EncryptedSession session(tmp->path() + "/daten");
        Connection c(db());
        return c.scalar(sql).toLongLong();
    }
    // Skipping empty parts removes the piece after the final line break, but blank lines in the
    // output vanish too and are not counted.
    static QStringList lines(const CliResult &r) { return r.out.split('\n', Qt::SkipEmptyParts); }
};
QTemporaryDir *BooksCli::tmp = nullptr;

// Returns the path so that the call can stand inside an argument list. By default the file holds
// one byte and is not empty.
QString write_file(const QString &path, const QByteArray &content = "x") {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

TEST_F(BooksCli, BookingsTakeTheNextNumberAndRefuseBadInput) {
    // Without --belegnr the program assigns the number itself. As the first booking of the test
    // year it gets 0001.
    CliResult r = run({"booking", "add", "--kind", "ausgabe", "--amount", "12,50", "--date", "05.03.2026", "--account", "5100",
                       "--payment", "Kassa", "--text", "Papier"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString("✅ Buchung %1-0001 gespeichert (Ausgabe 12,50 €)\n").arg(kTestJahr));
    // "1.234,56" fails like zero and negative amounts: grouped thousands, which the bank files may
    // use, are not accepted when typed in.
    for (const char *bad : {"0", "-5", "1.234,56"}) {
        r = run({"booking", "add", "--kind", "ausgabe", "--amount", bad, "--date", "05.03.2026", "--account", "5100",
                 "--payment", "Kassa"});
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_EQ(r.err, "Gültigen Betrag > 0 eingeben\n") << bad;
    }
    // "12.345" could mean twelve thousand or a third decimal, so it is refused with a message that
    // explains the accepted form.
    r = run({"booking", "add", "--kind", "ausgabe", "--amount", "12.345", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Betrag '12.345' hat mehr als zwei Nachkommastellen.\n"
                     "Bitte in Euro und Cent ohne Tausenderpunkt eingeben (z. B. 1234,50).\n");
    // Account 5100 was accepted for an expense above, so what is refused here is the combination
    // of kind and account.
    r = run({"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Konto 5100 ist kein aktives Einnahmenkonto.\n");
    r = run({"booking", "add", "--kind", "ausgabe", "--amount", "5", "--date", "05.03.2026", "--account", "9999",
             "--payment", "Kassa"});
    EXPECT_EQ(r.err, "Konto 9999 ist kein aktives Ausgabenkonto.\n");
    // An unknown kind is an error in the command itself and ends with 2; a value that was
    // understood but refused ends with 1.
    r = run({"booking", "add", "--kind", "irgendwas", "--amount", "5", "--date", "05.03.2026", "--account", "5100",
             "--payment", "Kassa"});
    EXPECT_EQ(r.code, 2);
    // A point before two decimals and a trailing euro sign are accepted.
    r = run({"booking", "add", "--kind", "einnahme", "--amount", "12.50 €", "--date", "06.03.2026", "--account", "4000",
             "--payment", "Bank", "--belegnr", "B-1", "--koest-befreit", "0"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // The pattern has no % or _, and brackets have no special meaning in LIKE, so it matches the
    // whole log text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details LIKE 'E/A Buchung: B-1, 4000 - Mitgliedsbeiträge, 12.50€ [KöSt-pflichtig]'"), 1);
}

TEST_F(BooksCli, TransfersNeedTwoAccounts) {
    CliResult r = run({"transfer", "add", "--from", "1000", "--to", "1000", "--amount", "200", "--date", "1.2.2026"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Konten dürfen nicht gleich sein\n");
    for (const char *nr : {"9999", "4900"}) {
        r = run({"transfer", "add", "--from", "1000", "--to", nr, "--amount", "200", "--date", "1.2.2026"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, QString("Konto %1 steht für Umbuchungen nicht zur Verfügung (nur aktive Aktiv- und "
                                 "Passivkonten; Einnahmen und Ausgaben als Buchung erfassen).\n")
                             .arg(nr));
    }
    // Three transfers were refused before this one and it still gets 0001, so a refusal uses up no
    // number. Transfers count in their own UM series, apart from the bookings of the same year.
    r = run({"transfer", "add", "--from", "1000", "--to", "1100", "--amount", "200", "--date", "1.2.2026"});
    EXPECT_EQ(r.out, QString("✅ Umbuchung UM-%1-0001 gespeichert (200,00 €)\n").arg(kTestJahr));
}

TEST_F(BooksCli, AttachTakesRegularFilesOnly) {
    ASSERT_EQ(run({"booking", "add", "--kind", "einnahme", "--amount", "5", "--date", "06.03.2026", "--account", "4000",
                   "--payment", "Bank", "--belegnr", "A-1"})
                  .code,
              0);
    QTemporaryDir files;
    const QString good = write_file(files.filePath("Rechnung.PDF"));
    const QString fifo = files.filePath("rohr");
    // Opening a pipe for reading blocks until something writes to it. The command has to look at
    // the file type first, or this case would hang.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QDir(files.path()).mkdir("ordner");
    struct Case {
        const char *name;
        QString file;
        QString message;
    };
    const Case refused[] = {
        {"missing", files.filePath("fehlt.pdf"), "Datei nicht gefunden: " + files.filePath("fehlt.pdf")},
        {"directory", files.filePath("ordner"), files.filePath("ordner") + " ist ein Ordner, keine Datei."},
        {"fifo", fifo, fifo + " ist keine gewöhnliche Datei (Gerät oder Pipe)."},
        {"device", "/dev/null", "/dev/null ist keine gewöhnliche Datei (Gerät oder Pipe)."},
    };
    for (const Case &c : refused) {
        // a good file beside a bad one: nothing is attached
        const CliResult r = run({"attach", "A-1", good, c.file});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.err, c.message + "\n") << c.name;
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
    }
    // Counts the whole table, so it needs that no test before this one attached anything. The good
    // file came first in each refused call, so attaching file by file would have left rows here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 0);
    CliResult r = run({"attach", "A-1", good});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1 Beleg(e) an Buchung A-1 angehängt.\n");
    EXPECT_EQ(run({"attach", "A-9", good}).err, "Keine Buchung 'A-9'\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM belege"), 1);
}

TEST_F(BooksCli, StornoAsksFirstAndOnlyOnce) {
    ASSERT_EQ(run({"booking", "add", "--kind", "einnahme", "--amount", "12,50", "--date", "06.03.2026", "--account", "4000",
                   "--payment", "Bank", "--belegnr", "S-1"})
                  .code,
              0);
    // Answering "n" ends with 1 and must leave the booking untouched, since the next call cancels
    // it successfully.
    CliResult r = run({"storno", "S-1"}, "Neu#Pass123", {}, "n\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Buchung 'S-1' wirklich stornieren?\n\n\n12,50 €\n")) << r.err.toStdString();
    // The question goes to the error stream, so the output holds just the result.
    EXPECT_EQ(run({"storno", "S-1"}, "Neu#Pass123", {}, "j\n").out, "Buchung S-1 storniert.\n");
    // --yes skips the question but not the check for an earlier cancellation.
    r = run({"storno", "S-1", "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Buchung 'S-1' ist bereits storniert.\n");
    // One log entry after three attempts: neither the declined nor the repeated one is recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE aktion = 'STORNO'"), 1);
}

// Zero is accepted as an opening balance, although a booking of 0 is refused. The date is not
// given; it comes from the start of the fiscal year.
TEST_F(BooksCli, OpeningBalancesAtTheStartOfTheFiscalYear) {
    const CliResult r = run({"opening", "--kassa", "500", "--bank", "0"});
    EXPECT_EQ(r.out, "Anfangsbestände erfasst:\nKassa: 500,00 €\nBank: 0,00 €\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr = 'ERÖFFNUNG-KASSA' AND datum = '2026-01-01' AND betrag = 500"), 1);
}

TEST_F(BooksCli, JournalAndSearchKeepEveryBookingOnOneLine) {
    // Line break, tab and carriage return would break up the table, and the escape sequence would
    // recolour a terminal. 0x9b is a one-character form of ESC [. It is added as a QChar because
    // that byte alone would not be valid UTF-8 in the literal.
    const QString hostile = QString("Zeile1\nZeile2\tTab\x1b[31mrot\r") + QChar(0x9b) + "J";
    ASSERT_EQ(run({"booking", "add", "--kind", "einnahme", "--amount", "7", "--date", "02.02.2024", "--account", "4000",
                   "--payment", "Bank", "--belegnr", "J-1", "--text", hostile})
                  .code,
              0);
    ASSERT_EQ(run({"transfer", "add", "--from", "1000", "--to", "1100", "--amount", "3", "--date", "03.02.2024", "--belegnr",
                   "J-2", "--text", "ab\x07"})
                  .code,
              0);
    ASSERT_EQ(run({"booking", "add", "--kind", "ausgabe", "--amount", "2", "--date", "04.02.2024", "--account", "5100",
                   "--payment", "Kassa", "--belegnr", "J-3"})
                  .code,
              0);
    QTemporaryDir files;
    // The file name carries control characters as well, because search prints names where the
    // journal prints a count.
    ASSERT_EQ(run({"attach", "J-1", write_file(files.filePath("a\x1b]0;x\x07.pdf"))}).code, 0);
    // The expected visible form: short escapes for line break, tab and carriage return, two hex
    // digits for the other control characters.
    const QString safe = "Zeile1\\nZeile2\\tTab\\x1b[31mrot\\r\\x9bJ";
    CliResult r = run({"journal", "--year", "2024"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // No other test books in 2024, so the listing can be compared completely. Income has a plus,
    // expense a minus, and a transfer no sign.
    EXPECT_EQ(lines(r), QStringList({
                            "Datum\tBeleg-Nr.\t\tKonto\tGegenkonto\tBeschreibung\tProjekt\tBetrag\tZahlung\t📎",
                            "02.02.2024\tJ-1\t⬆\t4000 Mitgliedsbeiträge\t\t" + safe + "\t\t+7,00 €\tBank\t📎1",
                            "03.02.2024\tJ-2\t🔄\t1000 Kassa\t1100 Bank Girokonto\tab\\x07\t\t3,00 €\t\t",
                            "04.02.2024\tJ-3\t⬇\t5100 Büromaterial\t\t\t\t-2,00 €\tKassa\t",
                            "3 Buchungen",
                        }));
    // Three lines: the header, the one transfer J-2 and the closing count.
    EXPECT_EQ(lines(run({"journal", "--wj", "2024", "--type", "um"})).size(), 3);
    r = run({"search", "Zeile1"});
    EXPECT_EQ(lines(r), QStringList({"Datum\tBeleg-Nr.\t\tKonto\tBeschreibung\tBetrag\t📎 Belege",
                                     "02.02.2024\tJ-1\t⬆\t4000 Mitgliedsbeiträge\t" + safe + "\t+7,00 €\ta\\x1b]0;x\\x07.pdf",
                                     "1 Treffer"}));
    r = run({"search", "--from", "01.01.2024", "--to", "31.12.2024"});
    // The header, three bookings and the count make five lines; both bounds are given without a
    // search word.
    EXPECT_EQ(lines(r).size(), 5);
    // a mistyped bound is refused, not dropped
    for (const QStringList &args : {QStringList{"search", "--from", "kein Datum"}, QStringList{"search", "--to", "29.02.2025"}}) {
        // 29.02.2025 has the right form, but 2025 is no leap year, so the form alone does not
        // decide. The empty output checked below shows that no unfiltered result was printed.
        r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.startsWith("Ungültiges Datum für --")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST_F(BooksCli, RolesDecideWhoMayRunWhat) {
    const auto asMia = [](const QStringList &args) { return run(args, "Mitglied#1", {}, {}, "mia"); };
    const CliResult refused = asMia({"booking", "add", "--kind", "ausgabe", "--amount", "1", "--date", "05.03.2026",
                                     "--account", "5100", "--payment", "Kassa"});
    // Missing permission has its own exit code, distinct from 1 for refused values and 2 for wrong
    // usage.
    EXPECT_EQ(refused.code, 5);
    EXPECT_EQ(refused.err, "Keine Berechtigung: Die Rolle Mitglied darf diesen Befehl nicht ausführen.\n");
    // There is no booking X-9. Code 5 and not 1 shows that the role is checked before the booking
    // is looked up.
    EXPECT_EQ(asMia({"storno", "X-9", "--yes"}).code, 5);
    EXPECT_EQ(asMia({"opening", "--kassa", "1", "--bank", "1"}).code, 5);
    EXPECT_EQ(asMia({"journal"}).code, 0);
    EXPECT_EQ(asMia({"search", "x"}).code, 0);
    // backing up on request and restoring belong to Admin and Kassier: a
    // member neither copies all books nor replaces them with an older state
    EXPECT_EQ(asMia({"backup"}).code, 5);
    // The administrator makes a real backup and its printed path is handed to the member, so the
    // refusal below cannot come from a missing file.
    const CliResult backup = run({"backup"});
    ASSERT_EQ(backup.code, 0) << backup.err.toStdString();
    EXPECT_EQ(asMia({"restore", backup.out.trimmed(), "--yes"}).code, 5);
    // The opening test booked 500 and 0, so an amount of 1 could come only from the member's
    // refused call.
    EXPECT_EQ(count("SELECT COUNT(*) FROM buchungen WHERE belegnr GLOB 'ERÖFFNUNG-*' AND betrag = 1"), 0);
}
