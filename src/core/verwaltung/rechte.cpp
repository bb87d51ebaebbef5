#include "verwaltung/rechte.h"

#include "app/navigation.h"
#include "util/errors.h"

namespace velmora {
namespace {
[[noreturn]] void refuse() { throw RechtError(); }

const QString A = QStringLiteral("Admin"), K = QStringLiteral("Kassier"), O = QStringLiteral("Obmann"),
              R = QStringLiteral("Rechnungspruefer"), M = QStringLiteral("Mitglied");
} // namespace

const QStringList &ALL_ROLES() {
    static const QStringList r{A, K, O, R, M};
    return r;
}

const QList<Recht> &ALL_RECHTE() {
    static const QList<Recht> r{Recht::Lesen,
                                Recht::Buchen,
                                Recht::BerichteLesen,
                                Recht::Pruefen,
                                Recht::Finanzen,
                                Recht::Aenderungsprotokoll,
                                Recht::KontenBearbeiten,
                                Recht::EinstellungenAendern,
                                Recht::Stornieren,
                                Recht::Eroeffnung,
                                Recht::Wiederherstellen,
                                Recht::EulaZuruecksetzen,
                                Recht::Benutzerverwaltung,
                                Recht::Notfallschluessel};
    return r;
}

QString rolle_anzeige(const QString &rolle) {
    return rolle == R ? QStringLiteral("Rechnungsprüfer") : rolle;
}

// Tries the key and the shown name of each role, so " rechnungsprüfer" and "RECHNUNGSPRUEFER" both
// give "Rechnungspruefer". Empty or unknown text gives an empty string, which holds no right.
QString rolle_aus_text(const QString &text) {
    const QString t = text.trimmed();
    for (const QString &r : ALL_ROLES())
        if (r.compare(t, Qt::CaseInsensitive) == 0 || rolle_anzeige(r).compare(t, Qt::CaseInsensitive) == 0) return r;
    return {};
}

QStringList roles_with(Recht recht) {
    switch (recht) {
    case Recht::Lesen: return {A, K, O, R, M};
    case Recht::Buchen: return {A, K, O};
    case Recht::BerichteLesen: return {A, K, O, R};
    case Recht::Pruefen: return {A, K, R};
    // the auditors read the change log and check its chain: the audit
    // report refers them to it
    case Recht::Aenderungsprotokoll: return {A, K, R};
    case Recht::Finanzen:
    case Recht::KontenBearbeiten:
    case Recht::Stornieren:
    case Recht::Eroeffnung: return {A, K};
    // the settings that go into the books and onto every document: the
    // IBAN on the invoices' payment code, the fiscal year of every report
    case Recht::EinstellungenAendern: return {A, K};
    // a restore is one of these settings: it replaces the books
    case Recht::Wiederherstellen: return roles_with(Recht::EinstellungenAendern);
    case Recht::EulaZuruecksetzen:
    case Recht::Benutzerverwaltung:
    case Recht::Notfallschluessel: return {A};
    }
    return {};
}

bool role_has(const QString &rolle, Recht recht) { return roles_with(recht).contains(rolle); }

bool has_recht(const UserRecord &user, Recht recht) { return role_has(user.rolle, recht); }

void require_page(const UserRecord &user, const QString &key) {
    if (!role_may_open(user.rolle, key))
        refuse();
}

void require_recht(const UserRecord &user, Recht recht) {
    if (!has_recht(user, recht))
        refuse();
}

} // namespace velmora
