// The fixed German content of the two knowledge pages.
#include "wissen/wissen.h"

namespace velmora {

namespace {
// Takes the law's number as text and appends it unchanged as the last query value, so it must be a
// non-null string of plain digits. Links to other sites are written out in full in GESETZE.
QString ris(const char *gesetzesnummer) {
    return QStringLiteral("https://www.ris.bka.gv.at/GeltendeFassung.wxe?Abfrage=Bundesnormen&Gesetzesnummer=") +
           QLatin1String(gesetzesnummer);
}
} // namespace

// Rows are filled by position: title, legal basis, explanation, tip. All four are QString, so two
// swapped texts still compile and only show up on the card. Several deadlines and limits here are
// repeated in GESETZE, FAQ and CHECKLISTEN; when one changes, the other lists have to be changed
// with it. Some texts also describe how the program itself works, such as cancelling instead of
// deleting and keeping data locally, and have to follow a change in that behaviour.
const QList<Pflicht> &PFLICHTEN() {
    // Built on the first call and kept until the program ends. Neighbouring string pieces are
    // joined by the compiler without a separator, so each piece has to carry its own space at the
    // break; a comma between two pieces would start the next field instead.
    static const QList<Pflicht> list{
        {QStringLiteral("📒 Ordnungsgemäße Buchführung"), QStringLiteral("§§131, 132 Bundesabgabenordnung (BAO)"),
         QStringLiteral("Alle Einnahmen und Ausgaben sind zeitnah, vollständig, richtig und geordnet aufzuzeichnen – "
                        "spätestens einen Monat und 15 Tage nach Ablauf des Kalendermonats. Jeder Beleg erhält eine "
                        "Nummer und wird aufbewahrt. Eintragungen dürfen nicht unleserlich gemacht oder gelöscht "
                        "werden (Radierverbot). VelmoraVerein erfüllt das durch Storno statt Löschen und ein "
                        "lückenloses Änderungsprotokoll."),
         QStringLiteral("Erfassen Sie jede Buchung sofort und hängen Sie den Beleg gleich an.")},
        {QStringLiteral("🧾 Aufbewahrungspflicht (7 Jahre)"), QStringLiteral("§132 Abs. 1 BAO"),
         QStringLiteral("Bücher, Aufzeichnungen und Belege sind mindestens sieben Jahre ab dem Ende des "
                        "Kalenderjahres aufzubewahren. Unterlagen zu Grundstücken sind 22 Jahre aufzubewahren. "
                        "Solange ein Abgaben- oder Gerichtsverfahren läuft, in dem sie von Bedeutung sind, gilt die "
                        "Frist nicht als abgelaufen."),
         QStringLiteral("Erstellen Sie regelmäßig Sicherungen und verwahren Sie diese an einem sicheren Ort.")},
        {QStringLiteral("📊 Einnahmen-Ausgaben-Rechnung"), QStringLiteral("§21 Abs. 1 VerG / §22 VerG"),
         QStringLiteral("Der Verein muss ein den Bedürfnissen entsprechendes Rechnungswesen führen und binnen fünf "
                        "Monaten nach Ende des Rechnungsjahres eine Einnahmen-Ausgaben-Rechnung samt "
                        "Vermögensübersicht erstellen. Das Rechnungsjahr dauert höchstens zwölf Monate. § 22 VerG "
                        "unterscheidet Größenklassen: kleine Vereine bis € 1 Mio. Einnahmen oder Ausgaben, mittlere "
                        "über € 1 Mio. in zwei aufeinanderfolgenden Jahren, große über € 3 Mio. oder mit mehr als "
                        "€ 1 Mio. Spenden im Jahr."),
         QStringLiteral("Erstellen Sie die E/A-Rechnung als PDF – Frist: 5 Monate nach Ende des Rechnungsjahres.")},
        {QStringLiteral("👥 Mindestens 2 Rechnungsprüfer"), QStringLiteral("§5 Abs. 5 VerG"),
         QStringLiteral("Jeder Verein braucht mindestens zwei unabhängige und unbefangene Rechnungsprüfer, die von "
                        "der Mitgliederversammlung gewählt werden. Sie dürfen keinem anderen Organ außer der "
                        "Mitgliederversammlung angehören. Große Vereine müssen zusätzlich einen Abschlussprüfer "
                        "bestellen."),
         QStringLiteral("Halten Sie Namen und Bestellungsdatum der Rechnungsprüfer schriftlich fest.")},
        {QStringLiteral("🔍 Rechnungsprüfung & Prüfbericht"), QStringLiteral("§21 Abs. 2–5 VerG"),
         QStringLiteral("Die Rechnungsprüfer prüfen binnen vier Monaten ab Erstellung der Einnahmen-Ausgaben-Rechnung "
                        "die Ordnungsmäßigkeit der Rechnungslegung, die statutengemäße Verwendung der Mittel, "
                        "ungewöhnliche Einnahmen oder Ausgaben und Insichgeschäfte mit Organmitgliedern. Der "
                        "Prüfbericht bestätigt die Ordnungsmäßigkeit oder nennt die festgestellten Mängel. Werden "
                        "Mängel nicht behoben, können die Prüfer eine Mitgliederversammlung verlangen oder selbst "
                        "einberufen."),
         QStringLiteral("Erstellen Sie den Prüfbericht und eine Stichprobe im Programm – Frist: 4 Monate.")},
        {QStringLiteral("🏛️ Vermögensübersicht"), QStringLiteral("§21 Abs. 1 VerG"),
         QStringLiteral("Zum Ende des Rechnungsjahres sind das Vermögen und die Schulden gegenüberzustellen – "
                        "zumindest die flüssigen Mittel (Kassa, Bank) und alle Verbindlichkeiten. Für kleine Vereine "
                        "genügt eine vereinfachte Übersicht."),
         QStringLiteral("Lassen Sie die Vermögensübersicht vom Programm erstellen.")},
        {QStringLiteral("📅 Generalversammlung"), QStringLiteral("§5 Abs. 2 VerG / §20 VerG"),
         QStringLiteral("Die Mitgliederversammlung ist mindestens alle fünf Jahre einzuberufen; die Statuten sehen "
                        "meist kürzere Abstände vor. In ihr werden die Einnahmen-Ausgaben-Rechnung und der "
                        "Prüfbericht vorgelegt, der Vorstand entlastet und die Organe gewählt. Ein Zehntel der "
                        "Mitglieder kann eine außerordentliche Versammlung verlangen."),
         QStringLiteral("Bereiten Sie alle Berichte rechtzeitig vor und archivieren Sie sie als PDF.")},
        {QStringLiteral("🔒 Datenschutz (DSGVO)"), QStringLiteral("EU-DSGVO (EU 2016/679) / §2 DSG Österreich"),
         QStringLiteral("Personenbezogene Daten der Mitglieder dürfen nur für den Vereinszweck verarbeitet werden. "
                        "Betroffene haben Rechte auf Auskunft, Berichtigung und Löschung – die Löschung ist durch die "
                        "steuerliche Aufbewahrungspflicht begrenzt. Der Verein führt ein Verzeichnis der "
                        "Verarbeitungstätigkeiten."),
         QStringLiteral("VelmoraVerein speichert alle Daten lokal; die Datenschutzhinweise finden Sie in den "
                        "Einstellungen.")},
        {QStringLiteral("💰 Steuerpflicht prüfen"), QStringLiteral("§§34–47 BAO / UStG / KStG / KommStG"),
         QStringLiteral("Der ideelle Bereich eines gemeinnützigen Vereins ist steuerfrei. Bei wirtschaftlichen "
                        "Tätigkeiten gilt: Umsatzsteuer-Kleinunternehmergrenze seit 2025 € 55.000 brutto im Jahr; "
                        "Körperschaftsteuer je nach Art des Betriebs; Kommunalsteuer und Lohnabgaben, sobald "
                        "Dienstnehmer beschäftigt werden. Ziehen Sie im Zweifel eine Steuerberatung bei."),
         QStringLiteral("Trennen Sie im Kontenplan den ideellen Bereich von den wirtschaftlichen Tätigkeiten.")},
        {QStringLiteral("📁 Projekt-Abrechnung"), QStringLiteral("Vereinsinterne Sorgfaltspflicht / §21 VerG"),
         QStringLiteral("Größere Veranstaltungen sollten als eigene Projekte geführt werden, damit ihre Einnahmen und "
                        "Ausgaben getrennt sichtbar sind. Fördergeber verlangen das oft als Bedingung für eine "
                        "Subvention."),
         QStringLiteral("Legen Sie Projekte an und ordnen Sie jede Buchung ihrem Projekt zu.")},
    };
    // Hands out a reference to the one list, so callers can keep pointers to its entries; the
    // const keeps them from changing what other callers see.
    return list;
}

// The fourth field of a law is itself a list. Its outer braces are that list and each inner pair
// is one link of label and address, so a law with a single link has doubled braces, while the
// first law has two links inside the outer pair. Label and address are both QString, so their
// order is not checked by the compiler.
const QList<Gesetz> &GESETZE() {
    // Calls ris while the list is being built, so the addresses are put together once, on first
    // use, and not each time the page is shown. The small-business limit of € 55.000 stands here
    // as well as in PFLICHTEN, FAQ and group E; the cash register limits of € 15.000 and € 7.500
    // stand here, in FAQ and in group D.
    static const QList<Gesetz> list{
        {QStringLiteral("📘 Vereinsgesetz 2002 (VerG)"), QStringLiteral("Bundesgesetz über Vereine"),
         QStringLiteral("Das zentrale Gesetz für Vereine: Gründung, Statuten, Organe, Mitgliedschaft, "
                        "Rechnungslegung, Auflösung und behördliche Aufsicht."),
         {{QStringLiteral("Volltext VerG (RIS)"), ris("20001917")},
          {QStringLiteral("Vereinsrichtlinien (BMI)"), QStringLiteral("https://www.bmi.gv.at/609/")}}},
        {QStringLiteral("📗 Bundesabgabenordnung (BAO)"),
         QStringLiteral("Buchführungs-/Aufbewahrungspflichten, Gemeinnützigkeit"),
         QStringLiteral("§§ 131–132 regeln die Buchführung, das Radierverbot und die siebenjährige Aufbewahrung; "
                        "§§ 34–47 die Begünstigungen gemeinnütziger Vereine."),
         {{QStringLiteral("Volltext BAO (RIS)"), ris("10003940")}}},
        {QStringLiteral("📙 Vereinsrichtlinien 2001 (BMF)"), QStringLiteral("Steuerliche Beurteilung von Vereinen"),
         QStringLiteral("Die Sphären eines Vereins: ideeller Bereich, Vermögensverwaltung, unentbehrlicher und "
                        "entbehrlicher Hilfsbetrieb sowie begünstigungsschädlicher Betrieb."),
         {{QStringLiteral("Vereinsrichtlinien (BMF)"), QStringLiteral("https://findok.bmf.gv.at/")}}},
        {QStringLiteral("📕 Umsatzsteuergesetz (UStG)"), QStringLiteral("Kleinunternehmerregelung, Vorsteuerabzug"),
         QStringLiteral("Kleinunternehmergrenze nach § 6 Abs. 1 Z 27 UStG: seit 2025 € 55.000 brutto im Jahr; "
                        "Befreiungen für gemeinnützige Tätigkeiten."),
         {{QStringLiteral("Volltext UStG (RIS)"), ris("10004873")}}},
        {QStringLiteral("📒 Körperschaftsteuergesetz (KStG)"), QStringLiteral("Steuerbefreiung gemeinnütziger Vereine"),
         QStringLiteral("Gemeinnützige Vereine sind nach § 5 Z 6 KStG befreit; wirtschaftliche Geschäftsbetriebe "
                        "können dennoch steuerpflichtig sein."),
         {{QStringLiteral("Volltext KStG (RIS)"), ris("10004570")}}},
        {QStringLiteral("📓 Kommunalsteuergesetz (KommStG)"), QStringLiteral("Kommunalsteuer bei Dienstnehmern"),
         QStringLiteral("Beschäftigt der Verein Dienstnehmer, sind 3 % der Bruttolohnsumme an die Gemeinde "
                        "abzuführen."),
         {{QStringLiteral("Volltext KommStG (RIS)"), ris("10004978")}}},
        {QStringLiteral("🔒 DSGVO & Datenschutzgesetz"), QStringLiteral("Personenbezogene Daten im Verein"),
         QStringLiteral("Verzeichnis der Verarbeitungstätigkeiten (Art. 30), Rechte der Betroffenen; die "
                        "Aufbewahrungspflicht nach der BAO geht dem Recht auf Löschung vor."),
         {{QStringLiteral("DSGVO (EUR-Lex)"), QStringLiteral("https://eur-lex.europa.eu/eli/reg/2016/679/oj")},
          {QStringLiteral("Datenschutzbehörde"), QStringLiteral("https://www.dsb.gv.at/")}}},
        {QStringLiteral("👷 ASVG / Arbeitsrecht"), QStringLiteral("Sozialversicherung bei Dienstnehmern"),
         QStringLiteral("Dienstnehmer sind bei der Gesundheitskasse anzumelden, auch geringfügig Beschäftigte "
                        "(2025: € 551,10 im Monat). Unbezahlte ehrenamtliche Helfer sind nicht erfasst."),
         {{QStringLiteral("ASVG (RIS)"), ris("10008147")}}},
        {QStringLiteral("🎵 Veranstaltungsrecht / AKM"), QStringLiteral("Landesgesetze, Urheberrecht"),
         QStringLiteral("Veranstaltungen sind nach dem jeweiligen Landesveranstaltungsgesetz anzumelden; für Musik "
                        "fallen AKM-Gebühren an – auch bei Musik vom Tonträger."),
         {{QStringLiteral("Urheberrechtsgesetz (RIS)"), ris("10001848")},
          {QStringLiteral("AKM Tarifrechner"), QStringLiteral("https://www.akm.at/tarife/")}}},
        {QStringLiteral("📋 Registrierkassenverordnung (RKSV)"), QStringLiteral("Kassenpflicht bei Barumsätzen"),
         QStringLiteral("Registrierkassenpflicht ab € 15.000 Jahresumsatz, wenn davon mehr als € 7.500 bar "
                        "eingenommen werden; Ausnahmen u. a. für Umsätze im Freien bis € 30.000 im Jahr und für "
                        "kleine Vereinsfeste bis 72 Stunden im Jahr."),
         {{QStringLiteral("RKSV (RIS)"), ris("20009390")},
          {QStringLiteral("BMF – Registrierkassen"),
           QStringLiteral("https://www.bmf.gv.at/themen/steuern/kassen-registrierkassen.html")}}},
    };
    return list;
}

// Each row is a question followed by its answer. The answers repeat figures kept elsewhere as
// plain text: the retention periods of 7 and 22 years also stand in PFLICHTEN, and the amounts of
// the volunteer allowance also stand in group E. Nothing links these copies, so a changed amount
// has to be searched for in all four lists.
const QList<FaqEintrag> &FAQ() {
    // The last answer names the program area "Fakturierung" in its text, so renaming that area
    // means changing the answer too.
    static const QList<FaqEintrag> list{
        {QStringLiteral("Was brauche ich, um einen Verein zu gründen?"),
         QStringLiteral("Mindestens zwei Gründer und Statuten mit dem Mindestinhalt nach § 3 VerG (Name, Sitz, "
                        "Zweck, Mittel, Organe, Mitgliedschaft, Auflösung). Die Gründung wird der Vereinsbehörde "
                        "angezeigt; untersagt sie den Verein nicht binnen vier Wochen, entsteht er.")},
        {QStringLiteral("Welche Organe muss ein Verein haben?"),
         QStringLiteral("Ein Leitungsorgan (Vorstand) mit mindestens zwei Personen, die Mitgliederversammlung "
                        "(Generalversammlung) und mindestens zwei unabhängige Rechnungsprüfer.")},
        {QStringLiteral("Wie oft muss eine Generalversammlung stattfinden?"),
         QStringLiteral("Mindestens alle fünf Jahre; die Statuten sehen meist kürzere Abstände vor. Ein Zehntel der "
                        "Mitglieder kann eine außerordentliche Generalversammlung verlangen.")},
        {QStringLiteral("Was ist die E/A-Rechnung?"),
         QStringLiteral("Die Einnahmen-Ausgaben-Rechnung ist die vereinfachte Rechnungslegung kleiner Vereine nach "
                        "dem Zufluss-Abfluss-Prinzip. VelmoraVerein erstellt sie auf Knopfdruck.")},
        {QStringLiteral("Wann wird ein Verein steuerpflichtig?"),
         QStringLiteral("Der ideelle Bereich eines gemeinnützigen Vereins ist steuerfrei. Wirtschaftliche "
                        "Tätigkeiten können steuerpflichtig sein; umsatzsteuerlich gilt seit 2025 die "
                        "Kleinunternehmergrenze von € 55.000 brutto im Jahr.")},
        {QStringLiteral("Was ist die Registrierkassenpflicht?"),
         QStringLiteral("Nach § 131b BAO besteht Registrierkassenpflicht ab € 15.000 Jahresumsatz, wenn davon "
                        "mehr als € 7.500 bar eingenommen werden. Ausgenommen sind u. a. Umsätze im Freien bis "
                        "€ 30.000 im Jahr und kleine Vereinsfeste bis 72 Stunden im Jahr.")},
        {QStringLiteral("Wie lange müssen Belege aufbewahrt werden?"),
         QStringLiteral("Sieben Jahre ab Ende des Kalenderjahres, Unterlagen zu Grundstücken 22 Jahre. Solange ein "
                        "Verfahren läuft, in dem sie gebraucht werden, auch länger.")},
        {QStringLiteral("Was ist das Radierverbot?"),
         QStringLiteral("§ 131 BAO verbietet, Eintragungen unleserlich zu machen oder zu löschen. Korrekturen "
                        "erfolgen nur durch Storno und neue Buchung – genau so arbeitet VelmoraVerein.")},
        {QStringLiteral("Was sind Insichgeschäfte (§6 Abs. 4 VerG)?"),
         QStringLiteral("Geschäfte des Vereins mit Vorstandsmitgliedern oder deren Angehörigen. Sie brauchen die "
                        "Zustimmung eines anderen, zur Vertretung befugten Organmitglieds und werden von den "
                        "Rechnungsprüfern geprüft und offengelegt.")},
        {QStringLiteral("Wer haftet im Verein?"),
         QStringLiteral("Für Verbindlichkeiten haftet der Verein mit seinem Vermögen. Vorstandsmitglieder haften "
                        "persönlich, wenn sie ihre Pflichten schuldhaft verletzen (§ 24 VerG).")},
        {QStringLiteral("Was ist das Freiwilligenpauschale?"),
         QStringLiteral("Seit 2024 (§ 3 Abs. 1 Z 42 EStG) können Freiwillige steuerfrei ein kleines "
                        "Freiwilligenpauschale von € 30 pro Tag bis € 1.000 im Jahr oder – für bestimmte "
                        "Tätigkeiten – ein großes von € 50 pro Tag bis € 3.000 im Jahr erhalten. Die auszahlende "
                        "Organisation muss gemeinnützig sein.")},
        {QStringLiteral("Wann muss eine Änderung gemeldet werden?"),
         QStringLiteral("Änderungen der Statuten, der Organe oder der Vereinsanschrift sind der Vereinsbehörde "
                        "binnen vier Wochen zu melden (§ 14 VerG).")},
        {QStringLiteral("Kann ein Verein Rechnungen ausstellen?"),
         QStringLiteral("Ja, für wirtschaftliche Tätigkeiten, mit den Angaben nach § 11 UStG. Unter der "
                        "Kleinunternehmergrenze wird keine Umsatzsteuer ausgewiesen. Rechnungen erstellen Sie unter "
                        "Fakturierung.")},
    };
    return list;
}

// Item ids are not written out but come from the position in the group, and the database stores
// ticks under these ids. New items therefore belong at the end of their group. Inserting one after
// a03 would turn the old a04 into a05, and a tick stored for a04 would then show on the new item;
// removing one shifts the later ids the other way. Rewording a text in place keeps its ticks, so a
// new wording should still mean the same duty.
const QList<CheckGruppe> &CHECKLISTEN() {
    // The lambda is called on the spot and its result initialises the static list, so the helper
    // for the ids stays local and the work is done once. C++ guarantees that this happens only
    // once even if several threads make the first call together.
    static const QList<CheckGruppe> list = [] {
        // Turns a prefix and the texts of a group into numbered items. The prefix has to differ
        // from group to group, because set_check finds the group from the item id alone and takes
        // the first match. It is separate from the group id: group "A" uses "a", and
        // reset_checkliste expects the group id.
        auto items = [](const char *prefix, std::initializer_list<const char *> texts) {
            QList<CheckItem> out;
            // Restarts at 1 for each group, so an added item in one group leaves the ids of the
            // others as they are.
            int n = 1;
            // The number is padded with zeros to two digits: prefix "a" gives "a01" for the first
            // and "a11" for the eleventh text. The width is a minimum, so a hundredth item would
            // become "a100" and still be unique. The texts are plain char strings with umlauts, €
            // signs and an emoji, so they have to be UTF-8 for fromUtf8 to read them properly.
            for (const char *t : texts)
                out.append({QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n++, 2, 10, QLatin1Char('0')),
                            QString::fromUtf8(t)});
            return out;
        };
        // The kind of a group decides which periods its ticks are stored under. Changing it later
        // would hide the existing ticks, since rows under "einmalig" are not found when the page
        // asks for a "wj:" key. Watch the commas between the texts: without one, the compiler
        // joins two neighbours into a single item and all later ids in the group move down by one.
        // Group E relies on this joining for its third and fifth items, whose texts run over two
        // lines. The groups hold 11, 9, 13, 11 and 7 items, together 51.
        return QList<CheckGruppe>{
            {QStringLiteral("A"), QStringLiteral("VEREINSGRÜNDUNG"), CheckArt::Einmalig,
             items("a", {"Vereinsnamen festlegen (eindeutig, nicht irreführend)",
                         "Mindestens 2 Gründungsmitglieder bestimmen",
                         "Vereinsstatuten verfassen (§3 VerG – Mindestinhalt)",
                         "Vereinszweck klar und gemeinnützig formulieren",
                         "Organe definieren: Vorstand, Mitgliederversammlung, 2 Rechnungsprüfer",
                         "Gründungsversammlung abhalten und protokollieren",
                         "Statuten bei Vereinsbehörde (BH/Magistrat) anzeigen",
                         "4-Wochen-Frist abwarten (keine Untersagung = Verein besteht)", "ZVR-Zahl erhalten",
                         "Vereinskonto eröffnen (ZVR-Auszug mitnehmen)",
                         "Steuernummer beim Finanzamt beantragen (falls erforderlich)"})},
            {QStringLiteral("B"), QStringLiteral("LAUFENDE VERWALTUNG"), CheckArt::Einmalig,
             items("b", {"Mitgliederverwaltung einrichten", "Mitgliedsbeiträge festlegen und einfordern",
                         "Buchhaltung einrichten (VelmoraVerein!)", "Kassabuch und Bankbuch laufend führen",
                         "Belege aufbewahren (7 Jahre, §132 BAO)",
                         "Vereinsadresse aktuell halten (ZVR-Meldepflicht!)",
                         "Organänderungen binnen 4 Wochen melden (§14 VerG)",
                         "Versicherungen prüfen: Haftpflicht, Unfall",
                         "DSGVO-Verarbeitungsverzeichnis erstellen (Art. 30 DSGVO)"})},
            {QStringLiteral("C"), QStringLiteral("JAHRESABSCHLUSS & KASSAPRÜFUNG"), CheckArt::ProWj,
             items("c", {"E/A-Rechnung erstellen (Frist: 5 Monate nach WJ-Ende, §21 Abs. 1 VerG)",
                         "Vermögensübersicht erstellen (§21 Abs. 1 VerG)", "Rechnungsprüfern alle Unterlagen vorlegen",
                         "Kassastand prüfen (Kassa-Ist = Kassa-Soll?)", "Bankstand mit Kontoauszug abgleichen",
                         "Stichprobenprüfung durchführen (🎲 Stichprobe im Programm)",
                         "Prüfbericht erstellen lassen (Frist: 4 Monate nach E/A, §21 Abs. 2 VerG)",
                         "Generalversammlung einberufen", "E/A-Rechnung + Prüfbericht in GV vorlegen (§20 VerG)",
                         "Vorstand entlasten lassen (Beschluss der GV)", "Protokoll der GV erstellen und aufbewahren",
                         "Steuererklärung abgeben (falls steuerpflichtige Tätigkeiten)",
                         "Backup erstellen und extern sichern (USB-Stick / Cloud)"})},
            {QStringLiteral("D"), QStringLiteral("VERANSTALTUNG / PROJEKT"), CheckArt::ProProjekt,
             items("d", {"Veranstaltung bei Behörde anmelden (Landesveranstaltungsgesetz)",
                         "AKM-Meldung bei Musikdarbietung (auch Tonträger!)",
                         "Lebensmittelhygiene beachten bei Bewirtung",
                         "Registrierkassenpflicht prüfen (> € 15.000 Umsatz/Jahr, davon > € 7.500 bar)",
                         "Ausschankgenehmigung einholen (bei alkoholischen Getränken)",
                         "Veranstaltungsversicherung prüfen (Veranstalterhaftpflicht)",
                         "Budget festlegen und Projekt in VelmoraVerein anlegen",
                         "Helfer und Zuständigkeiten einteilen",
                         "Nach Veranstaltung: Alle Belege sammeln und erfassen",
                         "Projektabrechnung erstellen (Einnahmen/Ausgaben)", "Ergebnis dem Vorstand berichten"})},
            {QStringLiteral("E"), QStringLiteral("STEUER & RECHT (Jährliche Prüfung)"), CheckArt::ProWj,
             items("e", {"Gemeinnützigkeitsstatus prüfen (§§34–47 BAO)",
                         "Ideeller Bereich vs. wirtschaftl. Geschäftsbetrieb abgrenzen",
                         "Kleinunternehmerregelung prüfen (USt-Grenze seit 2025: € 55.000 brutto, §6 Abs. 1 Z 27 "
                         "UStG)",
                         "Bei Dienstnehmern: ÖGK-Meldung, Lohnsteuer, DB, DZ, KommSt prüfen",
                         "Freiwilligenpauschale beachten (kleines: max. € 30/Tag, € 1.000/Jahr; großes: max. € "
                         "50/Tag, € 3.000/Jahr – §3 Abs. 1 Z 42 EStG)",
                         "Spendenabsetzbarkeit prüfen (Registrierung beim BMF als begünstigte Einrichtung)",
                         "Insichgeschäfte dokumentieren (Geschäfte mit Vorstandsmitgliedern, §6 Abs. 4 VerG)"})},
        };
    }();
    // Has to stay a reference to the static list. checkliste_gruppe and gruppe_of_item return
    // pointers to groups inside it, and these would dangle if each call returned a copy.
    return list;
}

} // namespace velmora
