#pragma once

#include "security/login.h"

#include <QString>
#include <QStringList>

namespace velmora {

/// Everything a role may or may not do: opening the pages of a kind and the
/// operations inside pages. `roles_with` is the one table that holds which
/// role has which right; the navigation, the pages and the command line ask it.
enum class Recht {
    // pages
    Lesen,              // dashboard, bookings list, members, projects, search, knowledge pages, chart of accounts (view), settings
    Buchen,             // new booking, transfer
    BerichteLesen,      // income/expense statement, asset overview, cash book, bank book
    Pruefen,            // audit report, random sample
    Finanzen,           // invoices, donation confirmations, PRAE, tax overview
    Aenderungsprotokoll,// change log
    // operations inside pages
    KontenBearbeiten,   // edit the chart of accounts
    EinstellungenAendern, // settings that change the books or the documents: fiscal-year start,
                          // tax flags, master data (bank, numbers, address, officers), payment
                          // types, backup now and restore; everyone else sees them read-only
    Stornieren,         // cancel a booking
    Eroeffnung,         // opening balances
    Wiederherstellen,   // restore a backup (replaces the whole books); held exactly by
                        // the roles of EinstellungenAendern
    EulaZuruecksetzen,  // reset the legal acceptance
    Benutzerverwaltung, // the user page: create users, reset passwords
    Notfallschluessel,  // make a new recovery key (revokes the old one for new backups)
};

/// Every right, in declaration order (for tables and tests).
const QList<Recht> &ALL_RECHTE();

/// "Admin", "Kassier", "Obmann", "Rechnungspruefer", "Mitglied".
const QStringList &ALL_ROLES();

/// A role as people read it: the stored key is written without umlaut
/// ("Rechnungspruefer"), the name shown is "Rechnungsprüfer".
QString rolle_anzeige(const QString &rolle);
/// The stored key of a role typed as its key or as its shown name (case
/// ignored), or empty when it names no role.
QString rolle_aus_text(const QString &text);

/// The roles that hold a right.
QStringList roles_with(Recht recht);
bool role_has(const QString &rolle, Recht recht);
bool has_recht(const UserRecord &user, Recht recht);

/// Throws RechtError ("Keine Berechtigung für diese Aktion.") unless the user
/// may open the page with this navigation key.
void require_page(const UserRecord &user, const QString &key);
/// The same for an operation inside a page.
void require_recht(const UserRecord &user, Recht recht);

} // namespace velmora
