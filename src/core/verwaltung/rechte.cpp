#include "verwaltung/rechte.h"

#include "app/navigation.h"
#include "util/errors.h"

namespace velmora {
namespace {
[[noreturn]] void refuse() { throw RechtError(); }
} // namespace

QStringList roles_with(Recht recht) {
    switch (recht) {
    case Recht::KontenBearbeiten:
    case Recht::ZahlungsartAnlegen:
    case Recht::Stornieren:
    case Recht::Eroeffnung: return {QStringLiteral("Admin"), QStringLiteral("Kassier")};
    case Recht::EulaZuruecksetzen:
    case Recht::Benutzerverwaltung: return {QStringLiteral("Admin")};
    }
    return {};
}

bool has_recht(const UserRecord &user, Recht recht) { return roles_with(recht).contains(user.rolle); }

void require_page(const UserRecord &user, const QString &key) {
    if (!role_may_open(user.rolle, key))
        refuse();
}

void require_recht(const UserRecord &user, Recht recht) {
    if (!has_recht(user, recht))
        refuse();
}

} // namespace velmora
