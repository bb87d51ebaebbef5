/*
 * Follows bookings after they are saved: receipts are attached to them, the journal and the search
 * list them, cancellation takes them out of the balances, and opening balances replace one
 * another. Most tests enter rows through the real save functions and then compare list cells,
 * audit entries, log text and files on disk. Cancelled bookings stay in the table with storniert =
 * 1, so the expectations keep counting them in lists but not in balances. Direct SQL is used where
 * a state is needed that the save functions would not produce.
 */
#include "books_support.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/eroeffnung.h"
#include "buchhaltung/journal.h"
#include "buchhaltung/positionen.h"
#include "buchhaltung/storno.h"
#include "config/paths.h"
#include "db/config_store.h"
#include "db/formats.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Returns the full path, as a file dialog would hand it on. The file is closed first so that its
// content is on disk before it is attached.
QString write_file(const QDir &dir, const QString &name, const QByteArray &content) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.close();
    return f.fileName();
}

// Books as admin through save_buchung, so the usual checks run and an audit entry is written too.
// The account is picked from the chooser's list for this kind, which ties the account number to an
// active account of the right kind.
qint64 book(const QString &art, const QString &konto, const QString &betrag, const QString &nr, const QString &datum,
            const QString &text = {}, const QString &za = QStringLiteral("Kassa")) {
    BuchungInput in;
    in.art = art;
    in.datumIso = datum;
    {
        Connection c;
        in.kontoId = choice_id_for_kontonr(ea_konto_choices(c, art), konto);
    }
    in.betrag = betrag;
    in.belegnr = nr;
    in.beschreibung = text;
    in.zahlungsartId = zahlungsart_id_of(za);
    return save_buchung(admin(), in).id;
}

// The range is fixed to 2026, so rows dated outside that year do not appear in what this returns.
QList<QStringList> journal(const QString &typ = QStringLiteral("Alle")) {
    Connection c;
    QList<QStringList> out;
    for (const auto &r : journal_rows(c, "2026-01-01", "2026-12-31", typ))
        out << journal_cells(r);
    return out;
}

// Returns receipt numbers in the order of the hits, so comparisons check the sorting as well as
// the matches.
QStringList search(const QString &term, const QString &von = {}, const QString &bis = {}) {
    Connection c;
    QStringList out;
    for (const auto &r : search_rows(c, term, von, bis))
        out << r.belegnr;
    return out;
}

} // namespace

TEST_F(DbTest, ThreeFilesGiveThreeRowsThreeCopiesAndThreeEntries) {
    const qint64 id = insert_booking("2026-0001");
    QTemporaryDir src;
    const QDir d(src.path());
    const QString a = write_file(d, "Rechnung.PDF", "pdf"), b = write_file(d, "foto.jpg", "jpg"),
                  c = write_file(d, "ohne_endung", "x");
    // An old time makes it visible whether the copy keeps the source's modification time or gets
    // that of the moment of copying.
    const QDateTime old(QDate(2026, 5, 16), QTime(9, 30));
    { QFile f(a); f.open(QIODevice::ReadWrite); f.setFileTime(old, QFileDevice::FileModificationTime); }

    QStringList errors;
    // The missing file stands second on purpose: the two after it must still be attached, and the
    // return value counts successes, 3 of 4.
    const int n = attach_belege(admin(), id, {a, d.filePath("fehlt.pdf"), b, c},
                                [&](const QString &name, const QString &) { errors << name; });
    EXPECT_EQ(n, 3);
    EXPECT_EQ(errors, QStringList({"fehlt.pdf"}));
    EXPECT_TRUE(dir.logText().contains("Beleg-Upload fehlgeschlagen: fehlt.pdf – "));
    // The original name is kept as chosen, while the type is stored in lower case with its dot, or
    // empty when the name has no ending.
    EXPECT_EQ(rows_of("SELECT original_name, dateityp FROM belege ORDER BY id"),
              QStringList({"Rechnung.PDF|.pdf", "foto.jpg|.jpg", "ohne_endung|"}));
    // datensatz_id holds the booking's id here, the same for all three entries, not the id of the
    // attachment row.
    EXPECT_EQ(rows_of("SELECT aktion, tabelle, datensatz_id, details FROM audit_log WHERE tabelle = 'belege'"),
              QStringList({QString("INSERT|belege|%1|Beleg: Rechnung.PDF").arg(id), QString("INSERT|belege|%1|Beleg: foto.jpg").arg(id),
                           QString("INSERT|belege|%1|Beleg: ohne_endung").arg(id)}));
    Connection conn;
    const auto rows = belege_for_buchung(conn, id);
    // A set swallows duplicates, so its size of 3 below shows that files attached in one call get
    // distinct stored names.
    QSet<QString> names;
    for (const auto &r : rows) {
        names << r.dateiname;
        EXPECT_TRUE(QFile::exists(r.path()));
        EXPECT_EQ(QFileInfo(r.path()).absolutePath(), QFileInfo(paths().belegDir).absoluteFilePath());
        EXPECT_TRUE(r.dateiname.startsWith(QString("B%1_").arg(id))) << r.dateiname.toStdString();
    }
    EXPECT_EQ(names.size(), 3);
    // The stored file name keeps the ending's case, unlike the dateityp column, which holds ".pdf"
    // for the same file.
    EXPECT_TRUE(rows[0].dateiname.endsWith(".PDF"));
    EXPECT_FALSE(rows[2].dateiname.contains('.'));
    // Compared in whole seconds, because file systems differ in how finely they keep times.
    EXPECT_EQ(QFileInfo(rows[0].path()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    // Counts the folder itself, so a copy without a row would be noticed too.
    EXPECT_EQ(QDir(paths().belegDir).entryList(QDir::Files).size(), 3);
}

// A receipt whose row cannot be written leaves no copy behind, hidden or not.
TEST_F(DbTest, ReceiptsWithoutTheirRowLeaveNoCopy) {
    const qint64 id = insert_booking("2026-0001");
    QTemporaryDir src;
    const QDir d(src.path());
    const QString a = write_file(d, "gut.pdf", "pdf"), b = write_file(d, "abgelehnt.pdf", "pdf");
    {
        Connection c;
        // The trigger lets the insert fail for one name only. The source file itself is readable,
        // so the failure comes from the row and not from copying.
        c.exec("CREATE TRIGGER nein BEFORE INSERT ON belege WHEN NEW.original_name = 'abgelehnt.pdf' "
               "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
        c.commit();
    }
    QStringList errors;
    EXPECT_EQ(attach_belege(admin(), id, {a, b}, [&](const QString &name, const QString &) { errors << name; }), 1);
    EXPECT_EQ(errors, QStringList({"abgelehnt.pdf"}));
    const QDir belege(paths().belegDir);
    // Hidden files are listed as well, since a leftover under a name with a leading dot would
    // otherwise go unnoticed. The one file left belongs to gut.pdf.
    EXPECT_EQ(belege.entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(rows_of("SELECT COUNT(*) FROM belege"), QStringList({"1"}));
}

TEST(BelegName, TheChosenNameNeverSteersTheTarget) {
    const QDateTime t(QDate(2026, 3, 25), QTime(14, 15, 3));
    // The name is built from the booking id, the date, the time and a number padded to six digits,
    // so 1 becomes 000001. Of the chosen name, only the ending is taken over.
    EXPECT_EQ(beleg_dateiname(17, "Rechnung.pdf", t, 123456), "B17_20260325_141503_123456.pdf");
    // An ending with separators, blanks or a colon is dropped whole, not cleaned up, and a name
    // that merely starts with a dot counts as having none. The result is the same for all six
    // names.
    for (const char *evil : {"x.\\..\\..\\evil", "a.b/../../c", "rechnung.p df", "x.:pdf", "..", ".bashrc"}) {
        const QString n = beleg_dateiname(17, QString::fromUtf8(evil), t, 1);
        EXPECT_EQ(n, "B17_20260325_141503_000001") << evil;
    }
    EXPECT_EQ(beleg_dateityp("Rechnung.PDF"), ".pdf");
    EXPECT_EQ(beleg_dateityp("ohne"), "");
}

TEST_F(DbTest, JournalShowsSymbolsSignsAndAttachmentCounts) {
    // The empty bank amount creates no booking, so the journal below starts with a single opening
    // row, dated to the start of the business year.
    save_opening(admin(), "500", "", QDate(2026, 3, 25));
    const qint64 ein = book("Einnahme", "4000", "100", "2026-0001", "2026-02-01", "Beitrag");
    book("Ausgabe", "5100", "12,5", "2026-0002", "2026-02-02", "Papier", "Bank");
    const qint64 storno = book("Ausgabe", "5120", "3", "2026-0003", "2026-02-03", "Porto");
    // The values are given by position and must follow the field order of UmbuchungInput: date,
    // from, to, amount, description, receipt number.
    UmbuchungInput um{"4.2.2026", konto_id_of("1000"), konto_id_of("1100"), "50", "Einzahlung", "UM-2026-0001"};
    save_umbuchung(admin(), um);
    storno_buchung(admin(), "2026-0003");
    QTemporaryDir src;
    const QString f = write_file(QDir(src.path()), "beleg.pdf", "x");
    // Attaching one file twice in a call gives two attachments, hence the count of 2 in the
    // journal.
    attach_belege(admin(), ein, {f, f});
    // The booking is already cancelled at this point; it still accepts a receipt and shows it.
    attach_belege(admin(), storno, {f});
    // The cancelled row keeps its signed amount and shows ⛔ in place of its direction. The
    // transfer shows its amount without a sign, and its payment column is empty.
    EXPECT_EQ(journal(), (QList<QStringList>{
                             {"01.01.2026", "ERÖFFNUNG-KASSA", "⬆", "1000 Kassa", "2000 Vereinsvermögen / Eigenkapital",
                              "Eröffnungssaldo Kassa", "", "+500,00 €", "Kassa", ""},
                             {"01.02.2026", "2026-0001", "⬆", "4000 Mitgliedsbeiträge", "", "Beitrag", "", "+100,00 €", "Kassa", "📎2"},
                             {"02.02.2026", "2026-0002", "⬇", "5100 Büromaterial", "", "Papier", "", "-12,50 €", "Bank", ""},
                             {"03.02.2026", "2026-0003", "⛔", "5120 Porto / Versand", "", "Porto", "", "-3,00 €", "Kassa", "📎1"},
                             {"04.02.2026", "UM-2026-0001", "🔄", "1000 Kassa", "1100 Bank Girokonto", "Einzahlung", "", "50,00 €", "", ""},
                         }));
    EXPECT_EQ(journal("Umbuchungen").size(), 1);
    // The opening row counts as E/A, and so does the cancelled expense: 1 + 2 + 1 = 4.
    EXPECT_EQ(journal("E/A").size(), 4);
    Connection c;
    // the texts above come from typed rows
    const auto rows = journal_rows(c, "2026-01-01", "2026-12-31");
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[2].datum, QDate(2026, 2, 2));
    EXPECT_EQ(rows[2].richtung, Richtung::Abfluss);
    // betrag itself is positive even for an expense; the minus comes from richtung in
    // betragMitVorzeichen.
    EXPECT_EQ(rows[2].betrag, Decimal::from_cents(1250));
    EXPECT_EQ(rows[2].betragMitVorzeichen(), -Decimal::from_cents(1250));
    EXPECT_FALSE(rows[2].storniert);
    EXPECT_TRUE(rows[3].storniert);
    EXPECT_EQ(rows[1].richtung, Richtung::Zufluss);
    EXPECT_EQ(rows[4].richtung, Richtung::Umbuchung);
    EXPECT_EQ(rows[4].betragMitVorzeichen(), Decimal::from_int(50));
    EXPECT_EQ(journal_count_line(5), "5 Buchungen");
    // the cancelled expense no longer counts; the transfer from the till to the bank does
    EXPECT_DOUBLE_EQ(zahlungsart_stand(c, "Kassa", "2026-12-31"), 550.0);
}

TEST_F(DbTest, SearchFindsTermsInEveryFieldWithWildcardsAndBounds) {
    const qint64 a = book("Einnahme", "4100", "10", "2026-0001", "2026-01-10", "Spende Maier");
    book("Ausgabe", "5000", "20", "2026-0002", "2026-02-10", "Miete Februar");
    // The percent sign in the text is ordinary data. In the search for "100%Rab" below, the
    // wildcard covers both this sign and the blank after it.
    book("Ausgabe", "5130", "30", "2026-0003", "2026-03-10", "100% Rabatt");
    { Connection c; c.exec("UPDATE buchungen SET notiz = 'geheime Notiz' WHERE belegnr = '2026-0002'"); c.commit(); }
    QTemporaryDir src;
    attach_belege(admin(), a, {write_file(QDir(src.path()), "Kontoauszug_Jan.pdf", "x"), write_file(QDir(src.path()), "b.png", "y")});

    EXPECT_EQ(search("maier"), QStringList({"2026-0001"}));          // description, any case of A–Z
    EXPECT_EQ(search("GEHEIME"), QStringList({"2026-0002"}));        // note
    EXPECT_EQ(search("5130"), QStringList({"2026-0003"}));           // account number
    EXPECT_EQ(search("telefon"), QStringList({"2026-0003"}));        // account name
    EXPECT_EQ(search("kontoauszug"), QStringList({"2026-0001"}));    // attachment name
    EXPECT_EQ(search("0002"), QStringList({"2026-0002"}));           // receipt number
    EXPECT_EQ(search("M_ete"), QStringList({"2026-0002"}));          // "_" is any one character
    EXPECT_EQ(search("100%Rab"), QStringList({"2026-0003"}));        // "%" any run
    // An empty term sets no condition and lists all bookings, the newest date first.
    EXPECT_EQ(search(""), QStringList({"2026-0003", "2026-0002", "2026-0001"}));
    // Both bounds are inclusive: the hit lies exactly on the upper one. They are accepted as
    // typed, in German or ISO form.
    EXPECT_EQ(search("", "01.02.2026", "10.02.2026"), QStringList({"2026-0002"}));
    // A bound that cannot be read as a date is ignored, not refused, so the list is open towards
    // the past here.
    EXPECT_EQ(search("", "kein Datum", "2026-02-10"), QStringList({"2026-0002", "2026-0001"}));
    Connection c;
    EXPECT_EQ(suche_cells(search_rows(c, "maier").first()).last(), "Kontoauszug_Jan.pdf, b.png");
}

TEST_F(DbTest, SearchStopsAtTwoHundredRows) {
    {
        Connection c;
        // The rows go in by plain SQL, all on one day, so that only their ids can decide the
        // order.
        for (int i = 1; i <= 205; ++i)
            c.exec("INSERT INTO buchungen (datum, belegnr, konto_id, betrag) VALUES ('2026-01-01', ?, 1, 1)",
                   {QString("2026-%1").arg(i, 4, 10, QChar('0'))});
        c.commit();
    }
    Connection c;
    const auto rows = search_rows(c, "");
    EXPECT_EQ(rows.size(), 200);
    // On equal dates the higher id comes first, so the limit cuts off the five entered earliest,
    // 0001 to 0005.
    EXPECT_EQ(rows.first().belegnr, "2026-0205");
    // The hint about the limit appears once the count reaches 200, since more hits may exist then.
    EXPECT_EQ(search_count_line(200), "200 Treffer (max. 200)");
    EXPECT_EQ(search_count_line(199), "199 Treffer");
}

TEST_F(DbTest, CancellingTwiceLeavesOneStornoEntry) {
    book("Ausgabe", "5100", "12,5", "UM-X-1", "2026-02-02", "Papier");
    // Title and message are joined because the title carries meaning: "Fehler" for a refusal,
    // "Hinweis" when there is nothing left to do.
    auto refusal = [](const QString &nr, const UserRecord &u = admin()) {
        try {
            storno_buchung(u, nr);
        } catch (const InputError &e) {
            return e.title() + "/" + e.message();
        }
        return QStringLiteral("ok");
    };
    {
        Connection c;
        EXPECT_EQ(storno_frage(find_storno_kandidat(c, "UM-X-1")),
                  "Buchung 'UM-X-1' wirklich stornieren?\n\nPapier\n12,50 €\n\nDie Buchung wird als storniert markiert und aus\n"
                  "allen Berechnungen ausgeschlossen.");
    }
    // The number is matched with its case, so the lower-case form finds nothing. The message
    // repeats it as typed.
    EXPECT_EQ(refusal("um-x-1"), "Fehler/Keine Buchung 'um-x-1'");
    EXPECT_EQ(refusal("UM-X-1", user_of("Obmann")), "Fehler/Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(refusal("UM-X-1"), "ok");
    EXPECT_EQ(refusal("UM-X-1"), "Hinweis/Buchung 'UM-X-1' ist bereits storniert.");
    // Four attempts were made and one succeeded; the refused ones must not leave an entry.
    EXPECT_EQ(rows_of("SELECT benutzer, datensatz_id, details FROM audit_log WHERE aktion = 'STORNO'"),
              QStringList({"admin|1|Storniert: UM-X-1, Papier, 12.50€"}));
    EXPECT_EQ(rows_of("SELECT storniert, geaendert_am <> '' FROM buchungen"), QStringList({"1|1"}));
    EXPECT_TRUE(dir.logText().contains("Buchung UM-X-1 (ID: 1) storniert von admin"));
}

// A row picked in a list is cancelled by its id: of two bookings with one
// number (re-entered opening balances) exactly the one picked, through the
// same checks, question and entry as the cancellation by number.
TEST_F(DbTest, CancellingByIdTakesTheRowPicked) {
    const qint64 a = book("Ausgabe", "5100", "3", "EB-1", "2026-02-02", "erste");
    const qint64 b = book("Ausgabe", "5100", "4", "EB-2", "2026-02-03", "zweite");
    {
        Connection c;
        // save_buchung refuses a number already in use, so the duplicate has to be made directly
        // in the table.
        c.exec("UPDATE buchungen SET belegnr = 'EB-1' WHERE id = ?", {b}); // one number held twice
        c.commit();
    }
    auto refusal = [](qint64 id, const UserRecord &u = admin()) {
        try {
            storno_buchung(u, id);
        } catch (const InputError &e) {
            return e.title() + "/" + e.message();
        }
        return QStringLiteral("ok");
    };
    {
        Connection c;
        // The expected question is built from a candidate filled in by hand with the second
        // booking's text and amount. Had the lookup gone by number, it could have returned "erste"
        // with 3.
        EXPECT_EQ(storno_frage(find_storno_kandidat(c, b)), storno_frage(StornoKandidat{b, "EB-1", "zweite", 4, {}}));
    }
    EXPECT_EQ(refusal(999), "Fehler/Keine Buchung mit der ID 999");
    EXPECT_EQ(refusal(b, user_of("Rechnungspruefer")), "Fehler/Keine Berechtigung für diese Aktion.");
    EXPECT_EQ(refusal(b), "ok");
    EXPECT_EQ(refusal(b), "Hinweis/Buchung 'EB-1' ist bereits storniert.");
    // The first booking has the same number and must stay uncancelled.
    EXPECT_EQ(rows_of("SELECT id, storniert FROM buchungen ORDER BY id"),
              QStringList({QString("%1|0").arg(a), QString("%1|1").arg(b)}));
    EXPECT_EQ(rows_of("SELECT datensatz_id, details FROM audit_log WHERE aktion = 'STORNO'"),
              QStringList({QString("%1|Storniert: EB-1, zweite, 4.00€").arg(b)}));
}

TEST_F(DbTest, OpeningBalancesReplaceTheEarlierOnes) {
    {
        Connection c;
        // With the business year starting in July, 25 March 2026 belongs to the year begun on 1
        // July 2025, which is the date the opening rows get.
        set_config(c, "wj_start_monat", "7");
        c.commit();
    }
    const QDate today(2026, 3, 25);
    save_opening(admin(), "500", "2000", today);
    { Connection c; c.exec("DELETE FROM audit_log"); c.commit(); }
    // Only the cash amount changes, yet the bank booking is cancelled and entered again too: an
    // opening is replaced as a whole.
    const Eroeffnung e = save_opening(admin(), "600", "2000", today);
    EXPECT_EQ(opening_info(e), "Anfangsbestände erfasst:\nKassa: 600,00 €\nBank: 2.000,00 €");
    EXPECT_EQ(rows_of("SELECT belegnr, storniert, datum, betrag FROM buchungen ORDER BY id"),
              QStringList({"ERÖFFNUNG-KASSA|1|2025-07-01|500.0", "ERÖFFNUNG-BANK|1|2025-07-01|2000.0",
                           "ERÖFFNUNG-KASSA|0|2025-07-01|600.0", "ERÖFFNUNG-BANK|0|2025-07-01|2000.0"}));
    // The entries of the first opening were deleted above, so these four belong to the
    // replacement: both cancellations come first, then the new bookings.
    EXPECT_EQ(rows_of("SELECT aktion, COALESCE(datensatz_id, ''), details FROM audit_log ORDER BY id"),
              QStringList({"STORNO|1|Eröffnungsbuchung storniert (Neuerfassung)",
                           "STORNO|2|Eröffnungsbuchung storniert (Neuerfassung)", "INSERT|3|Eröffnungssaldo Kassa: 600.00€",
                           "INSERT|4|Eröffnungssaldo Bank: 2000.00€"}));
    Connection c;
    // 600 and not 1100, because the cancelled opening row does not count.
    EXPECT_EQ(format_eur(zahlungsart_stand(c, "Kassa", "2026-03-25")), "600,00 €");
    // The form gets two decimals, while the config keeps the shorter number text checked in the
    // next line.
    EXPECT_EQ(opening_prefill(c, "eroeffnung_kassa"), "600.00");
    EXPECT_EQ(get_config(c, "eroeffnung_kassa"), "600.0");
    EXPECT_TRUE(opening_exists(c));
}

TEST_F(DbTest, OpeningBalancesOfAnEarlierYearAreReplacedOnlyWhenConfirmed) {
    save_opening(admin(), "500", "2000", QDate(2025, 3, 25));
    const int vorher = count_of("SELECT COUNT(*) FROM audit_log");
    // a year later: the earlier year's reports would change
    try {
        save_opening(admin(), "818,09", "5923,44", QDate(2026, 1, 15));
        // Reached only when nothing was thrown, so a silent replacement fails the test.
        FAIL() << "ohne Rückfrage ersetzt";
    } catch (const FruehereEroeffnungError &e) {
        EXPECT_EQ(e.title(), "Eröffnungssaldo");
        EXPECT_TRUE(e.message().startsWith("Die Anfangsbestände sind bereits zum 01.01.2025 erfasst, in einem früheren "
                                           "Wirtschaftsjahr."))
            << e.message().toStdString();
    }
    // The refusal must come before the first write: neither the audit log nor the old opening rows
    // may have changed.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM audit_log"), vorher);
    EXPECT_EQ(rows_of("SELECT belegnr, storniert, datum FROM buchungen ORDER BY id"),
              QStringList({"ERÖFFNUNG-KASSA|0|2025-01-01", "ERÖFFNUNG-BANK|0|2025-01-01"}));
    // within the same year a correction needs no question; confirmed, the later year takes them
    save_opening(admin(), "600", "2000", QDate(2025, 12, 31));
    // The last argument is the confirmation. Without it this call would throw as the one above
    // did, since the current opening still lies in 2025.
    save_opening(admin(), "818,09", "5923,44", QDate(2026, 1, 15), true);
    // The filter on storniert leaves just the 2026 rows, which shows that confirming cancelled
    // those of 2025.
    EXPECT_EQ(rows_of("SELECT belegnr, datum, betrag FROM buchungen WHERE storniert = 0 ORDER BY id"),
              QStringList({"ERÖFFNUNG-KASSA|2026-01-01|818.09", "ERÖFFNUNG-BANK|2026-01-01|5923.44"}));
}

TEST_F(DbTest, OpeningBalanceInputIsChecked) {
    auto refusal = [](const QString &k, const QString &b) {
        try {
            save_opening(admin(), k, b);
        } catch (const InputError &e) {
            return e.title() + "/" + e.message();
        }
        return QStringLiteral("ok");
    };
    // One unreadable amount refuses the whole input, although the cash amount is fine.
    EXPECT_EQ(refusal("500", "12.345,67"), "Fehler/Bitte gültige Beträge eingeben.");
    EXPECT_EQ(refusal("-1", ""), "Fehler/Bitte gültige Beträge eingeben.");
    // An empty field and a zero both mean no amount. With no earlier opening to cancel, nothing
    // remains to be done, and a hint is given instead of an error.
    EXPECT_EQ(refusal("", " 0 "), "Hinweis/Keine Beträge eingegeben.");
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM buchungen"), 0);
    EXPECT_EQ(refusal("500", "12345,67"), "ok");
    EXPECT_EQ(rows_of("SELECT betrag FROM buchungen WHERE belegnr = 'ERÖFFNUNG-BANK'"), QStringList({"12345.67"}));
    // cash 0 afterwards cancels the cash opening booking without a replacement
    EXPECT_EQ(refusal("0", "12345,67"), "ok");
    // The row from the "500" entry still exists but is cancelled, so the count is restricted to
    // storniert = 0.
    EXPECT_EQ(count_of("SELECT COUNT(*) FROM buchungen WHERE belegnr = 'ERÖFFNUNG-KASSA' AND storniert = 0"), 0);
    // Shows that these amounts are accepted from an admin, so the exception below can be put down
    // to the role.
    EXPECT_EQ(refusal("1", "1"), "ok");
    const UserRecord m = user_of("Mitglied");
    EXPECT_THROW(save_opening(m, "1", "1"), InputError);
}
