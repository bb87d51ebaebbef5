/*
 * Holds the German legal texts as string literals and hands them out by key. Each text has its own
 * function; two of them insert a constant, the EULA version and the support address. The first
 * call of RECHTSTEXTE() runs these functions and fills one map, which both other accessors read
 * from then on. Single texts come out by exact key, and the long ones also come out joined in a
 * fixed order. The texts refer to one another by title and describe how the program behaves, so a
 * change in one place can make another untrue.
 */
#include "legal/rechtstexte.h"

#include "app/onboarding.h"
#include "config/constants.h"

namespace velmora {
namespace {

// Section 5 points to "Punkt 4" by number, so inserting or moving a section means correcting that
// reference. The EULA and the AGB do not repeat these terms but name this text by its title.
// Section 5 also tells users that a backup is made at each start and every 30 minutes while the
// program runs; whoever changes that interval must change the sentence too.
QString haftung() {
    // The compiler joins the pieces into one literal and puts nothing between them. The space at
    // the end of a piece is therefore what keeps two words apart, as in "und " followed by
    // "vollständig". Where a piece ends in the source has no effect on the text shown; only \n
    // breaks a line, and a doubled one leaves the blank line between sections.
    return QStringLiteral(
        "HAFTUNGSAUSSCHLUSS\n"
        "\n"
        "1. Keine Steuer- oder Rechtsberatung\n"
        "VelmoraVerein ist ein Hilfsmittel für die Buchführung von Vereinen. Die Software, ihre Hinweise, "
        "Wissensseiten und Vorlagen ersetzen keine Beratung durch eine Steuerberaterin, einen Steuerberater, "
        "eine Rechtsanwältin oder einen Rechtsanwalt.\n"
        "\n"
        "2. Keine Gewähr für steuerliche Richtigkeit\n"
        "Der Hersteller bemüht sich um korrekte Berechnungen. Er übernimmt jedoch keine Gewähr dafür, dass "
        "Berechnungen, Berichte, Bestätigungen und Exporte im Einzelfall steuerlich oder rechtlich richtig "
        "und "
        "vollständig sind. Gesetze, Grenzwerte und Verwaltungspraxis ändern sich; maßgeblich sind stets die "
        "jeweils geltenden Vorschriften.\n"
        "\n"
        "3. Prüfung durch Fachleute\n"
        "Wir empfehlen dringend, jeden steuerlich relevanten Bericht (insbesondere "
        "Einnahmen-Ausgaben-Rechnung, "
        "Steuer-Übersicht, UVA-Werte, Spendenbestätigungen und PRAE-Jahresmeldung) vor der Weitergabe an "
        "Behörden "
        "von einer Steuerberaterin oder einem Steuerberater prüfen zu lassen.\n"
        "\n"
        "4. Haftungsbeschränkung\n"
        "Gegenüber Unternehmern haftet der Hersteller nur für Vorsatz und grobe Fahrlässigkeit; die Haftung "
        "für "
        "leichte Fahrlässigkeit, für Folgeschäden und entgangenen Gewinn ist ausgeschlossen.\n"
        "Gegenüber Verbrauchern haftet der Hersteller nach den zwingenden gesetzlichen Bestimmungen; für "
        "leichte "
        "Fahrlässigkeit haftet er nicht, ausgenommen bei Personenschäden. Die Rechte nach dem "
        "Konsumentenschutzgesetz bleiben unberührt.\n"
        "\n"
        "5. Datenverlust\n"
        "Für die Sicherung der Daten ist der Verein verantwortlich. Die Software legt bei jedem Start und "
        "während "
        "des Betriebs alle 30 Minuten eine Sicherung im Datenverzeichnis an; diese liegt auf demselben "
        "Rechner. "
        "Bewahren Sie regelmäßig eine Kopie an einem anderen Ort auf. Für Datenverlust haftet der Hersteller "
        "nur "
        "im Rahmen von Punkt 4.\n"
        "\n"
        "6. Anwendbares Recht und Gerichtsstand\n"
        "Es gilt österreichisches Recht unter Ausschluss der Verweisungsnormen und des UN-Kaufrechts. "
        "Gerichtsstand für Unternehmer ist das sachlich zuständige Gericht am Sitz des Herstellers. Für "
        "Verbraucher gilt der gesetzliche Gerichtsstand (§ 14 KSchG).\n");
}

// The version in the heading comes from EULA_VERSION, so the number shown cannot drift from the
// constant. Section 6 tells users that a new version is put before them for confirmation at the
// next start; a changed wording under an unchanged number would look the same to them in the
// heading. Section 5 relies on the disclaimer and the AGB for everything about liability.
QString eula() {
    // This literal passes through arg(), which replaces the lowest numbered placeholder wherever
    // it occurs. Further wording must not contain a percent sign followed by a digit, or the
    // version could end up there. The texts without arg() do not have this limit.
    return QStringLiteral(
               "ENDBENUTZER-LIZENZVEREINBARUNG (EULA) – Version %1\n"
               "\n"
               "1. Gegenstand\n"
               "Diese Vereinbarung regelt die Nutzung der Software VelmoraVerein durch den Verein, der sie "
               "einsetzt, "
               "und durch dessen Funktionärinnen, Funktionäre und Mitglieder.\n"
               "\n"
               "2. Nutzungsrecht\n"
               "Der Hersteller räumt ein einfaches, nicht übertragbares Recht ein, die Software für die "
               "Verwaltung "
               "eines Vereins auf den Rechnern dieses Vereins zu nutzen. Sicherungskopien sind erlaubt.\n"
               "\n"
               "3. Einschränkungen\n"
               "Nicht erlaubt sind der Weiterverkauf, die Vermietung und das Entfernen von Hinweisen auf den "
               "Hersteller. Gesetzlich zulässige Handlungen (etwa zur Herstellung der Interoperabilität) "
               "bleiben "
               "erlaubt. Für die enthaltenen Open-Source-Bestandteile gelten deren eigene Lizenzen.\n"
               "\n"
               "4. Daten\n"
               "Alle Daten bleiben beim Verein und werden lokal auf dessen Rechner gespeichert. Der "
               "Hersteller erhält "
               "keinen Zugriff auf diese Daten.\n"
               "\n"
               "5. Gewährleistung und Haftung\n"
               "Es gelten der Haftungsausschluss und die Allgemeinen Geschäftsbedingungen des Herstellers.\n"
               "\n"
               "6. Änderungen\n"
               "Eine neue Version dieser Vereinbarung wird beim nächsten Programmstart zur Bestätigung "
               "vorgelegt.\n"
               "\n"
               "7. Schlussbestimmungen\n"
               "Sollte eine Bestimmung unwirksam sein, bleiben die übrigen wirksam. Es gilt österreichisches "
               "Recht.\n")
        .arg(EULA_VERSION);
}

// Kept short by reference: liability is left to the "Haftungsausschluss" and data protection to
// the "Datenschutzhinweis", both named by title. Renaming either heading means changing sections 5
// and 6 here. Contact details are not spelled out either, sections 1 and 4 send the reader to the
// Impressum, so a new address needs no edit in this text.
QString agb() {
    return QStringLiteral(
        "ALLGEMEINE GESCHÄFTSBEDINGUNGEN (AGB)\n"
        "\n"
        "1. Geltungsbereich\n"
        "Diese Bedingungen gelten für die Überlassung der Software VelmoraVerein durch den Hersteller "
        "(siehe Impressum).\n"
        "\n"
        "2. Vertragsschluss\n"
        "Der Vertrag kommt mit dem Erwerb bzw. dem Herunterladen der Software und der Bestätigung dieser "
        "Bedingungen zustande.\n"
        "\n"
        "3. Leistungsumfang\n"
        "Geschuldet ist die Software in der beim Vertragsschluss beschriebenen Form. Aktualisierungen können "
        "angeboten werden; ein Anspruch auf bestimmte künftige Funktionen besteht nicht.\n"
        "\n"
        "4. Gewährleistung\n"
        "Es gelten die gesetzlichen Gewährleistungsbestimmungen. Mängel melden Sie bitte an die im Impressum "
        "genannte Adresse.\n"
        "\n"
        "5. Haftung\n"
        "Es gilt der Haftungsausschluss.\n"
        "\n"
        "6. Datenschutz\n"
        "Es gilt der Datenschutzhinweis.\n"
        "\n"
        "7. Schlussbestimmungen\n"
        "Es gilt österreichisches Recht unter Ausschluss des UN-Kaufrechts. Zwingende Bestimmungen zum "
        "Schutz "
        "von Verbrauchern bleiben unberührt.\n");
}

// Much of this notice describes the program rather than the law, and those statements have to stay
// true. Section 1 names the version check as the only network connection, section 3 lists the
// kinds of data stored, section 4 says what is encrypted and when, and section 6 gives the lockout
// as five failed attempts and 15 minutes. A new online function, a new kind of personal data or
// another lockout limit therefore needs an edit here.
QString dsgvo() {
    // The numbers in this text are typed in by hand and not taken from constants, so a search for
    // the setting alone will not lead here.
    return QStringLiteral(
        "DATENSCHUTZHINWEIS (Art. 13 und 14 DSGVO)\n"
        "\n"
        "1. Arbeitsweise der Software\n"
        "VelmoraVerein arbeitet lokal auf Ihrem Rechner. Die Software überträgt keine Vereins- oder "
        "Personendaten an den Hersteller oder an Dritte. Die einzige Netzwerkverbindung ist die Prüfung auf "
        "neue Programmversionen: Dabei wird nur eine Versionsdatei vom Server des Herstellers abgerufen; "
        "technisch bedingt sieht der Server dabei Ihre IP-Adresse.\n"
        "\n"
        "2. Verantwortlicher\n"
        "Verantwortlicher im Sinne der DSGVO für die mit der Software verarbeiteten Daten ist der Verein, "
        "der "
        "die Software einsetzt – nicht der Hersteller.\n"
        "\n"
        "3. Gespeicherte Daten\n"
        "Lokal gespeichert werden: Mitgliederdaten (Name, Anschrift, Kontaktdaten, Geburtsdatum, Beiträge, "
        "Funktion), Buchungen und Belege, Rechnungen, Spenden- und PRAE-Daten (Empfängerinnen und Empfänger "
        "von Reiseaufwandsentschädigungen), Benutzerkonten (Name, Rolle, Passwort nur als Hash) und das "
        "Änderungsprotokoll.\n"
        "\n"
        "4. Speicherort und Verschlüsselung\n"
        "Alle Daten liegen im Datenverzeichnis des Benutzerkontos auf diesem Rechner. Die Datenbank wird "
        "verschlüsselt abgelegt, solange das Programm geschlossen ist; der Schlüssel liegt im geschützten "
        "Schlüsselspeicher des Betriebssystems bzw. wird aus einem Master-Passwort abgeleitet. Das schützt "
        "die "
        "Datenbankdatei etwa bei einer Kopie der Festplatte oder einem gestohlenen Datenträger. Während das "
        "Programm läuft, liegt eine entschlüsselte Arbeitskopie im Datenverzeichnis. Belegdateien, Exporte, "
        "Sicherungen und PDF-Dokumente werden nicht zusätzlich verschlüsselt. Wer Zugriff auf das "
        "angemeldete "
        "Benutzerkonto des Betriebssystems hat, kann auf die Daten zugreifen.\n"
        "\n"
        "5. Zwecke und Rechtsgrundlagen\n"
        "Die Verarbeitung dient der Buchführung und Mitgliederverwaltung des Vereins: Erfüllung gesetzlicher "
        "Aufzeichnungspflichten (Art. 6 Abs. 1 lit. c DSGVO, insbesondere §§ 131, 132 BAO, § 21 VerG), "
        "Erfüllung der Mitgliedschaft (Art. 6 Abs. 1 lit. b DSGVO) und berechtigte Interessen des Vereins "
        "(Art. 6 Abs. 1 lit. f DSGVO).\n"
        "\n"
        "6. Zugriffsschutz\n"
        "Jede Person meldet sich mit eigenem Benutzerkonto an. Passwörter werden nur als Hash gespeichert; "
        "nach fünf Fehlversuchen wird der Benutzername für 15 Minuten gesperrt. Rollen bestimmen, welche "
        "Bereiche sichtbar sind.\n"
        "\n"
        "7. Speicherdauer\n"
        "Buchungen, Belege und das Änderungsprotokoll sind nach § 132 BAO sieben Jahre aufzubewahren. "
        "Mitgliederdaten werden gelöscht, wenn sie nicht mehr benötigt werden; die Software bietet dafür "
        "eine "
        "Löschfunktion.\n"
        "\n"
        "8. Rechte der betroffenen Personen\n"
        "Betroffene haben das Recht auf Auskunft, Berichtigung, Löschung, Einschränkung der Verarbeitung, "
        "Datenübertragbarkeit und Widerspruch. Anfragen richten Sie an den Verein.\n"
        "\n"
        "9. Beschwerderecht\n"
        "Beschwerden können bei der Österreichischen Datenschutzbehörde, Barichgasse 40-42, 1030 Wien, "
        "eingebracht werden.\n");
}

// The text has two parts, the instruction and the sample form, and the instruction speaks of the
// sample "unten", so the form has to stay below it. The figure of 14 days appears twice with
// different meanings: first the time a consumer has to withdraw, then the time the maker has to
// pay back. Changing one does not imply changing the other.
QString widerruf() {
    // SUPPORT_EMAIL fills the "An:" line of the form, the only placeholder in this text. As in the
    // EULA, no other percent sign followed by a digit may be added.
    return QStringLiteral(
               "WIDERRUFSBELEHRUNG (FAGG)\n"
               "\n"
               "Verbraucherinnen und Verbraucher können einen im Fernabsatz geschlossenen Vertrag binnen 14 "
               "Tagen "
               "ohne Angabe von Gründen widerrufen. Die Frist beginnt mit dem Tag des Vertragsabschlusses.\n"
               "\n"
               "Um das Widerrufsrecht auszuüben, senden Sie uns (Kontakt siehe Impressum) eine eindeutige "
               "Erklärung, "
               "etwa per E-Mail. Sie können dafür das Muster unten verwenden; das ist nicht vorgeschrieben. "
               "Zur "
               "Wahrung der Frist genügt es, die Erklärung vor Ablauf der Frist abzusenden.\n"
               "\n"
               "Folgen des Widerrufs: Wir erstatten alle Zahlungen unverzüglich, spätestens binnen 14 Tagen "
               "nach "
               "Eingang des Widerrufs, mit demselben Zahlungsmittel.\n"
               "\n"
               "Vorzeitiges Erlöschen: Bei digitalen Inhalten, die nicht auf einem körperlichen Datenträger "
               "geliefert "
               "werden, erlischt das Widerrufsrecht, wenn Sie ausdrücklich zugestimmt haben, dass wir vor "
               "Ablauf der "
               "Widerrufsfrist mit der Lieferung beginnen, und Sie Ihre Kenntnis vom Verlust des "
               "Widerrufsrechts "
               "bestätigt haben (§ 18 Abs. 1 Z 11 FAGG).\n"
               "\n"
               "MUSTER-WIDERRUFSFORMULAR\n"
               "An: %1\n"
               "Hiermit widerrufe(n) ich/wir den von mir/uns abgeschlossenen Vertrag über die Software "
               "VelmoraVerein.\n"
               "Bestellt am / erhalten am: ____________\n"
               "Name: ____________\n"
               "Anschrift: ____________\n"
               "Datum, Unterschrift (nur bei Mitteilung auf Papier): ____________\n")
        .arg(SUPPORT_EMAIL);
}

// A list kept by hand: nothing here reads it from the build, so adding, replacing or dropping a
// library, or moving to a release under another licence, has to be entered as well. The "<Paket>"
// in the Debian path is meant for the reader to fill in. A view that takes the text for HTML would
// swallow it as a tag, so it has to be shown as plain text or escaped.
QString drittanbieter() {
    return QStringLiteral(
        "OPEN-SOURCE-HINWEISE\n"
        "\n"
        "VelmoraVerein verwendet folgende Open-Source-Bestandteile:\n"
        "- Qt 6 (The Qt Company und Mitwirkende) – GNU LGPL v3\n"
        "- SQLite – gemeinfrei (Public Domain)\n"
        "- SQLiteCpp – MIT-Lizenz\n"
        "- OpenSSL 3 – Apache License 2.0\n"
        "- libxcrypt (bcrypt) – GNU LGPL v2.1 oder neuer\n"
        "- libqrencode – GNU LGPL v2.1 oder neuer\n"
        "- QtKeychain – BSD-Lizenz (3 Klauseln)\n"
        "\n"
        "Die vollständigen Lizenztexte liegen den jeweiligen Paketen bei (unter Debian in "
        "/usr/share/doc/<Paket>/copyright). Den Quelltext der LGPL-Bibliotheken erhalten Sie aus den "
        "Quellpaketen der Distribution.\n");
}

// One paragraph without heading or line breaks, unlike the other texts. It repeats two points from
// them, that tax advice is not replaced and that no data goes to the maker, so it has to change
// together with the disclaimer and the privacy notice.
QString kurzhinweis() {
    return QStringLiteral(
        "VelmoraVerein unterstützt Ihre Vereinsbuchhaltung, ersetzt aber keine Steuerberatung. "
        "Lassen Sie Berichte vor der Weitergabe an Behörden von einer Steuerberaterin oder einem "
        "Steuerberater "
        "prüfen. Die Software sendet keine Daten an den Hersteller.");
}

} // namespace

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid and later calls cost only the lookup. C++ makes the setup of a local static safe
// when several threads call at once. QMap sorts by key: walking through it gives agb,
// drittanbieter, dsgvo, eula and so on, which is no sensible reading order.
const QMap<QString, QString> &RECHTSTEXTE() {
    static const QMap<QString, QString> m{
        {QStringLiteral("haftungsausschluss"), haftung()},
        {QStringLiteral("eula"), eula()},
        {QStringLiteral("agb"), agb()},
        {QStringLiteral("dsgvo"), dsgvo()},
        {QStringLiteral("widerruf"), widerruf()},
        {QStringLiteral("drittanbieter"), drittanbieter()},
        {QStringLiteral("kurzhinweis"), kurzhinweis()},
    };
    return m;
}

// The key must match exactly, including lower case: "agb" finds its text, "AGB" gives an empty
// string. A mistyped key is thus noticed only by the empty result, not by an error.
QString get_rechtstext(const QString &key) {
    return RECHTSTEXTE().value(key);
}

// The order is written out because the map would give it alphabetically. The short notice is left
// out, as its points are already in the long texts. Each long text ends with a line break of its
// own, so with the two from join() there are two blank lines between neighbours. A key misspelt in
// this list would add an empty part without any message.
QString get_all_rechtstexte() {
    const auto &m = RECHTSTEXTE();
    QStringList parts;
    for (const char *k : {"haftungsausschluss", "eula", "dsgvo", "agb", "widerruf", "drittanbieter"})
        parts.append(m.value(QString::fromLatin1(k)));
    return QStringLiteral("\n\n") + QString(80, QChar(0x2550)) + parts.join(QStringLiteral("\n\n"));
}

} // namespace velmora
