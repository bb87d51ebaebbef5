#pragma once

#include <QString>

namespace velmora {

class Connection;

/// One text setting of the `config` table: its key and its default in one
/// place. Reading a key without a row gives the default.
struct TextSetting {
    QString key;
    QString fallback;

    QString get(Connection &conn) const;
    /// Stores the value; does not commit.
    void set(Connection &conn, const QString &value) const;
    /// Stores the default when the key has no row yet; does not commit.
    void seed(Connection &conn) const;
};

/// A yes/no setting, stored as "1" or "0".
struct FlagSetting {
    QString key;
    bool fallback = false;

    bool get(Connection &conn) const;
    /// The stored text, or the default's text when the key has no row.
    QString text(Connection &conn) const;
    void set(Connection &conn, bool value) const;
    void seed(Connection &conn) const;
    static QString text_of(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
};

/// Every setting the program keeps, with its default.
namespace setting {

inline const TextSetting VEREINSNAME{QStringLiteral("vereinsname"), QStringLiteral("Mein Verein")};
inline const TextSetting WJ_START_TAG{QStringLiteral("wj_start_tag"), QStringLiteral("1")};
inline const TextSetting WJ_START_MONAT{QStringLiteral("wj_start_monat"), QStringLiteral("1")};
inline const TextSetting WAEHRUNG{QStringLiteral("waehrung"), QStringLiteral("EUR")};
inline const FlagSetting KLEINUNTERNEHMER{QStringLiteral("kleinunternehmer"), true};
inline const FlagSetting KOEST_BEFREIT{QStringLiteral("koest_befreit"), true};
inline const TextSetting STATUTEN_PFAD{QStringLiteral("statuten_pfad"), QString()};
// A random identifier of these books, written into every backup: a backup of
// another association's books is told by it.
inline const TextSetting VEREIN_KENNUNG{QStringLiteral("verein_kennung"), QString()};
// The database key wrapped under the recovery key (JSON: salt, iterations,
// token, schluessel_id, erstellt). The recovery key itself is kept nowhere.
inline const TextSetting WIEDERHERSTELLUNG{QStringLiteral("wiederherstellung_schluessel"), QString()};
// "Zweiter Sicherungsort": a folder that receives a checked copy of every
// backup, and since when it could not be reached (empty while it can).
inline const TextSetting ZWEITER_SICHERUNGSORT{QStringLiteral("zweiter_sicherungsort"), QString()};
inline const TextSetting ZWEITER_ORT_FEHLT_SEIT{QStringLiteral("zweiter_sicherungsort_fehlt_seit"), QString()};
inline const FlagSetting ONBOARDING_DONE{QStringLiteral("onboarding_done"), false};

// The legal acceptance.
inline const FlagSetting EULA_ACCEPTED{QStringLiteral("eula_accepted"), false};
inline const TextSetting EULA_VERSION{QStringLiteral("eula_version"), QString()};
inline const TextSetting EULA_ACCEPTED_AT{QStringLiteral("eula_accepted_at"), QString()};
inline const TextSetting EULA_ACCEPTED_BY{QStringLiteral("eula_accepted_by"), QString()};

// The opening balances as entered (exact decimal text).
inline const TextSetting EROEFFNUNG_KASSA{QStringLiteral("eroeffnung_kassa"), QStringLiteral("0")};
inline const TextSetting EROEFFNUNG_BANK{QStringLiteral("eroeffnung_bank"), QStringLiteral("0")};

// Bank statements: the association's account (entered with the master
// data) and the generic CSV profile's column mapping (JSON).
inline const TextSetting VEREINS_IBAN{QStringLiteral("vereins_iban"), QString()};
inline const TextSetting BANK_CSV_ZUORDNUNG{QStringLiteral("bank_csv_zuordnung"), QString()};

// Per user: the visible menu items (a JSON array; none = all) and the
// dashboard tiles.
TextSetting menu_visible(qint64 userId);
TextSetting dashboard_tiles(qint64 userId);
/// Per user: the digest of the password hash that the start-up check found
/// not to be the former built-in default (see init_db).
TextSetting default_password_checked(qint64 userId);

} // namespace setting

} // namespace velmora
