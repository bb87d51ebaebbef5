/*
 * Reads and writes the association's address and brings it into one form, with street, postcode
 * and town apart. Reading passes the three stored texts through normalisiere_adresse, which
 * untangles a street field holding the whole address; the stored values stay as they are until
 * speichere_vereinsadresse is called.
 */
#include "verwaltung/vereinsadresse.h"

#include "db/config_store.h"
#include "db/connection.h"

#include <QRegularExpression>

namespace velmora {

// Trimming removes the blank left over when either part is empty.
QString Vereinsadresse::plz_ort() const { return QStringLiteral("%1 %2").arg(plz, ort).trimmed(); }

QStringList Vereinsadresse::zeilen() const {
    QStringList z;
    if (!strasse.isEmpty())
        z << strasse;
    if (!plz_ort().isEmpty())
        z << plz_ort();
    return z;
}

QString Vereinsadresse::einzeilig() const { return zeilen().join(QStringLiteral(", ")); }

// "Hauptstraße 5, A-1010 Wien" gives "Hauptstraße 5", "1010" and "Wien"; the country letter is
// dropped. Text without a separator before the postcode gives no value.
std::optional<Vereinsadresse> zerlege_adresse(const QString &ganz) {
    // street and number, a comma (or line break), then a four- or
    // five-digit postcode, optionally with the country letter, and the town
    static const QRegularExpression re(
        QStringLiteral("^\\s*(.+?)\\s*[,\\n]\\s*(?:[A-Z]{1,2}\\s*-\\s*)?([0-9]{4,5})\\s+(\\S.*?)\\s*$"));
    const QRegularExpressionMatch m = re.match(ganz);
    if (!m.hasMatch())
        return std::nullopt;
    return Vereinsadresse{m.captured(1), m.captured(2), m.captured(3)};
}

Vereinsadresse normalisiere_adresse(const QString &strasseIn, const QString &plzIn, const QString &ortIn) {
    Vereinsadresse a{strasseIn.trimmed(), plzIn.trimmed(), ortIn.trimmed()};
    // If postcode or town contradicts the street text, or just one of them is filled, the street
    // stays whole so that nothing typed is lost.
    if (const auto z = zerlege_adresse(a.strasse)) {
        if (a.plz.isEmpty() && a.ort.isEmpty())
            return *z;
        // entered the other way: the street field repeats postcode and town
        if (z->plz == a.plz && z->ort.compare(a.ort, Qt::CaseInsensitive) == 0)
            a.strasse = z->strasse;
    }
    return a;
}

Vereinsadresse vereinsadresse(Connection &conn) {
    return normalisiere_adresse(get_config(conn, QStringLiteral("vereinsadresse")),
                                get_config(conn, QStringLiteral("vereins_plz")),
                                get_config(conn, QStringLiteral("vereins_ort")));
}

// Does not commit; that is left to the caller.
void speichere_vereinsadresse(Connection &conn, const Vereinsadresse &a) {
    set_config(conn, QStringLiteral("vereinsadresse"), a.strasse);
    set_config(conn, QStringLiteral("vereins_plz"), a.plz);
    set_config(conn, QStringLiteral("vereins_ort"), a.ort);
}

} // namespace velmora
