/*
 * Supplies the program's fixed texts, its colour palette and the logo height. The texts are
 * QString globals filled from the build settings at program start, so initialisers of globals in
 * other source files cannot rely on them being ready. The palette sits inside a function instead
 * and is built on the first call.
 */
#include "config/constants.h"

#include "build_settings.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace velmora {

const QString VERSION = QString::fromLatin1(build::kVersion);
const QString CLAIM = QStringLiteral(
    "Einfache Vereinsbuchhaltung für Österreich – entwickelt unter Berücksichtigung der BAO-Anforderungen.");
const QString SUPPORT_EMAIL = QString::fromUtf8(build::kSupportEmail);
const QString WEBSITE = QString::fromUtf8(build::kWebsite);
namespace {

/// The imprint from the build settings; a line whose value is empty is left out.
QString make_impressum() {
    // Trimming here means that a build value of blanks only counts as empty, and add() then drops
    // its line.
    const auto u = [](const char *v) { return QString::fromUtf8(v).trimmed(); };
    QStringList lines{QStringLiteral("Impressum"), QString()};
    // Captures lines by reference, so the order of the calls below is the order of the imprint.
    const auto add = [&lines](const QString &label, const QString &value) {
        if (!value.isEmpty()) lines << label + QStringLiteral(": ") + value;
    };
    add(QStringLiteral("Medieninhaber, Hersteller und Herausgeber"), u(build::kMakerName));
    add(QStringLiteral("Rechtsform"), u(build::kMakerLegalForm));
    add(QStringLiteral("Inhaberin/Inhaber bzw. vertretungsbefugt"), u(build::kMakerOwner));
    add(QStringLiteral("Anschrift"), u(build::kMakerAddress));
    add(QStringLiteral("Telefon"), u(build::kMakerPhone));
    add(QStringLiteral("E-Mail"), u(build::kSupportEmail));
    add(QStringLiteral("Web"), u(build::kWebsite));
    add(QStringLiteral("UID-Nummer"), u(build::kMakerUid));
    add(QStringLiteral("Firmenbuch"), u(build::kMakerRegister));
    add(QStringLiteral("Unternehmensgegenstand"), u(build::kMakerActivity));
    add(QStringLiteral("Gewerbebehörde"), u(build::kMakerAuthority));
    add(QStringLiteral("Kammerzugehörigkeit"), u(build::kMakerChamber));
    // This value is fixed in the code, so the line appears whatever the build settings hold.
    add(QStringLiteral("Anwendbare Rechtsvorschriften"),
        QStringLiteral("Gewerbeordnung (GewO), abrufbar im Rechtsinformationssystem des Bundes (www.ris.bka.gv.at)"));
    lines << QString()
          << QStringLiteral("Blattlinie: Informationen zum Programm VelmoraVerein, seinen Lizenzbedingungen und "
                            "seiner Unterstützung.")
          << QString()
          << QStringLiteral("VelmoraVerein ist ein Hilfsmittel für die Buchführung von Vereinen. "
                            "Es ersetzt keine steuerliche oder rechtliche Beratung.");
    // The blank line is added together with the note, so an empty note leaves no gap at the end.
    const QString note = u(build::kMakerExampleNote);
    if (!note.isEmpty()) lines << QString() << QStringLiteral("Hinweis: ") + note;
    return lines.join(u'\n');
}

} // namespace

// Calls only make_impressum(), which reads the build values directly and needs none of the globals
// above.
const QString IMPRESSUM = make_impressum();

const QMap<QString, QString> &palette() {
    // Built once and kept until the program ends, so callers may hold on to the returned
    // reference. Some roles share a colour on purpose of lookup by role: "primary" and
    // "sidebar_active" are separate entries and must be changed separately.
    static const QMap<QString, QString> c{
        {"primary", "#6B7F2A"},       {"primary_hover", "#566a1e"}, {"primary_light", "#e8edda"},
        {"success", "#7BA13E"},       {"success_hover", "#6a8c34"}, {"warning", "#E88C1A"},
        {"warning_hover", "#d07a10"}, {"danger", "#c0392b"},        {"danger_hover", "#a93226"},
        {"sidebar_bg", "#1A1A1A"},    {"sidebar_hover", "#2D2D2D"}, {"sidebar_active", "#6B7F2A"},
        {"sidebar_text", "#F2EDE6"},  {"sidebar_muted", "#8A8278"}, {"sidebar_divider", "#3a3a3a"},
        {"bg_light", "#FDFAF6"},      {"bg_card", "white"},         {"text_dark", "#2D2D2D"},
        {"text_muted", "#8A8278"},    {"border", "#E2DDD6"},        {"purple", "#E88C1A"},
        {"amber", "#F2A93B"},         {"stahl_grau", "#6B6F73"},    {"storniert", "#AAAAAA"},
    };
    return c;
}

// The fallback repeats the value of "text_dark" as a literal; a new text colour has to be entered
// in both places. A misspelt role therefore shows as text colour and raises no error.
QString C(const QString &role) { return palette().value(role, QStringLiteral("#2D2D2D")); }

// Rounds to the nearest pixel: a width of 250 gives 250 / 1.5988 = 156.4, so 156. The lower bound
// of 1 keeps the height positive for a width of 0 or less.
int logo_height_for_width(int width) {
    return std::max(1, static_cast<int>(std::lround(width / _LOGO_RATIO)));
}

} // namespace velmora
