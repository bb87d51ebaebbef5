/*
 * Builds a page that issues confirmations for single donations, for a donor's whole year and for
 * advertising services, and saves them as PDF. For a filled document the form fields are copied
 * into an input struct, core checks it and returns the finished document, and ausstellen asks for
 * a file, has it written and opens it. Blank forms skip the input struct and need only the
 * association's details. Those details are read from the first card at the moment of issuing, so
 * the cards depend on each other. The day fixed in the constructor serves both the year list and
 * the checks.
 */
#include "pages/spenden/spenden_page.h"

#include "app/navigation.h"
#include "app_style.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "kit/widgets.h"
#include "kit/desktop.h"
#include "pages/berichte/report_ui.h"
#include "spenden/spenden.h"
#include "spenden_pdf.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {
namespace {

const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");

// Gives the vertical layout of a frame made by make_card. A frame with another layout, or none,
// would yield null, and the callers use the result without asking.
QVBoxLayout *card_layout(QFrame *card) { return qobject_cast<QVBoxLayout *>(card->layout()); }

// Adds a titled card to the page and returns its frame. The title already occupies the first place
// in the layout, so whatever a caller adds through card_layout appears below it.
QFrame *card(QWidget *inner, QVBoxLayout *v, const QString &title) {
    QFrame *f = make_card(inner, 14);
    card_layout(f)->addWidget(make_label(title, 14, true));
    v->addWidget(f);
    return f;
}

// The hint is only a placeholder: an amount field showing "100,00" in this way still returns an
// empty text. A value that should count as input has to come in through the text parameter.
QLineEdit *entry(int width, const QString &hint, const QString &text = {}) {
    auto *e = new QLineEdit(text);
    e->setFixedSize(width, 36);
    e->setPlaceholderText(hint);
    set_kit_font(e, 12);
    return e;
}

/// The large buttons of the cards: primary for the filled form, the
/// sidebar's dark colours for the blank one.
QPushButton *knopf(const QString &text, bool primary, std::function<void()> fn) {
    QPushButton *b = make_button(text, primary ? QStringLiteral("primary") : QStringLiteral("blank"), 13, primary,
                                 38, std::move(fn));
    if (!primary) {
        const Theme t = current_theme();
        // This sheet replaces the one the button came with, so the focus rule must be added again
        // to what is set here. As it is appended after arg, only the two colour places of the
        // literal are filled.
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                        "padding: 0 14px; } QPushButton:hover { background: %2; }")
                                 .arg(theme_color(QStringLiteral("sidebar_bg"), t),
                                      theme_color(QStringLiteral("sidebar_hover"), t)) +
                             focus_frame_rule(t));
    }
    return b;
}

// The list is not editable, so currentText() can return only one of the items, or an empty text
// when there are none. A preset that matches no item changes nothing, and the first item stays
// selected.
QComboBox *auswahl(int width, const QStringList &items, const QString &preset) {
    auto *c = new QComboBox;
    c->setEditable(false);
    c->addItems(items);
    c->setCurrentText(preset);
    c->setFixedWidth(width);
    set_kit_font(c, 12);
    return c;
}

QFrame *trennlinie(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(theme_color(QStringLiteral("border"), current_theme())));
    return line;
}

/// "{document} exportiert:\n{path}"
std::function<QString(const QString &)> einfache_info(const QString &dokument) {
    // The name is captured by value because the returned function outlives the parameter. Both
    // texts go into one arg call, which replaces them in a single pass, so a "%1" or "%2" inside a
    // path is left as it is.
    return [dokument](const QString &pfad) { return QStringLiteral("%1 exportiert:\n%2").arg(dokument, pfad); };
}

} // namespace

void register_spenden_page() {
    register_page(QStringLiteral("spenden"), [](PageServices &s, QWidget *parent) -> Page * {
        // Tested each time a page is requested, with the same key the page is registered under. A
        // role that may not open it gets a null pointer instead of a page.
        if (!role_may_open(s.user().rolle, QStringLiteral("spenden")))
            return nullptr;
        return new SpendenPage(s, parent);
    });
}

SpendenPage::SpendenPage(PageServices &services, QWidget *parent) : Page(services, parent) {
    // Must be set before buildSammelCard, which derives its years from it. The later checks use
    // the same day, so a page left open past midnight keeps working with the day it was built.
    m_heute = heute();
    const Aussteller gespeichert = db_connection([](Connection &c) { return load_spenden_vereinsdaten(c); });
    // A stored name takes precedence; an empty one or one made of spaces gives way to the name
    // from the services. Trimming serves only this test, so a stored name is kept with its spaces.
    m_vereinsname = gespeichert.name.trimmed().isEmpty() ? services.vereinsname() : gespeichert.name;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    v->setSpacing(12);
    v->addWidget(make_label(QStringLiteral("🎗️  Spendenbestätigung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Bestätigung gemäß § 4a Abs. 1 iVm § 18 Abs. 1 Z 7 EStG (Österreich)"), 13,
                            false, QStringLiteral("grey")));

    // Decided once, from the stored number and not from the text field; a number made only of
    // spaces counts as missing.
    if (gespeichert.so_nummer.trimmed().isEmpty()) {
        m_soWarnung = new QFrame(pf.inner);
        m_soWarnung->setObjectName(QStringLiteral("soWarnung"));
        // The rule is bound to the object name because QLabel is itself a QFrame: a plain QFrame
        // selector would also draw the border around the text inside the box.
        m_soWarnung->setStyleSheet(QStringLiteral("QFrame#soWarnung { background: #fff4e6; border: 1px solid %1; "
                                                  "border-radius: 10px; }")
                                       .arg(theme_color(QStringLiteral("warning"), current_theme())));
        auto *l = new QVBoxLayout(m_soWarnung);
        l->setContentsMargins(14, 10, 14, 10);
        QLabel *text = make_label_rgb(
            QStringLiteral("⚠️  SO-Registrierungsnummer fehlt! Bitte unter ⚙️ Einstellungen hinterlegen.\n"
                           "Ohne SO-Nummer beim BMF ist eine steuerlich absetzbare Spendenbestätigung nicht möglich."),
            12, false, QStringLiteral("#8b4513"));
        text->setWordWrap(true);
        text->setMaximumWidth(700);
        text->setAlignment(Qt::AlignLeft);
        l->addWidget(text);
        v->addWidget(m_soWarnung);
    }

    // The order of these calls is the order on the page. The stretch after them takes up spare
    // height, so the cards stay together at the top.
    buildVereinCard(pf.inner, v, gespeichert);
    buildEinzelCard(pf.inner, v);
    buildSammelCard(pf.inner, v);
    buildWerbeSection(pf.inner, v);
    buildHinweise(pf.inner, v);
    v->addStretch();
}

void SpendenPage::buildVereinCard(QWidget *inner, QVBoxLayout *v, const Aussteller &gespeichert) {
    QFrame *c = card(inner, v, QStringLiteral("📋  Vereinsdaten für Spendenbestätigung"));
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    // Column 3 stays empty and takes the spare width, which keeps the fields at the left. The
    // address covers columns 1 and 2, so the save button fits beside the shorter number field
    // below it.
    g->setColumnStretch(3, 1);
    m_adresse = entry(400, QStringLiteral("Straße Nr., PLZ Ort"), gespeichert.adresse);
    m_so = entry(200, QStringLiteral("SO 12345"), gespeichert.so_nummer);
    g->addWidget(make_label(QStringLiteral("Vereinsadresse:"), 12), 0, 0);
    g->addWidget(m_adresse, 0, 1, 1, 2, Qt::AlignLeft);
    g->addWidget(make_label(QStringLiteral("SO-Nummer (BMF):"), 12), 1, 0);
    g->addWidget(m_so, 1, 1, Qt::AlignLeft);
    g->addWidget(make_button(QStringLiteral("💾 Speichern"), QStringLiteral("primary"), 12, false, 30,
                             [this] { saveVereinsdaten(); }),
                 1, 2, Qt::AlignLeft);
    card_layout(c)->addLayout(g);
}

void SpendenPage::buildEinzelCard(QWidget *inner, QVBoxLayout *v) {
    QFrame *c = card(inner, v, QStringLiteral("🧾  Einzelbestätigung erstellen"));
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    g->setColumnStretch(2, 1);
    int zeile = 0;
    // Places one label and its field in the same grid row and then moves on. zeile is captured by
    // reference and raised only in the second addWidget: the first call uses row 0 twice and
    // leaves 1 for the next. The order of the calls below is therefore the order of the rows.
    auto feld = [&](const QString &label, QWidget *w) {
        g->addWidget(make_label(label, 12), zeile, 0);
        g->addWidget(w, zeile++, 1, Qt::AlignLeft);
    };
    auto datum = [] { return new DatePicker(nullptr, 170, 36, 12, QStringLiteral("TT.MM.JJJJ")); };
    m_name = entry(350, QStringLiteral("Max Mustermann"));
    m_spenderAdresse = entry(400, QStringLiteral("Musterstraße 1, 1010 Wien"));
    m_geb = datum();
    m_betrag = entry(150, QStringLiteral("100,00"));
    m_datum = datum();
    m_zweck = entry(350, QStringLiteral("z.B. Jugendarbeit, Vereinshaus"));
    feld(QStringLiteral("Spender/in (Vor- + Nachname) *:"), m_name);
    feld(QStringLiteral("Adresse:"), m_spenderAdresse);
    feld(QStringLiteral("Geburtsdatum *:"), m_geb);
    feld(QStringLiteral("Betrag (€) *:"), m_betrag);
    feld(QStringLiteral("Datum der Spende *:"), m_datum);
    feld(QStringLiteral("Spendenzweck:"), m_zweck);
    // Until here the grid belongs to no widget and its fields have no parent. Adding it to the
    // card's layout makes the card their parent, so they are deleted along with it.
    card_layout(c)->addLayout(g);

    auto *art = new QHBoxLayout;
    art->addWidget(make_label(QStringLiteral("Art:"), 12));
    m_geld = new QRadioButton(QStringLiteral("Geldspende"));
    m_sach = new QRadioButton(QStringLiteral("Sachspende"));
    for (QRadioButton *r : {m_geld, m_sach})
        set_kit_font(r, 12);
    // A button group is exclusive by default, so choosing one kind clears the other. As m_geld is
    // checked at the start, one of the two is always set and createEinzel needs to ask only
    // m_sach. The card owns the group.
    auto *gruppe = new QButtonGroup(c);
    gruppe->addButton(m_geld);
    gruppe->addButton(m_sach);
    m_geld->setChecked(true);
    art->addWidget(m_geld);
    art->addWidget(m_sach);
    art->addStretch();
    card_layout(c)->addLayout(art);

    auto *knoepfe = new QHBoxLayout;
    knoepfe->addWidget(knopf(QStringLiteral("📄  Befüllte Bestätigung erstellen"), true, [this] { createEinzel(); }));
    knoepfe->addWidget(knopf(QStringLiteral("📝  Blanko-Bestätigung"), false, [this] { createEinzelBlanko(); }));
    knoepfe->addStretch();
    card_layout(c)->addLayout(knoepfe);
}

void SpendenPage::buildSammelCard(QWidget *inner, QVBoxLayout *v) {
    QFrame *c = card(inner, v, QStringLiteral("📊  Jahres-Sammelbestätigung"));
    QLabel *note = make_label(QStringLiteral("Erstellt eine Übersicht aller Spenden eines Spenders in einem "
                                             "Kalenderjahr.\nBasiert auf Buchungen mit Konto 4100 (Spenden) und 4110 "
                                             "(Sachspenden)."),
                              11, false, QStringLiteral("grey"));
    note->setAlignment(Qt::AlignLeft);
    card_layout(c)->addWidget(note);

    auto *r1 = new QHBoxLayout;
    m_sName = entry(250, QStringLiteral("Vor- und Nachname"));
    m_sGeb = new DatePicker(nullptr, 160, 36, 12, QStringLiteral("TT.MM.JJJJ"));
    m_sAdresse = entry(250, QStringLiteral("Straße, PLZ Ort"));
    r1->addWidget(make_label(QStringLiteral("Spender/in:"), 12));
    r1->addWidget(m_sName);
    r1->addWidget(make_label(QStringLiteral("Geburtsdatum:"), 12));
    r1->addWidget(m_sGeb);
    r1->addWidget(make_label(QStringLiteral("Adresse:"), 12));
    r1->addWidget(m_sAdresse);
    r1->addStretch();
    card_layout(c)->addLayout(r1);

    auto *r2 = new QHBoxLayout;
    QStringList jahre;
    // Inside the lambda c is the database connection and hides the card of the same name outside.
    // this is captured for m_heute, which the constructor has set by then.
    for (int j : db_connection([this](Connection &c) { return sammel_jahre(c, m_heute); }))
        jahre << QString::number(j);
    // first() requires at least one entry, so sammel_jahre must not return an empty list. The
    // first year it lists is the one selected at the start.
    m_sJahr = auswahl(100, jahre, jahre.first());
    r2->addWidget(make_label(QStringLiteral("Jahr:"), 12));
    r2->addWidget(m_sJahr);
    r2->addWidget(knopf(QStringLiteral("📄  Sammelbestätigung erstellen"), true, [this] { createSammel(); }));
    r2->addStretch();
    card_layout(c)->addLayout(r2);
}

void SpendenPage::buildWerbeSection(QWidget *inner, QVBoxLayout *v) {
    v->addSpacing(20);
    v->addWidget(trennlinie(inner));
    v->addSpacing(12);
    v->addWidget(make_label(QStringLiteral("📢  Werbe- & Sponsoring-Bestätigungen"), 20, true));
    v->addWidget(make_label(
        QStringLiteral("Bestätigungen für Firmen über erbrachte Werbeleistungen (Betriebsausgabe des Sponsors)"), 13,
        false, QStringLiteral("grey")));

    // Core supplies the finished warning text, and an empty text means there is nothing to warn
    // about. In that case the frame is not created.
    const QString uidWarnung = db_connection([](Connection &conn) { return werbung_uid_warnung(conn); });
    if (!uidWarnung.isEmpty()) {
        m_uidWarnung = new QFrame(inner);
        m_uidWarnung->setObjectName(QStringLiteral("uidWarnung"));
        m_uidWarnung->setStyleSheet(QStringLiteral("QFrame#uidWarnung { background: #fff4e6; border: 1px solid %1; "
                                                   "border-radius: 10px; }")
                                        .arg(theme_color(QStringLiteral("warning"), current_theme())));
        auto *l = new QVBoxLayout(m_uidWarnung);
        l->setContentsMargins(14, 10, 14, 10);
        QLabel *text = make_label_rgb(uidWarnung, 12, false, QStringLiteral("#8b4513"));
        text->setWordWrap(true);
        text->setMaximumWidth(700);
        text->setAlignment(Qt::AlignLeft);
        l->addWidget(text);
        v->addWidget(m_uidWarnung);
    }

    QFrame *c = card(inner, v, QStringLiteral("🧾  Werbebestätigung erstellen"));
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    g->setColumnStretch(2, 1);
    m_firma = entry(350, QStringLiteral("Muster GmbH"));
    m_firmaAdresse = entry(400, QStringLiteral("Industriestr. 1, 2700 Wr. Neustadt"));
    m_uid = entry(180, QStringLiteral("ATU12345678"));
    m_kontakt = entry(300, QStringLiteral("Herr/Frau Vorname Nachname"));
    m_leistung = auswahl(350, WERBELEISTUNGEN(), WERBELEISTUNGEN().first());
    m_beschreibung = new QPlainTextEdit;
    m_beschreibung->setFixedSize(400, 60);
    // Without this the Tab key would insert a tab character into the description, and the keyboard
    // could not move on to the next field that way.
    m_beschreibung->setTabChangesFocus(true);
    set_kit_font(m_beschreibung, 12);
    // The order of the pairs sets the order of the rows, so a new field needs just one more entry
    // here.
    const QList<QPair<QString, QWidget *>> felder{
        {QStringLiteral("Firma / Sponsor *:"), m_firma},   {QStringLiteral("Firmenadresse:"), m_firmaAdresse},
        {QStringLiteral("UID-Nummer:"), m_uid},            {QStringLiteral("Ansprechpartner:"), m_kontakt},
        {QStringLiteral("Werbeleistung *:"), m_leistung}, {QStringLiteral("Beschreibung:"), m_beschreibung},
    };
    int zeile = 0;
    for (const auto &[label, w] : felder) {
        // The description is several lines high, so its label is aligned with the top; beside the
        // one-line fields the label is centred. Only the second addWidget raises zeile, which
        // keeps label and field in one row.
        g->addWidget(make_label(label, 12), zeile, 0, w == m_beschreibung ? Qt::AlignTop : Qt::AlignVCenter);
        g->addWidget(w, zeile++, 1, Qt::AlignLeft);
    }
    card_layout(c)->addLayout(g);

    auto *r = new QHBoxLayout;
    m_von = new DatePicker(nullptr, 160, 36, 12, QStringLiteral("TT.MM.JJJJ"));
    m_bis = new DatePicker(nullptr, 160, 36, 12, QStringLiteral("TT.MM.JJJJ"));
    m_netto = entry(120, QStringLiteral("500,00"));
    QStringList saetze;
    for (int s : WERBUNG_UST_SAETZE())
        saetze << QString::number(s);
    // The rates are shown as plain numbers without a percent sign, because createWerbe turns the
    // chosen text back into an int. If 20 were not among them, the first rate would stay selected.
    m_ust = auswahl(80, saetze, QStringLiteral("20"));
    r->addWidget(make_label(QStringLiteral("Zeitraum von:"), 12));
    r->addWidget(m_von);
    r->addWidget(make_label(QStringLiteral("bis:"), 12));
    r->addWidget(m_bis);
    r->addWidget(make_label(QStringLiteral("Betrag netto (€) *:"), 12));
    r->addWidget(m_netto);
    r->addWidget(make_label(QStringLiteral("USt %:"), 12));
    r->addWidget(m_ust);
    r->addStretch();
    card_layout(c)->addLayout(r);

    auto *knoepfe = new QHBoxLayout;
    knoepfe->addWidget(knopf(QStringLiteral("📄  Befüllte Bestätigung"), true, [this] { createWerbe(); }));
    knoepfe->addWidget(knopf(QStringLiteral("📝  Blanko-Bestätigung"), false, [this] { createWerbeBlanko(); }));
    knoepfe->addStretch();
    card_layout(c)->addLayout(knoepfe);
}

void SpendenPage::buildHinweise(QWidget *inner, QVBoxLayout *v) {
    auto *box = new QFrame(inner);
    box->setObjectName(QStringLiteral("spendenHinweise"));
    // Background and text colours are fixed here instead of coming from the theme, so the two keep
    // their contrast in a dark theme as well. Change them together.
    box->setStyleSheet(QStringLiteral("QFrame#spendenHinweise { background: #f5f5f0; border-radius: 10px; }"));
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(14, 12, 14, 12);
    l->addWidget(make_label_rgb(QStringLiteral("⚖️  Rechtliche Hinweise"), 12, true, QStringLiteral("#566a2a")));
    QLabel *text = make_label_rgb(
        QStringLiteral("Spendenbestätigung:\n"
                       "• Nur von spendenbegünstigten Vereinen ausstellbar (§ 4a EStG, BMF-Liste).\n"
                       "• Spenderdaten werden automatisch an das Finanzamt übermittelt (§ 18 Abs. 8 EStG).\n"
                       "• Sachspenden sind vom Empfänger NICHT zu bewerten (EStR 2000 Rz 1341).\n"
                       "\n"
                       "Werbebestätigung:\n"
                       "• Werbeleistungen (Transparent, Bande, Trikot usw.) sind KEINE Spenden.\n"
                       "• Der Sponsor verbucht die Zahlung als Betriebsausgabe (§ 4 Abs. 4 EStG).\n"
                       "• Für den Verein sind Werbeeinnahmen dem wirtschaftlichen Geschäftsbetrieb zuzuordnen.\n"
                       "• Bei Überschreitung der Kleinunternehmergrenze (§ 6 Abs. 1 Z 27 UStG): USt-Pflicht.\n"
                       "• Die Bestätigung dient dem Sponsor als Nachweis für das Finanzamt."),
        11, false, QStringLiteral("#566a2a"));
    text->setAlignment(Qt::AlignLeft);
    l->addWidget(text);
    v->addWidget(box);
}

// Takes address and number as they stand in the fields, so edits count for the next document even
// when they were not saved. The name has no field on this page and comes from the constructor. The
// three values must follow the member order of Aussteller.
Aussteller SpendenPage::verein() const { return {m_vereinsname, m_adresse->text(), m_so->text()}; }

// An InputError brings its own title and message and is shown with them. Any other exception is
// reported as a failed PDF export, so a caller that was doing something else has to handle those
// itself, as saveVereinsdaten does.
void SpendenPage::fehler(const std::exception &e) {
    if (const auto *ie = dynamic_cast<const InputError *>(&e))
        desktop().message(this, MsgKind::Error, ie->title(), ie->message());
    else
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"),
                            QStringLiteral("PDF-Export fehlgeschlagen:\n%1").arg(error_text(e)));
}

// Common last step of the create methods, for filled and blank forms alike. write and info are
// held by reference, and the callers' lambdas refer to their local variables, so both may be used
// only until this method returns and must not be stored.
void SpendenPage::ausstellen(const QString &dokument, const QString &vorschlag, bool blanko, const QString &auditText,
                             const std::function<void(const QString &)> &write,
                             const std::function<QString(const QString &)> &info) {
    const QString pfad = desktop().saveFile(this, vorschlag, PDF_FILTER, QStringLiteral("pdf"));
    // The file is chosen before anything is issued: with an empty path issue_bestaetigung is not
    // reached, and the user sees no message.
    if (pfad.isEmpty())
        return;
    try {
        // The writing is handed over as a callback rather than done first, which leaves it to
        // issue_bestaetigung when the file is written. If an exception comes out of the call, the
        // method ends in the handler, without the success message and without opening the file.
        issue_bestaetigung(services().user(), dokument, blanko, auditText, [&] { write(pfad); });
    } catch (const std::exception &e) {
        fehler(e);
        return;
    }
    desktop().message(this, MsgKind::Info, QStringLiteral("PDF erstellt"), info(pfad));
    desktop().openFile(pfad, this);
}

// Stores the address and number from the first card and shows the text that core returns.
// InputError has to be caught first, because the std::exception handler would take it too. Other
// errors are shown directly, since fehler would call them a failed PDF export.
void SpendenPage::saveVereinsdaten() {
    try {
        const QString info = save_spenden_vereinsdaten(services().user(), m_adresse->text(), m_so->text());
        desktop().message(this, MsgKind::Info, QStringLiteral("OK"), info);
    } catch (const InputError &e) {
        fehler(e);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"), error_text(e));
    }
}

// Hands the amount over as typed text and leaves its reading to the check, so this method does not
// parse numbers. From then on only the checked result b is used, for the file name, the audit text
// and the PDF.
void SpendenPage::createEinzel() {
    EinzelbestaetigungInput in;
    in.verein = verein();
    in.spenderName = m_name->text();
    in.spenderAdresse = m_spenderAdresse->text();
    in.spenderGebdatum = m_geb->get();
    in.betrag = m_betrag->text();
    in.spendendatum = m_datum->get();
    in.art = m_sach->isChecked() ? Spendenart::Sachspende : Spendenart::Geldspende;
    in.zweck = m_zweck->text();
    // Declared outside the try block because the lambda given to ausstellen refers to it. That is
    // enough, as ausstellen returns before b goes out of scope.
    Einzelbestaetigung b;
    try {
        b = check_einzelbestaetigung(services().user(), in, m_heute);
    } catch (const InputError &e) {
        fehler(e);
        return;
    }
    ausstellen(QStringLiteral("Spendenbestätigung"), einzelbestaetigung_dateiname(b), false,
               einzelbestaetigung_audit_text(b), [&](const QString &p) { export_spendenbestaetigung_pdf(p, b); },
               einfache_info(QStringLiteral("Spendenbestätigung")));
}

// Works from the association's details alone; whatever stands in the donor fields is ignored. The
// blank form uses the same file name function and PDF writer as the filled one, but is passed on
// with the blank flag and an empty audit text.
void SpendenPage::createEinzelBlanko() {
    Einzelbestaetigung b;
    try {
        b = blanko_einzelbestaetigung(services().user(), verein());
    } catch (const InputError &e) {
        fehler(e);
        return;
    }
    ausstellen(QStringLiteral("Spendenbestätigung"), einzelbestaetigung_dateiname(b), true, {},
               [&](const QString &p) { export_spendenbestaetigung_pdf(p, b); },
               einfache_info(QStringLiteral("Spendenbestätigung")));
}

void SpendenPage::createSammel() {
    SammelbestaetigungInput in;
    in.verein = verein();
    in.spenderName = m_sName->text();
    in.spenderAdresse = m_sAdresse->text();
    in.spenderGebdatum = m_sGeb->get();
    // The year is read back from the item's text, which was made from a number: "2024" becomes
    // 2024.
    in.jahr = m_sJahr->currentText().toInt();
    Sammelbestaetigung b;
    try {
        b = check_sammelbestaetigung(services().user(), in, m_heute);
    } catch (const std::exception &e) {
        fehler(e);
        return;
    }
    // Input that passes the check can still match no donations. This case ends with a notice
    // before a file is asked for, so no empty overview is issued. The notice uses name and year
    // from the checked result.
    if (b.spenden.isEmpty()) {
        desktop().message(this, MsgKind::Info, QStringLiteral("Keine Spenden"),
                            keine_spenden_text(b.spenderName, b.jahr));
        return;
    }
    ausstellen(QStringLiteral("Sammelbestätigung"), sammelbestaetigung_dateiname(b), false,
               sammelbestaetigung_audit_text(b), [&](const QString &p) { export_sammelbestaetigung_pdf(p, b); },
               [&](const QString &p) {
                   // Has its own text instead of einfache_info because it also gives the count:
                   // with three donations in b the message ends in "3 Spenden gefunden."
                   return QStringLiteral("Sammelbestätigung exportiert:\n%1\n\n%2 Spenden gefunden.").arg(p).arg(b.spenden.size());
               });
}

// Follows the same path as createEinzel with the sponsor's fields. Net amount and period go to the
// check as the widgets return them; only the tax rate is converted here.
void SpendenPage::createWerbe() {
    WerbebestaetigungInput in;
    in.verein = verein();
    in.firma = m_firma->text();
    in.firmaAdresse = m_firmaAdresse->text();
    in.uid = m_uid->text();
    in.ansprechpartner = m_kontakt->text();
    in.werbeleistung = m_leistung->currentText();
    in.beschreibung = m_beschreibung->toPlainText();
    in.zeitraumVon = m_von->get();
    in.zeitraumBis = m_bis->get();
    in.netto = m_netto->text();
    // An empty selection counts as a rate of 0, while "20" becomes 20.
    in.ustSatz = m_ust->currentText().isEmpty() ? 0 : m_ust->currentText().toInt();
    Werbebestaetigung b;
    try {
        b = check_werbebestaetigung(services().user(), in, m_heute);
    } catch (const std::exception &e) {
        fehler(e);
        return;
    }
    ausstellen(QStringLiteral("Werbebestätigung"), werbebestaetigung_dateiname(b), false,
               werbebestaetigung_audit_text(b), [&](const QString &p) { export_werbebestaetigung_pdf(p, b); },
               einfache_info(QStringLiteral("Werbebestätigung")));
}

// Needs only the association's details, like createEinzelBlanko, and ignores the sponsor fields.
// The true passed to ausstellen marks the document as blank, and its audit text stays empty.
void SpendenPage::createWerbeBlanko() {
    Werbebestaetigung b;
    try {
        b = blanko_werbebestaetigung(services().user(), verein());
    } catch (const std::exception &e) {
        fehler(e);
        return;
    }
    ausstellen(QStringLiteral("Werbebestätigung"), werbebestaetigung_dateiname(b), true, {},
               [&](const QString &p) { export_werbebestaetigung_pdf(p, b); },
               einfache_info(QStringLiteral("Werbebestätigung")));
}

} // namespace velmora
