#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

class Connection;

/// The association's address as the settings page keeps it: street and
/// number (`vereinsadresse`), postcode (`vereins_plz`) and town
/// (`vereins_ort`). Every document reads it through vereinsadresse().
struct Vereinsadresse {
    QString strasse;
    QString plz;
    QString ort;

    /// "{plz} {ort}", trimmed.
    QString plz_ort() const;
    /// "{strasse}, {plz} {ort}", empty parts left out.
    QString einzeilig() const;
    /// The street line and the postcode-and-town line, empty ones left out.
    QStringList zeilen() const;
    bool leer() const { return strasse.isEmpty() && plz.isEmpty() && ort.isEmpty(); }
    bool vollstaendig() const { return !strasse.isEmpty() && !plz.isEmpty() && !ort.isEmpty(); }
};

/// A whole address typed on one line ("Hauptplatz 1, 9220 Velden", also
/// "A-9220" or a line break instead of the comma) split into its parts;
/// nothing when it does not read as street, postcode and town.
std::optional<Vereinsadresse> zerlege_adresse(const QString &ganz);

/// The parts as stored, made whole: a street field that holds the whole
/// address is split when postcode and town are empty, and loses a
/// repeated "{plz} {ort}" when they are set. Parts trimmed.
Vereinsadresse normalisiere_adresse(const QString &strasse, const QString &plz, const QString &ort);

/// The association's address from the settings, normalised.
Vereinsadresse vereinsadresse(Connection &conn);

/// Writes the three settings (never commits).
void speichere_vereinsadresse(Connection &conn, const Vereinsadresse &a);

} // namespace velmora
