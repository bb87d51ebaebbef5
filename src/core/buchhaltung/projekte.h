#pragma once

#include "security/login.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

struct ProjektZeile {
    qint64 id = 0;
    QString name;
    QString beschreibung;
    double einnahmen = 0;
    double ausgaben = 0;
    double budget = 0;
    bool aktiv = true;
    double ergebnis() const; // exact income minus expenses
    /// Projektname, Beschreibung, Einnahmen, Ausgaben, Ergebnis, Budget, Akt.
    QStringList cells() const;
};

/// All projects by name with their figures (non-cancelled "EA" bookings of
/// any date, summed exactly).
QList<ProjektZeile> list_projekte(Connection &conn);

/// The evaluation text of one project, line by line as the page shows it.
QString projekt_auswertung(Connection &conn, qint64 projektId);
inline const QString PROJEKT_AUSWERTUNG_LEER = QStringLiteral("Projekt auswählen um Auswertung zu sehen...");

/// Creates a project with its audit entry. The budget reads as an amount
/// ("," as point; empty = none). Throws InputError "Projektname eingeben",
/// "Budget ist kein gültiger Betrag: {text}" or "Projekt '{name}' existiert
/// bereits".
qint64 create_projekt(const UserRecord &user, const QString &name, const QString &beschreibung, const QString &budget);
/// "Projekt '{name}' angelegt"
QString projekt_info(const QString &name);

} // namespace velmora
