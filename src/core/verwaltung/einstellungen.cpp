/*
 * Loads, checks and saves the association's settings: master data, fiscal-year start, two tax
 * flags, payment types, a user's visible menu and the legal acceptance. Most values are key/value
 * configuration, and one field table decides which master-data keys are read and in which order
 * they are saved. The savers for shared settings test the caller's right and the input, then write
 * values and audit entries through one connection and commit once at the end. Changing a single
 * setting by key runs through the same storing functions as the page. Copying the statutes only
 * places the file; its path is stored by a separate save.
 */
#include "verwaltung/einstellungen.h"

#include "app/navigation.h"
#include "config/constants.h"
#include "config/paths.h"
#include "db/audit.h"
#include "db/config_store.h"
#include "db/settings.h"
#include "db/connection.h"
#include "db/write_lock.h"
#include "security/passwords.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "verwaltung/bankverbindung.h"
#include "verwaltung/rechte.h"
#include "buchhaltung/wirtschaftsjahr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace velmora {

// This table drives loading, saving, validation and the keys set_einstellung accepts, so a new
// master-data field needs only a row here. The two numbers after the hint are row and column and
// start again in each block: vereinsname and vereins_iban both sit at 0, 0. Labels of required
// fields must end in exactly " *", because that ending is cut off for messages and listings.
const QList<StammdatenFeld> &STAMMDATEN_FELDER() {
    static const QList<StammdatenFeld> f{
        {"vereinsname", "Vereinsname *", 420, "Vollständiger Vereinsname lt. Statuten", 0, 0, true, "verein"},
        {"gruendungsdatum", "Gründungsdatum", 150, "TT.MM.JJJJ", 0, 1, false, "verein"},
        {"vereinsadresse", "Straße + Hausnr. *", 300, "Musterstraße 1", 1, 0, true, "verein"},
        {"vereins_plz", "PLZ *", 80, "1010", 2, 0, true, "verein"},
        {"vereins_ort", "Ort *", 220, "Wien", 2, 1, true, "verein"},
        {"zvr_zahl", "ZVR-Zahl *", 180, "ZVR 123456789", 3, 0, true, "verein"},
        {"uid_nummer", "UID-Nummer", 180, "ATU12345678 (falls vorhanden)", 3, 1, false, "verein"},
        {"steuernummer", "Steuernummer", 180, "12 345/6789 (falls vorhanden)", 4, 0, false, "verein"},
        {"so_nummer", "SO-Nr. (Spenden-BMF)", 180, "SO 12345 (falls spendenbegünstigt)", 4, 1, false, "verein"},
        {"vereins_telefon", "Telefon", 200, "+43 1 234 5678", 5, 0, false, "verein"},
        {"vereins_email", "E-Mail *", 280, "office@meinverein.at", 5, 1, true, "verein"},
        {"vereins_website", "Website", 280, "www.meinverein.at", 6, 0, false, "verein"},
        {"vereins_iban", "IBAN *", 280, "AT12 3456 7890 1234 5678", 0, 0, true, "bank"},
        {"vereins_bic", "BIC/SWIFT", 140, "BKAUATWW", 0, 1, false, "bank"},
        {"vereins_bank", "Bankname", 250, "z.B. Raiffeisen, Erste", 1, 0, false, "bank"},
        {"obmann_name", "Obmann/Obfrau *", 300, "Titel Vorname Nachname", 0, 0, true, "vorstand"},
        {"kassier_name", "Kassier/in *", 300, "Titel Vorname Nachname", 0, 1, true, "vorstand"},
        {"schriftfuehrer_name", "Schriftführer/in", 300, "Titel Vorname Nachname", 1, 0, false, "vorstand"},
    };
    return f;
}

// The result holds an entry for every field of the table, empty when nothing is stored, so callers
// can tell the fields apart without testing for missing keys.
QMap<QString, QString> load_stammdaten(Connection &conn) {
    QMap<QString, QString> m;
    for (const auto &f : STAMMDATEN_FELDER())
        m[f.key] = get_config(conn, f.key, QString());
    // The statutes are always kept in the receipt folder; only their name is
    // taken from the books. Books restored into another folder then find
    // them there, and a path set elsewhere leads nowhere outside it.
    const QString name = QFileInfo(setting::STATUTEN_PFAD.get(conn)).fileName();
    // A stored "/alt/belege/Statuten.pdf" is reduced to "Statuten.pdf" and joined to the current
    // receipt folder. A name that einfacher_dateiname rejects yields an empty path.
    m[setting::STATUTEN_PFAD.key] = einfacher_dateiname(name) ? QDir(paths().belegDir).filePath(name) : QString();
    return m;
}

// Refuses every character below 0x20, which includes tab, line feed and carriage return, and also
// 0x7f. Empty text passes, so this does not enforce required fields.
void pruefe_einzeilig(const QString &feld, const QString &wert) {
    if (std::any_of(wert.begin(), wert.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7f; }))
        throw InputError(QStringLiteral("%1: Zeilenumbrüche und Steuerzeichen sind nicht erlaubt.").arg(feld));
}

namespace {

/// Stores the given master-data values (trimmed) and, when given, the
/// statutes path; one audit entry per changed key in field order.
int store_stammdaten(const UserRecord &user, const QMap<QString, QString> &eingabe,
                     const std::optional<QString> &statutenPfad) {
    // Tested here as well as in save_stammdaten, because set_einstellung calls this function
    // directly and makes no test of its own.
    require_recht(user, Recht::EinstellungenAendern);
    // the account goes into every invoice's payment code: stored in its
    // electronic form, and only when it is one
    QMap<QString, QString> werte = eingabe;
    // Only keys that were handed in are normalised. Assigning without the contains test would add
    // an empty IBAN to a save of, say, vereins_ort alone, and the stored account would then be
    // overwritten with nothing.
    for (const QString &key : {QStringLiteral("vereins_iban"), QStringLiteral("vereins_bic")})
        if (werte.contains(key))
            werte[key] = bank_kennung_normalisiert(werte.value(key));
    // the reasons name the account as it was typed
    if (!werte.value(QStringLiteral("vereins_iban")).isEmpty())
        if (const QString fehler = iban_fehler(eingabe.value(QStringLiteral("vereins_iban"))); !fehler.isEmpty())
            throw InputError(fehler);
    // An absent or empty BIC skips the check, as with the IBAN above, so either can be cleared
    // again.
    if (!werte.value(QStringLiteral("vereins_bic")).isEmpty())
        if (const QString fehler = bic_fehler(eingabe.value(QStringLiteral("vereins_bic"))); !fehler.isEmpty())
            throw InputError(fehler);
    // A missing key means "leave unchanged" and passes; a name that is present but blank is
    // refused. This lets a single other field be saved without sending the name along.
    if (werte.contains(QStringLiteral("vereinsname")) && werte.value(QStringLiteral("vereinsname")).trimmed().isEmpty())
        throw InputError(QStringLiteral("Vereinsname ist ein Pflichtfeld."));
    // one line each: a line break in the name would shift every field of the
    // payment code on the invoices
    for (const auto &f : STAMMDATEN_FELDER())
        pruefe_einzeilig(f.label.endsWith(QStringLiteral(" *")) ? f.label.chopped(2) : f.label, werte.value(f.key));
    // All checks stand before this point, so a refused value ends the call before any key is
    // written.
    return db_connection([&](Connection &c) {
        int changes = 0;
        // Writes one key only if it differs from the stored text. A key without a row reads as
        // empty, so saving an empty value for it writes nothing, logs nothing and does not count.
        auto one = [&](const QString &key, const QString &value) {
            const QString alt = get_config(c, key, QString());
            if (alt == value)
                return;
            set_config(c, key, value);
            AuditEntry e;
            e.tabelle = QStringLiteral("config");
            // The three texts go into one arg call on purpose: they are inserted in a single pass,
            // so a value that itself contains "%3" is logged as typed. Chained calls would replace
            // it.
            e.details = QStringLiteral("%1: '%2' → '%3'").arg(key, alt, value);
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
            ++changes;
        };
        // Trimming happens only now, after pruefe_einzeilig has seen the raw text. Surrounding
        // spaces are therefore dropped quietly, while a trailing line break in a name has already
        // been refused.
        for (const auto &f : STAMMDATEN_FELDER())
            if (werte.contains(f.key))
                one(f.key, werte.value(f.key).trimmed());
        // No value leaves the stored path alone; an empty text, which save_stammdaten can pass,
        // clears it.
        if (statutenPfad)
            one(setting::STATUTEN_PFAD.key, statutenPfad->trimmed());
        c.commit();
        return changes;
    });
}

} // namespace

// Stricter than store_stammdaten: value() returns empty for a missing key, so a map without
// vereinsname is refused too. The right is tested first so that a user without it gets the
// RechtError rather than a message about the input.
int save_stammdaten(const UserRecord &user, const QMap<QString, QString> &werte, const QString &statutenPfad) {
    require_recht(user, Recht::EinstellungenAendern);
    if (werte.value(QStringLiteral("vereinsname")).trimmed().isEmpty())
        throw InputError(QStringLiteral("Vereinsname ist ein Pflichtfeld."));
    return store_stammdaten(user, werte, statutenPfad);
}

QString stammdaten_info() {
    return QStringLiteral("Vereinsstammdaten gespeichert.\n\nDiese Daten werden auf Rechnungen, Spendenbestätigungen\n"
                          "und allen offiziellen Dokumenten verwendet.");
}

QString einstellungen_nur_lesen_hinweis() {
    return QStringLiteral("🔒  Vereinsstammdaten, Bankverbindung, Wirtschaftsjahr-Beginn, Steuer-Einstellungen, "
                          "Zahlungsarten und Datensicherung ändern nur Admin und Kassier – Sie sehen sie hier "
                          "schreibgeschützt. Ihre eigenen Einstellungen (Menüpunkte, Dashboard, Passwort) "
                          "können Sie selbst ändern.");
}

// Copies to a temporary name and then swaps it in, without touching the configuration; the caller
// has to save the returned path. The extension is part of the target name, so copying a .docx does
// not replace an existing Statuten.pdf.
QString copy_statuten(const UserRecord &user, const QString &source) {
    require_recht(user, Recht::EinstellungenAendern);
    const QString base = QFileInfo(source).fileName();
    // The last dot counts, and only when something precedes it: "Satzung.v2.pdf" gives ".pdf",
    // while ".pdf" and "Satzung" give no extension.
    const qsizetype dot = base.lastIndexOf(u'.');
    QString ext = dot > 0 ? base.mid(dot) : QString();
    // only the extension of the chosen name reaches the target name
    static const QRegularExpression safe(QStringLiteral("^\\.[\\p{L}\\p{N}_-]{1,32}$"));
    // An extension with a space or other sign, or with more than 32 characters, is dropped rather
    // than refused; the copy is then named just "Statuten".
    if (!safe.match(ext).hasMatch())
        ext.clear();
    const QDir dir(paths().belegDir);
    QDir().mkpath(dir.path());
    const QString target = dir.filePath(QStringLiteral("Statuten") + ext);
    // hidden, so that a leftover of a crash is never taken for a receipt
    // (the next start wipes it)
    const QString temp = dir.filePath(QStringLiteral(".Statuten") + ext + QStringLiteral(".tmp"));
    // QFile::copy does not overwrite an existing file, so a leftover temporary file would make the
    // copy below fail.
    QFile::remove(temp);
    QFile src(source);
    if (!QFileInfo(source).isFile())
        throw VereinError(QStringLiteral("Datei konnte nicht kopiert werden:\nDatei nicht gefunden: %1").arg(source));
    // Happens when the stored copy itself is chosen again. If the target does not exist yet, its
    // canonical path is empty, while the source, known to exist here, has a non-empty one, so the
    // two cannot match by accident.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return target;
    // copy beside the target first, so that a failed copy keeps the old one
    if (!src.copy(temp))
        throw VereinError(QStringLiteral("Datei konnte nicht kopiert werden:\n%1").arg(src.errorString()));
    {
        // The inner block closes this handle before replace_file moves the temporary file; an open
        // handle can block a rename on Windows.
        QFile t(temp);
        const QFileInfo info(source);
        // setFileTime needs an open file. If opening fails, for example because the copy took over
        // read-only permissions, the copy goes ahead without the source's times.
        if (t.open(QIODevice::ReadWrite)) {
            t.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
            t.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        }
    }
    // the copy keeps the source's permissions: owner-only like every
    // document of the association; then it replaces the old one in one step
    set_owner_only(temp);
    QString why;
    // On failure the temporary file is removed, and the message carries both the target and the
    // reason from replace_file.
    if (!replace_file(temp, target, &why)) {
        QFile::remove(temp);
        throw VereinError(QStringLiteral("Datei konnte nicht kopiert werden:\n%1\n%2").arg(target, why));
    }
    return target;
}

// save_wj reads the number in front of " - ", so that separator and the leading number must stay
// if the month names are edited.
const QStringList &wj_monate() {
    static const QStringList m{"1 - Jänner", "2 - Februar", "3 - März",     "4 - April",    "5 - Mai",       "6 - Juni",
                               "7 - Juli",   "8 - August",  "9 - September", "10 - Oktober", "11 - November", "12 - Dezember"};
    return m;
}

// Serves two callers: the page passes an entry such as "9 - September", set_einstellung passes
// bare digits such as "07".
QString save_wj(const UserRecord &user, const QString &tagText, const QString &monatEintrag) {
    require_recht(user, Recht::EinstellungenAendern);
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = tagText.trimmed();
    // The pattern admits only digits with an optional sign; toInt then reuses the same flag to
    // catch overflow. "99999999999" matches the pattern but does not fit an int, so okT becomes
    // false.
    bool okT = whole.match(t).hasMatch();
    const int tag = okT ? t.toInt(&okT) : 0;
    // "9 - September" gives "9". Without the separator, section returns the whole text, so "07"
    // stays "07" and is read as 7.
    const QString mText = monatEintrag.section(QStringLiteral(" - "), 0, 0).trimmed();
    bool okM = whole.match(mText).hasMatch();
    const int monat = okM ? mText.toInt(&okM) : 0;
    // The limit of 28 keeps the start day valid in every month, February included.
    if (!okT || !okM || tag < 1 || tag > 28 || monat < 1 || monat > 12)
        throw InputError(QStringLiteral("Ungültiger Tag (1-28) oder Monat"));
    db_connection([&](Connection &c) {
        // the old value as stored (empty without a row) for the audit entry
        const QString altT = get_config(c, setting::WJ_START_TAG.key, QString());
        const QString altM = get_config(c, setting::WJ_START_MONAT.key, QString());
        // The parsed numbers are stored, not the typed text, so "07" is saved as "7". The old
        // values must be read before this.
        setting::WJ_START_TAG.set(c, QString::number(tag));
        setting::WJ_START_MONAT.set(c, QString::number(monat));
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.feld = QStringLiteral("wirtschaftsjahr");
        e.alter_wert = QStringLiteral("%1.%2.").arg(altT, altM);
        e.neuer_wert = QStringLiteral("%1.%2.").arg(tag).arg(monat);
        // Unlike master data and tax flags, this entry is written even when day and month are the
        // same as before.
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
    return QStringLiteral("Wirtschaftsjahr-Beginn: %1.%2.").arg(tag).arg(monat);
}

SteuerFlags load_steuer(Connection &conn) {
    return {setting::KLEINUNTERNEHMER.get(conn), setting::KOEST_BEFREIT.get(conn)};
}

namespace {

/// Stores the given flags with one audit entry per changed flag.
int store_steuer(const UserRecord &user, std::optional<bool> kleinunternehmer, std::optional<bool> koestBefreit) {
    // An empty optional means "do not touch this flag", which is how set_einstellung changes one
    // flag without rewriting the other.
    require_recht(user, Recht::EinstellungenAendern);
    return db_connection([&](Connection &c) {
        int changes = 0;
        auto one = [&](const FlagSetting &flag, std::optional<bool> value) {
            if (!value)
                return;
            // Read before set, since afterwards the old text would be gone. The flag is written
            // even when the text is equal; only the audit entry and the count depend on a
            // difference.
            const QString alt = flag.text(c);
            const QString neu = FlagSetting::text_of(*value);
            flag.set(c, *value);
            if (alt == neu)
                return;
            AuditEntry e;
            e.tabelle = QStringLiteral("config");
            e.feld = flag.key;
            e.alter_wert = alt;
            e.neuer_wert = neu;
            audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
            ++changes;
        };
        one(setting::KLEINUNTERNEHMER, kleinunternehmer);
        one(setting::KOEST_BEFREIT, koestBefreit);
        c.commit();
        return changes;
    });
}

} // namespace

int save_steuer(const UserRecord &user, const SteuerFlags &flags) {
    return store_steuer(user, flags.kleinunternehmer, flags.koestBefreit);
}

// Blank input returns false before the right is tested, so it never raises an error.
bool add_zahlungsart(const UserRecord &user, const QString &nameIn) {
    const QString name = nameIn.trimmed();
    if (name.isEmpty())
        return false;
    require_recht(user, Recht::EinstellungenAendern);
    db_connection([&](Connection &c) {
        // Writing begins before the lookup so that no other writer can insert the same name
        // between the SELECT and the INSERT.
        begin_write(c);
        if (c.exists(QStringLiteral("SELECT 1 FROM zahlungsarten WHERE bezeichnung = ?"), {name}))
            throw InputError(QStringLiteral("Existiert bereits"));
        c.exec(QStringLiteral("INSERT INTO zahlungsarten (bezeichnung) VALUES (?)"), {name});
        audit_log(c, user.benutzername, QStringLiteral("INSERT"), QStringLiteral("zahlungsarten"), QVariant(), name);
        c.commit();
    });
    return true;
}

namespace {

QString flag_text(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

/// "1", "ja" → true; "0", "nein" → false.
std::optional<bool> read_flag(const QString &text) {
    // " JA " is read as true. Anything else, including empty text or "2", yields no value, so the
    // caller can report it instead of taking it for false.
    const QString t = text.trimmed().toLower();
    if (t == QStringLiteral("1") || t == QStringLiteral("ja"))
        return true;
    if (t == QStringLiteral("0") || t == QStringLiteral("nein"))
        return false;
    return std::nullopt;
}

QString plain_label(const QString &label) {
    QString l = label;
    if (l.endsWith(QStringLiteral(" *")))
        l.chop(2);
    return l;
}

} // namespace

// Each key listed here is one that set_einstellung accepts, and each value has a form it can read
// back. The statutes path is loaded too but gets no row, as it is not in the field table.
QList<EinstellungZeile> einstellungen_zeilen(Connection &conn) {
    QList<EinstellungZeile> rows;
    const QMap<QString, QString> stamm = load_stammdaten(conn);
    for (const auto &f : STAMMDATEN_FELDER())
        rows << EinstellungZeile{f.key, plain_label(f.label), stamm.value(f.key)};
    int tag = 1, monat = 1;
    wj_start(conn, tag, monat);
    // Both numbers are padded to two digits: day 1 and month 7 give "01.07".
    rows << EinstellungZeile{QStringLiteral("wj_start"), QStringLiteral("Wirtschaftsjahr-Beginn (TT.MM)"),
                             QStringLiteral("%1.%2").arg(tag, 2, 10, QLatin1Char('0')).arg(monat, 2, 10, QLatin1Char('0'))};
    const SteuerFlags st = load_steuer(conn);
    rows << EinstellungZeile{QStringLiteral("kleinunternehmer"), QStringLiteral("Kleinunternehmerregelung (1/0)"),
                             flag_text(st.kleinunternehmer)}
         << EinstellungZeile{QStringLiteral("koest_befreit"), QStringLiteral("Körperschaftsteuer-befreit (1/0)"),
                             flag_text(st.koestBefreit)};
    return rows;
}

// Picks the storing function by key. The right is tested inside that function, so an unknown key
// or badly formed value is reported first.
QString set_einstellung(const UserRecord &user, const QString &keyIn, const QString &value) {
    const QString key = keyIn.trimmed();
    if (key == QStringLiteral("wj_start")) {
        // "1.7", "01.07" or "01.07."
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.?$"));
        // Only the form is checked here; the range is left to save_wj. "31.12" matches the pattern
        // but is refused there because the day exceeds 28.
        const QRegularExpressionMatch m = form.match(value.trimmed());
        if (!m.hasMatch())
            throw InputError(QStringLiteral("Wirtschaftsjahr-Beginn bitte als TT.MM angeben (z.B. 01.07)."));
        return save_wj(user, m.captured(1), m.captured(2));
    }
    if (key == QStringLiteral("kleinunternehmer") || key == QStringLiteral("koest_befreit")) {
        const std::optional<bool> on = read_flag(value);
        if (!on)
            throw InputError(QStringLiteral("%1 erwartet 1 oder 0 (ja oder nein).").arg(key));
        if (key == QStringLiteral("kleinunternehmer"))
            store_steuer(user, on, std::nullopt);
        else
            store_steuer(user, std::nullopt, on);
        return QStringLiteral("Steuerliche Einstellungen gespeichert.");
    }
    const auto &felder = STAMMDATEN_FELDER();
    // Without this test an unknown key would be ignored silently, because store_stammdaten walks
    // the field table and not the map it is given.
    const bool known = std::any_of(felder.begin(), felder.end(), [&](const StammdatenFeld &f) { return f.key == key; });
    if (!known)
        throw InputError(QStringLiteral("Unbekannte Einstellung: %1").arg(key));
    // this one key only, so that nothing else a page saved meanwhile is undone
    store_stammdaten(user, {{key, value}}, std::nullopt);
    return QStringLiteral("Vereinsstammdaten gespeichert.");
}

QStringList get_menu_visibility(Connection &conn, qint64 userId) {
    return visible_menu_keys(setting::menu_visible(userId).get(conn));
}

// The settings key is added before duplicates are removed, so it appears exactly once whether or
// not the caller sent it. An empty list is stored as ["einstellungen"].
void save_menu_visibility(qint64 userId, const QStringList &keysIn) {
    QStringList keys = keysIn;
    keys << QStringLiteral("einstellungen");
    keys.removeDuplicates();
    std::sort(keys.begin(), keys.end());
    QJsonArray a;
    for (const auto &k : keys)
        a.append(k);
    db_connection([&](Connection &c) {
        setting::menu_visible(userId).set(c, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)));
        c.commit();
    });
}

// Sets only the acceptance flag; the version and date that eula_line shows are not written here.
// The audit entry is made even if the flag was already "0".
void reset_eula(const UserRecord &user) {
    require_recht(user, Recht::EulaZuruecksetzen);
    db_connection([&](Connection &c) {
        const QString alt = setting::EULA_ACCEPTED.text(c);
        setting::EULA_ACCEPTED.set(c, false);
        AuditEntry e;
        e.tabelle = QStringLiteral("config");
        e.feld = setting::EULA_ACCEPTED.key;
        e.alter_wert = alt;
        e.neuer_wert = QStringLiteral("0");
        audit_log(c, user.benutzername, QStringLiteral("UPDATE"), e);
        c.commit();
    });
}

// A missing version or date is shown as a dash, so the line keeps its form before any acceptance.
QString eula_line(Connection &conn) {
    QString v = setting::EULA_VERSION.get(conn);
    QString d = setting::EULA_ACCEPTED_AT.get(conn);
    if (v.isEmpty())
        v = QStringLiteral("–");
    if (d.isEmpty())
        d = QStringLiteral("–");
    return QStringLiteral("EULA v%1 akzeptiert am: %2").arg(v, d);
}

// Runs its counts afresh on each call. The empty string in the list is a deliberate spacer line
// and counts among the nine.
QStringList info_lines(Connection &c) {
    auto n = [&](const char *sql) { return c.scalar(QString::fromLatin1(sql)).toLongLong(); };
    return {QStringLiteral("VelmoraVerein v%1").arg(VERSION),
            QStringLiteral("E/A-Rechnung mit Umbuchungen, Belegverwaltung & Audit-Trail"),
            QStringLiteral("Entwickelt unter Berücksichtigung der BAO (§§131, 132) | Vereinsgesetz 2002 (§21 VerG)"),
            QStringLiteral("Abweichendes Wirtschaftsjahr unterstützt"),
            QStringLiteral("Passwort-Sicherheit: %1")
                .arg(bcrypt_available() ? QStringLiteral("bcrypt") : QStringLiteral("SHA256 (unsicher!)")),
            QString(),
            QStringLiteral("Konten: %1 | Buchungen: %2 (+ %3 storniert) | Belege: %4")
                .arg(n("SELECT COUNT(*) FROM konten"))
                .arg(n("SELECT COUNT(*) FROM buchungen WHERE storniert = 0"))
                .arg(n("SELECT COUNT(*) FROM buchungen WHERE storniert = 1"))
                .arg(n("SELECT COUNT(*) FROM belege")),
            QStringLiteral("Audit-Einträge: %1 | Aktive Benutzer: %2")
                .arg(n("SELECT COUNT(*) FROM audit_log"))
                .arg(n("SELECT COUNT(*) FROM benutzer WHERE aktiv = 1")),
            QStringLiteral("Datenbank: %1").arg(c.path())};
}

} // namespace velmora
