/*
 * Handles the first steps in a new database: accepting the legal texts and the wizard that names
 * the association, sets its fiscal-year start and can fill in example data. Two query functions
 * tell the caller whether a step is still due, and each has a counterpart that writes the settings
 * which make it answer false afterwards. The writing functions commit once at their end, while the
 * helpers for example rows leave the commit to finish_onboarding.
 */
#include "app/onboarding.h"

#include "buchhaltung/belegnr.h"
#include "config/logging.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/hash_kette.h"
#include "util/errors.h"
#include "util/heute.h"
#include "verwaltung/rechte.h"

#include <QDateTime>

namespace velmora {

// Raising EULA_VERSION is enough to ask everybody again, because the stored version then no longer
// equals the constant.
bool needs_legal_acceptance(Connection &conn) {
    return !setting::EULA_ACCEPTED.get(conn) || setting::EULA_VERSION.get(conn) != EULA_VERSION;
}

void accept_legal_texts(Connection &conn, const QDateTime &whenArg) {
    // The default argument is an invalid QDateTime, which stands for the current time.
    const QDateTime when = whenArg.isValid() ? whenArg : jetzt();
    setting::EULA_ACCEPTED.set(conn, true);
    setting::EULA_VERSION.set(conn, EULA_VERSION);
    setting::EULA_ACCEPTED_AT.set(conn, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    setting::EULA_ACCEPTED_BY.set(conn, QStringLiteral("Erstakzeptanz (vor Login)"));
    const QString text = QStringLiteral("Rechtliche Hinweise akzeptiert (EULA v%1)").arg(EULA_VERSION);
    audit_log(conn, QStringLiteral("System"), QStringLiteral("INSERT"),
              {.tabelle = QStringLiteral("config"), .details = text});
    // The four settings and the audit entry are committed together, and the log line follows only
    // once they are stored.
    conn.commit();
    log_info(text);
}

// All three conditions must hold, so giving the association another name outside the wizard also
// ends the question, even though ONBOARDING_DONE was never set.
bool needs_onboarding(Connection &conn, const UserRecord &user) {
    // the wizard sets the name and the fiscal-year start: who may change the settings
    return has_recht(user, Recht::EinstellungenAendern) && setting::VEREINSNAME.get(conn) == setting::VEREINSNAME.fallback &&
           !setting::ONBOARDING_DONE.get(conn);
}

// Never fails: the two fields are judged together, and one bad field resets both. An empty day
// with month "7" gives 1.7., while day "31" with month "3" gives 1.1. and not 1.3.
void onboarding_wj_start(const QString &tagText, const QString &monatText, int &tag, int &monat) {
    auto number = [](const QString &t, bool &ok) {
        const QString s = t.trimmed();
        // toInt would report an empty text as an error, so the default of 1 is handled before it.
        if (s.isEmpty()) {
            ok = true;
            return 1;
        }
        return s.toInt(&ok);
    };
    bool okT = false, okM = false;
    tag = number(tagText, okT);
    monat = number(monatText, okM);
    // Day 28 is the highest that exists in every month, February included, so the start date is
    // valid in any year.
    if (!okT || !okM || monat < 1 || monat > 12 || tag < 1 || tag > 28) {
        tag = 1;
        monat = 1;
    }
}

namespace {

struct Beispiel {
    int tage;
    const char *text;
    double betrag;
    const char *konto;
    const char *zahlungsart;
};

// tage counts back from the day of the wizard, so the rows run from oldest to newest. The texts
// hold umlauts and must be read with fromUtf8; konto and zahlungsart are plain ASCII.
const Beispiel kBuchungen[] = {
    {60, "Mitgliedsbeiträge Jänner", 1250.00, "4000", "Bank"},
    {55, "Gemeindeförderung 2025", 800.00, "4220", "Bank"},
    {50, "Spende Familie Huber", 200.00, "4100", "Bank"},
    {45, "Kursgebühren Yogakurs", 360.00, "4500", "Bank"},
    {40, "Monatsmiete Vereinslokal", 350.00, "5000", "Bank"},
    {35, "Strom/Wasser/Heizung Q1", 185.50, "5010", "Bank"},
    {30, "Büromaterial Papier & Toner", 42.90, "5100", "Kassa"},
    {25, "Mitgliedsbeiträge Februar", 1250.00, "4000", "Bank"},
    {20, "Internet & Telefon", 35.90, "5130", "Bank"},
    {15, "Haftpflichtversicherung", 280.00, "5210", "Bank"},
    {10, "Einnahmen Vereinsfest", 920.00, "4300", "Kassa"},
    {8, "Einkauf Getränke Vereinsfest", 310.00, "7010", "Kassa"},
    {5, "Bankspesen Q1", 12.50, "5170", "Bank"},
    {2, "Mitgliedsbeiträge März", 1250.00, "4000", "Bank"},
};

struct BeispielMitglied {
    const char *vorname;
    const char *nachname;
    const char *funktion;
};

const BeispielMitglied kMitglieder[] = {
    {"Maria", "Huber", "Obfrau"},    {"Thomas", "Maier", "Kassier"},    {"Anna", "Gruber", "Schriftführerin"},
    {"Franz", "Berger", "Mitglied"}, {"Sabine", "Steiner", "Mitglied"},
};

// Returns how many rows really went in, which can be fewer than the table holds.
int add_example_bookings(Connection &conn, const QDate &today) {
    int added = 0;
    for (const Beispiel &b : kBuchungen) {
        const QVariant konto = conn.scalar(QStringLiteral("SELECT id FROM konten WHERE kontonr = ?"),
                                           {QString::fromLatin1(b.konto)});
        const QVariant za = conn.scalar(QStringLiteral("SELECT id FROM zahlungsarten WHERE bezeichnung = ?"),
                                        {QString::fromLatin1(b.zahlungsart)});
        // A chart without this account or payment method is no error: the example is left out and
        // not counted.
        if (!konto.isValid() || !za.isValid()) continue;
        // With today at 10 January 2026, the row of 60 days ago falls on 11 November 2025, so one
        // run can touch two years.
        const QDate datum = today.addDays(-b.tage);
        // the normal receipt number, drawn for the booking's own year: the
        // examples run without gaps in every year they touch
        QString belegnr = naechste_belegnr(conn, QString(), datum);
        // Counts the running number up until it is free. The part up to the last hyphen stays, and
        // the number is padded to at least four digits: 7 becomes "0008", 9999 becomes "10000".
        while (!check_belegnr_unique(conn, belegnr))
            belegnr = belegnr.left(belegnr.lastIndexOf(u'-') + 1) +
                      QStringLiteral("%1").arg(belegnr_laufnummer(belegnr) + 1, 4, 10, QLatin1Char('0'));
        try {
            conn.exec(
                QStringLiteral("INSERT INTO buchungen (datum, belegnr, buchungstyp, konto_id, beschreibung, "
                               "betrag, zahlungsart_id, benutzer_id, erstellt_am) "
                               "VALUES (?, ?, 'EA', ?, ?, ?, ?, 1, jetzt())"),
                {datum.toString(Qt::ISODate), belegnr, konto, beispiel_text(QString::fromUtf8(b.text)), b.betrag, za});
            // every booking has its INSERT entry: it seals the booking into the hash chain
            audit_log(conn, QStringLiteral("System"), QStringLiteral("INSERT"), QStringLiteral("buchungen"),
                      conn.lastInsertId(), QStringLiteral("Beispielbuchung: %1").arg(belegnr));
            ++added;
        } catch (const std::exception &e) {
            // A row the table refuses is left out; the others still go in.
            log_debug(QStringLiteral("Beispielbuchung %1 übersprungen: %2").arg(belegnr, error_text(e)));
        }
    }
    return added;
}

// Unlike the bookings, a failing insert is not caught here; the exception leaves finish_onboarding
// before its commit.
int add_example_members(Connection &conn, const QDate &today) {
    int added = 0;
    int pos = 0;
    const QString eintritt = today.addDays(-365).toString(Qt::ISODate);
    for (const BeispielMitglied &m : kMitglieder) {
        // Counts skipped rows too, so each example keeps its number: if M-0002 is already taken,
        // the third example still becomes M-0003.
        ++pos;
        const QString nr = QStringLiteral("M-%1").arg(pos, 4, 10, QLatin1Char('0'));
        if (conn.exists(QStringLiteral("SELECT 1 FROM mitglieder WHERE mitgliedsnr = ?"), {nr})) continue;
        conn.exec(QStringLiteral(
                      "INSERT INTO mitglieder (mitgliedsnr, vorname, nachname, funktion, mitgliedsbeitrag, "
                      "status, eintrittsdatum, erstellt_am, erstellt_von) "
                      "VALUES (?, ?, ?, ?, 50, 'aktiv', ?, jetzt(), 'System')"),
                  {nr, QString::fromUtf8(m.vorname), QString::fromUtf8(m.nachname),
                   QString::fromUtf8(m.funktion), eintritt});
        ++added;
    }
    return added;
}

} // namespace

// The suffix marks the rows as examples, so that they can be told from real bookings in the
// journal.
QString beispiel_text(const QString &text) { return text + QStringLiteral(" (Beispiel)"); }

OnboardingResult finish_onboarding(Connection &conn, const QString &vereinsnameIn, const QString &tagText,
                                   const QString &monatText, bool beispieldaten, const QDate &todayArg) {
    // Trimmed first, so a name of blanks alone is refused like an empty one, before any setting is
    // written.
    const QString name = vereinsnameIn.trimmed();
    if (name.isEmpty())
        throw InputError(QStringLiteral("Bitte geben Sie einen Vereinsnamen ein."),
                         QStringLiteral("Vereinsname"));
    int tag = 1, monat = 1;
    onboarding_wj_start(tagText, monatText, tag, monat);
    const QDate today = todayArg.isValid() ? todayArg : heute();
    OnboardingResult r;
    setting::VEREINSNAME.set(conn, name);
    setting::WJ_START_MONAT.set(conn, QString::number(monat));
    setting::WJ_START_TAG.set(conn, QString::number(tag));
    setting::ONBOARDING_DONE.set(conn, true);
    // Has to come after the two WJ_START settings, or the seal would cover the old start of the
    // year.
    seal_master_data(conn); // the fiscal year's start is sealed with the chart
    if (beispieldaten) {
        r.buchungen = add_example_bookings(conn, today);
        r.mitglieder = add_example_members(conn, today);
    }
    // Settings, seal and example rows become permanent together; an exception before this point
    // skips the commit.
    conn.commit();
    return r;
}

} // namespace velmora
