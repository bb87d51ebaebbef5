/*
 * Builds the tax overview page: a year selector with export buttons, a row of figure cards and
 * four tabs. The constructor lays out the fixed widgets once and then loads. From then on
 * _refresh_data() replaces m_daten for the selected year and rebuilds the cards and the tab
 * contents from it. The overview PDF is written from that same m_daten, so it carries the loaded
 * figures without a new query. The UVA export asks for its own year and quarter and fetches its
 * figures at the click.
 */
#include "pages/steuer/steuer_page.h"

#include "app_style.h"
#include "buchhaltung/wirtschaftsjahr.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/berichte/report_ui.h"
#include "pages/books/ui_common.h"
#include "steuer_pdf.h"
#include "util/errors.h"
#include "verwaltung/rechte.h"
#include "util/heute.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {

using books::show_error;
using books::show_info;

namespace {

// The colour is looked up for the theme in force at the call and goes into style sheets as plain
// text, so a sheet keeps it until it is set again.
QString farbe(const QString &role) {
    return theme_color(role, current_theme());
}

/// A frame with a fill colour and corner radius holding a vertical layout.
/// The boxes keep their light fills in the dark theme too; their texts then
/// take a dark colour instead of the theme's light one.
QFrame *box(const QString &fill, int radius, QVBoxLayout *&inner) {
    auto *f = new QFrame;
    // The object name ties the fill to this frame. A plain QFrame rule would also hit the labels
    // inside, because QLabel is a QFrame.
    f->setObjectName(QStringLiteral("steuerBox"));
    QString sheet = QStringLiteral("QFrame#steuerBox{background:%1;border-radius:%2px;}").arg(fill).arg(radius);
    // In the dark theme text_dark is light and falls below TEXT_CONTRAST on a light fill, so the
    // labels get the light theme's value. A label with a colour in its own sheet keeps that
    // colour, since a widget's own sheet wins over its parent's.
    if (contrast_ratio(QColor(farbe(QStringLiteral("text_dark"))), QColor(fill)) < TEXT_CONTRAST)
        sheet += QStringLiteral("QFrame#steuerBox QLabel{color:%1;}").arg(theme_color(QStringLiteral("text_dark"), Theme::Light));
    f->setStyleSheet(sheet);
    // inner is a reference to the caller's pointer. Callers pass it as null and may add to it only
    // after this call.
    inner = new QVBoxLayout(f);
    inner->setContentsMargins(14, 10, 14, 10);
    return f;
}

// Empties a layout but keeps the layout itself, so it can be filled again. takeAt() hands the item
// over, so it has to be deleted here.
void leeren(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        // deleteLater() waits for the event loop, so the old widgets exist for a moment beside the
        // new ones. Member pointers to them must be set again by the builder.
        if (QWidget *w = item->widget()) w->deleteLater();
        if (QLayout *l = item->layout()) {
            leeren(l);
        }
        // For a nested layout the item is the layout object itself, so the recursion above has to
        // be finished before this delete.
        delete item;
    }
}

// One decimal place with a decimal comma, for example 82.46 becomes "82,5". The caller adds the
// percent sign.
QString prozent_text(double p) {
    return QString::number(p, 'f', 1).replace(u'.', u',');
}

// The years are read from the database at each call. The page fills its selector once when it is
// built, the UVA dialog each time it opens.
QStringList jahre_fuer_auswahl() {
    QStringList l;
    for (int j : db_connection([](Connection &c) { return steuer_jahre(c); }))
        l << QString::number(j);
    return l;
}

} // namespace

// The order matters: _refresh_data() reads the year from the selector and fills the card row and
// the tabs, which _build_ui() creates.
SteuerPage::SteuerPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    _build_ui();
    _refresh_data();
}

void SteuerPage::_build_ui() {
    QWidget *inner = nullptr;
    QVBoxLayout *v = books::page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("📊  Steuer-Übersicht"), 24, true));
    v->addWidget(make_label(QStringLiteral("KöSt/USt-Datenaufbereitung für Steuererklärungen"), 13, false,
                            QStringLiteral("grey")));

    auto *row = new QHBoxLayout;
    row->addWidget(make_label(QStringLiteral("Wirtschaftsjahr:"), 12));
    jahr = new QComboBox;
    jahr->setFixedWidth(100);
    set_kit_font(jahr, 12);
    for (const QString &j : jahre_fuer_auswahl())
        jahr->addItem(j, j.toInt());
    // the running fiscal year; the list also offers the next and every
    // earlier one that holds bookings
    const int laufend = db_connection([](Connection &c) { return get_wj_range(c).start.year(); });
    // findData() gives -1 when the running year is not in the list, and max() turns that into the
    // first entry. This stands before the connect, so neither filling the list nor this choice
    // starts a refresh while the card row and the tabs have not been created.
    jahr->setCurrentIndex(std::max(0, jahr->findData(laufend)));
    // Loading can throw, so the selector and the refresh button run it through books::guarded. The
    // constructor calls it directly and lets the error out.
    connect(jahr, &QComboBox::currentIndexChanged, this,
            [this] { books::guarded(this, [this] { _refresh_data(); }); });
    row->addWidget(jahr);
    row->addWidget(make_button(QStringLiteral("🔄  Aktualisieren"), QStringLiteral("primary"), 12, false, 36,
                               [this] { books::guarded(this, [this] { _refresh_data(); }); }));
    row->addWidget(make_button(QStringLiteral("📄  Steuer-Übersicht PDF"), QStringLiteral("success"), 12,
                               false, 36, [this] { _export_pdf(); }));
    row->addWidget(make_button(QStringLiteral("📋  UVA Quartal"), QStringLiteral("warning"), 12, false, 36,
                               [this] { _export_uva(); }));
    row->addStretch();
    v->addLayout(row);

    // Only the empty row is placed here, which fixes its position above the tabs. _build_cards()
    // fills it at every refresh.
    m_cardRow = new QHBoxLayout;
    v->addLayout(m_cardRow);

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("steuerTabs"));
    // The colours go in by number, not in the order they appear in the text: %1 is the selected
    // tab, %2 the tab under the mouse, %3 the pane, %4 the other tabs and %5 their text.
    tabs->setStyleSheet(
        QStringLiteral("QTabWidget#steuerTabs::pane{background:%3;border-radius:10px;border:none;}"
                       "QTabBar::tab{background:%4;color:%5;padding:8px 16px;border-radius:6px;margin:2px;}"
                       "QTabBar::tab:selected{background:%1;color:white;}"
                       "QTabBar::tab:hover{background:%2;}")
            .arg(button_fill(QStringLiteral("primary"), current_theme()).name(), farbe(QStringLiteral("primary_light")),
                 farbe(QStringLiteral("bg_card")),
                 farbe(QStringLiteral("hover_soft")), farbe(QStringLiteral("text_dark"))));
    // The order of the titles sets the indexes 0 to 3 that the builders pass to leerer_tab(). A
    // tab inserted in between shifts them and needs the same change there.
    for (const QString &t : {QStringLiteral("📊 Zusammenfassung"), QStringLiteral("🏛️ KöSt"),
                             QStringLiteral("💶 USt"), QStringLiteral("📝 Formular-Hilfe")}) {
        auto *page = new QWidget;
        // Each page gets its vertical layout here and keeps it for good. leerer_tab() casts to
        // exactly this type.
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(16, 16, 16, 16);
        tabs->addTab(page, t);
    }
    v->addWidget(tabs);
    v->addStretch();
}

// Reads the number stored with the entry, not its text. Without a current entry the result is 0.
int SteuerPage::selectedYear() const {
    return jahr->currentData().toInt();
}

// m_daten changes only once steuer_daten() has returned. If that throws, the old figures and the
// widgets built from them stay, although the selector may already show another year.
void SteuerPage::_refresh_data() {
    // an error here reaches the page host (first build) or the caller
    m_daten = steuer_daten(services().user(), selectedYear());
    // Each builder clears its own area first, so repeated refreshes do not pile up widgets.
    _build_cards();
    _build_zusammenfassung();
    _build_koest_tab();
    _build_ust_tab();
    _build_formular_tab();
}

void SteuerPage::_build_cards() {
    leeren(m_cardRow);
    // Returns the label with the amount, which the card members keep. They are assigned again at
    // each refresh because the earlier labels are on their way to deletion.
    const auto card = [this](const QString &title, const Decimal &value, const QString &role) {
        QFrame *c = make_card(nullptr, 12);
        c->setMinimumWidth(180);
        // Relies on make_card() giving the frame a vertical layout. With another kind the cast
        // yields null and the next line would crash.
        auto *v = qobject_cast<QVBoxLayout *>(c->layout());
        v->addWidget(make_label(title, 11, false, QStringLiteral("grey")));
        QLabel *l = make_label(format_eur(value), 16, true);
        l->setStyleSheet(QStringLiteral("color:%1;").arg(farbe(role)));
        v->addWidget(l);
        // The equal stretch factor shares the width evenly among the cards.
        m_cardRow->addWidget(c, 1);
        return l;
    };
    cardEinnahmen = card(QStringLiteral("💰 Einnahmen"), m_daten.einnahmen_gesamt, QStringLiteral("success"));
    cardAusgaben = card(QStringLiteral("💸 Ausgaben"), m_daten.ausgaben_gesamt, QStringLiteral("danger"));
    // The colour follows the sign: a surplus of 120 is shown as success, a loss of -120 as danger.
    cardUeberschuss =
        card(QStringLiteral("📈 Überschuss"), m_daten.gewinn_verlust,
             m_daten.gewinn_verlust.is_negative() ? QStringLiteral("danger") : QStringLiteral("success"));
    cardUst = card(QStringLiteral("🏷️ USt-Zahllast"), m_daten.ust_gesamt, QStringLiteral("warning"));
}

// The tab page and its layout survive, only the content goes. That includes the stretch at the
// end, which is why each builder adds a new one.
QVBoxLayout *SteuerPage::leerer_tab(int index) {
    auto *l = qobject_cast<QVBoxLayout *>(tabs->widget(index)->layout());
    leeren(l);
    return l;
}

void SteuerPage::_build_zusammenfassung() {
    QVBoxLayout *v = leerer_tab(0);
    const SteuerDaten &d = m_daten;
    QVBoxLayout *s = nullptr;
    v->addWidget(box(QStringLiteral("#f5f5f3"), 10, s));
    s->addWidget(make_label(QStringLiteral("📋 Status %1").arg(d.jahr), 13, true));
    s->addWidget(make_label(d.is_kleinunternehmer ? QStringLiteral("✅ Kleinunternehmer (keine USt-Pflicht)")
                                                  : QStringLiteral("❌ Regelbesteuerung (USt-pflichtig)"),
                            12));
    s->addWidget(make_label(d.is_koest_befreit_default ? QStringLiteral("✅ KöSt-befreit (gemeinnützig)")
                                                       : QStringLiteral("❌ KöSt-pflichtig"),
                            12));
    // A null pointer means there is no year to warn about, and the box is left out. Year, limit
    // and turnover in the text all come from this record, not from d.jahr.
    if (const KuJahr *k = d.ku_ueberschritten_jahr()) {
        QVBoxLayout *w = nullptr;
        v->addWidget(box(QStringLiteral("#fef3e8"), 10, w));
        w->addWidget(make_label(QStringLiteral("⚠️  ACHTUNG: Kleinunternehmergrenze %1 (%2) überschritten!\n  "
                                               "  Umsatz: %3 – %4")
                                    .arg(QString::number(k->jahr), format_eur(k->grenze), format_eur(k->umsatz()),
                                         d.ku_folge_kurz()),
                                12, false, QStringLiteral("warning")));
    }
    v->addWidget(make_label(QStringLiteral("📂 Einnahmen/Ausgaben nach Konten"), 13, true));
    TreeHandle t = _make_tree(nullptr,
                              {{"konto", "Konto", 300, Qt::AlignLeft},
                               {"einnahmen", "Einnahmen", 120, Qt::AlignRight},
                               {"ausgaben", "Ausgaben", 120, Qt::AlignRight}},
                              10);
    kontenModel = t.model;
    // A zero amount becomes an empty cell. The loop below takes an account only if one of its sums
    // is above zero: with income 0 and expenses 35 the row has an empty income cell, with 0 and 0
    // there is no row.
    const auto zelle = [](const Decimal &x) { return x.is_zero() ? QString() : format_eur(x); };
    // QMap keeps the account keys in text order, so by account number
    for (auto it = d.konten_summen.cbegin(); it != d.konten_summen.cend(); ++it)
        if (it.value().einnahmen > Decimal() || it.value().ausgaben > Decimal())
            kontenModel->addRow({it.key(), zelle(it.value().einnahmen), zelle(it.value().ausgaben)});
    v->addWidget(t.frame);
    v->addStretch();
}

void SteuerPage::_build_koest_tab() {
    QVBoxLayout *v = leerer_tab(1);
    const SteuerDaten &d = m_daten;
    v->addWidget(make_label(QStringLiteral("🏛️ Körperschaftsteuer (KöSt)"), 14, true));
    v->addWidget(make_label(QStringLiteral("Formular E1 – Daten für die Körperschaftsteuererklärung"), 11,
                            false, QStringLiteral("grey")));
    QVBoxLayout *b = nullptr;
    v->addWidget(box(QStringLiteral("#e8edda"), 10, b));
    b->addWidget(
        make_label(QStringLiteral("KöSt-befreite Einnahmen: %1").arg(format_eur(d.koest_befreit)), 12));
    QLabel *pflichtig = make_label(
        QStringLiteral("KöSt-pflichtige Einnahmen: %1").arg(format_eur(d.koest_pflichtig)), 12, true);
    // The amount stands out in the warning colour only when it is above zero, otherwise it looks
    // like normal text.
    pflichtig->setStyleSheet(QStringLiteral("color:%1;")
                                 .arg(farbe(d.koest_pflichtig > Decimal() ? QStringLiteral("warning")
                                                                          : QStringLiteral("text_dark"))));
    b->addWidget(pflichtig);
    // The table from the last refresh has just been cleared away, and a year without taxable
    // bookings builds no new one. The pointer is therefore null in that case, and whoever uses it
    // has to check.
    koestModel = nullptr;
    if (d.koest_details.isEmpty()) {
        v->addWidget(make_label(QStringLiteral("✅ Keine KöSt-pflichtigen Buchungen im gewählten Jahr."), 12,
                                false, QStringLiteral("success")));
    } else {
        v->addWidget(make_label(
            QStringLiteral("📋 KöSt-pflichtige Buchungen (wirtschaftlicher Geschäftsbetrieb)"), 12, true));
        TreeHandle t = _make_tree(nullptr,
                                  {{"datum", "Datum", 90, Qt::AlignHCenter},
                                   {"belegnr", "Beleg-Nr.", 100, Qt::AlignLeft},
                                   {"beschreibung", "Beschreibung", 300, Qt::AlignLeft},
                                   {"betrag", "Betrag", 100, Qt::AlignRight}},
                                  10);
        koestModel = t.model;
        // The description is cut to its first 50 characters for the table only; m_daten keeps the
        // full text.
        for (const KoestDetail &k : d.koest_details)
            koestModel->addRow(
                {format_datum(k.datum), k.belegnr, k.beschreibung.left(50), format_eur(k.betrag)});
        v->addWidget(t.frame);
    }
    v->addStretch();
}

void SteuerPage::_build_ust_tab() {
    QVBoxLayout *v = leerer_tab(2);
    const SteuerDaten &d = m_daten;
    v->addWidget(make_label(QStringLiteral("💶 Umsatzsteuer (USt)"), 14, true));
    v->addWidget(make_label(QStringLiteral("Formular U30 / UVA – Daten für die Umsatzsteuererklärung"), 11,
                            false, QStringLiteral("grey")));
    // Only this notice depends on the small business status. The table of rates, the total and the
    // gauge follow in either case.
    if (d.is_kleinunternehmer) {
        QVBoxLayout *b = nullptr;
        v->addWidget(box(QStringLiteral("#e8edda"), 10, b));
        b->addWidget(make_label(QStringLiteral("✅ Kleinunternehmerregelung aktiv (§ 6 Abs. 1 Z 27 UStG)\n"
                                               "    → Keine USt-Ausweisung, kein Vorsteuerabzug"),
                                12));
        // An empty text means there is nothing to warn about. The warning wraps because its length
        // is not fixed here.
        if (!d.ku_ust_warnung().isEmpty()) {
            QLabel *w = make_label(QStringLiteral("⚠️  ") + d.ku_ust_warnung(), 12, false, QStringLiteral("warning"));
            w->setWordWrap(true);
            b->addWidget(w);
        }
    }
    v->addWidget(make_label(QStringLiteral("📊 Umsätze nach USt-Satz"), 12, true));
    TreeHandle t = _make_tree(nullptr,
                              {{"satz", "USt-Satz", 70, Qt::AlignHCenter},
                               {"netto", "Netto", 100, Qt::AlignRight},
                               {"ust", "USt", 100, Qt::AlignRight},
                               {"brutto", "Brutto", 100, Qt::AlignRight},
                               {"bezeichnung", "Bezeichnung", 200, Qt::AlignLeft}},
                              6);
    ustModel = t.model;
    // The key is the tax rate itself: it fills the first column and is used to look up the name in
    // the last. Without entries the table has no rows.
    for (auto it = d.ust_nach_satz.cbegin(); it != d.ust_nach_satz.cend(); ++it)
        ustModel->addRow({QStringLiteral("%1 %").arg(it.key()), format_eur(it.value().netto),
                          format_eur(it.value().ust), format_eur(it.value().brutto),
                          ust_bezeichnung(it.key())});
    v->addWidget(t.frame);

    QVBoxLayout *z = nullptr;
    v->addWidget(box(QStringLiteral("#f5f5f3"), 8, z));
    z->addWidget(make_label(QStringLiteral("💰 USt-Zahllast gesamt: %1").arg(format_eur(d.ust_gesamt)), 13,
                            true, QStringLiteral("warning")));

    v->addWidget(make_label(QStringLiteral("📈 Kleinunternehmergrenze"), 12, true));
    QVBoxLayout *g = nullptr;
    v->addWidget(box(QStringLiteral("white"), 10, g));
    // The text rounds this value, while the bar and the colour use it as it is. With 79.96 the
    // text reads "80,0", the bar is set to 799 and the colour is still success.
    const double p = ku_prozent(d.umsatz_brutto, d.ku_grenze);
    gaugeText = make_label(QStringLiteral("Umsatz: %1 von %2 (%3%)")
                               .arg(format_eur(d.umsatz_brutto), format_eur(d.ku_grenze), prozent_text(p)),
                           11);
    g->addWidget(gaugeText);
    gauge = new QProgressBar;
    gauge->setFixedSize(400, 20);
    // A range up to 1000 lets the bar move in tenths of a percent, so 62.5 becomes 625.
    gauge->setRange(0, 1000);
    gauge->setValue(static_cast<int>(p * 10));
    gauge->setTextVisible(false);
    // Below 80 percent is success, from 80 to just under 100 warning, and from 100 danger. Exactly
    // 80 is already a warning.
    const QString role = p < 80    ? QStringLiteral("success")
                         : p < 100 ? QStringLiteral("warning")
                                   : QStringLiteral("danger");
    // The role name is kept as a property because the style sheet holds only the resolved colour.
    gauge->setProperty("farbe", role);
    gauge->setStyleSheet(QStringLiteral("QProgressBar{background:#e0e0dc;border:none;border-radius:4px;}"
                                        "QProgressBar::chunk{background:%1;border-radius:4px;}")
                             .arg(farbe(role)));
    g->addWidget(gauge);
    // which limit applies for which calendar year
    kuZeilen = make_label(d.ku_zeilen(true).join(u'\n'), 11, false, QStringLiteral("text_muted"));
    kuZeilen->setToolTip(d.ku_zeilen().join(u'\n')); // with what counts as turnover
    // Taken after the text is set, so the hint covers all its lines. The minimum keeps the layout
    // from squeezing the label when the tab is short of height.
    kuZeilen->setMinimumHeight(kuZeilen->sizeHint().height());
    g->addWidget(kuZeilen);
    v->addStretch();
}

// The help text sits in a scroll area inside the tab. The whole area is built anew at each
// refresh, because two sections contain figures of the selected year.
void SteuerPage::_build_formular_tab() {
    QVBoxLayout *outer = leerer_tab(3);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    // The layout is attached to the content before setWidget(), as QScrollArea requires; the
    // sections may be added afterwards.
    auto *v = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    const SteuerDaten &d = m_daten;
    _add_formular_section(
        v, QStringLiteral("📝 Formular E1 – Körperschaftsteuererklärung"),
        {{QStringLiteral("Wer muss abgeben?"),
          QStringLiteral("Vereine mit KöSt-pflichtigen Einkünften (wirtschaftlicher Geschäftsbetrieb)")},
         {QStringLiteral("Abgabetermin"),
          QStringLiteral("30. April des Folgejahres (30. Juni mit Steuerberater)")},
         {QStringLiteral("Wichtige Kennzahlen"),
          QStringLiteral("• KZ 9040: Einkünfte aus Gewerbebetrieb\n• KZ 9050: Steuerbefreite Einnahmen")},
         {QStringLiteral("Ihre Daten"),
          QStringLiteral("• KöSt-pflichtig: %1\n• KöSt-befreit: %2")
              .arg(format_eur(d.koest_pflichtig), format_eur(d.koest_befreit))}});
    // The turnover shown here is umsatz_brutto, the same value the gauge in the USt tab is based
    // on.
    _add_formular_section(
        v, QStringLiteral("📝 Formular U30 – USt-Jahreserklärung"),
        {{QStringLiteral("Wer muss abgeben?"),
          QStringLiteral("Unternehmer mit Regelbesteuerung. Kleinunternehmer meist befreit.")},
         {QStringLiteral("Abgabetermin"), QStringLiteral("30. April des Folgejahres")},
         {QStringLiteral("Wichtige Kennzahlen"),
          QStringLiteral("• KZ 000: Gesamtumsatz\n• KZ 016: Kleinunternehmer-Umsätze\n• KZ 060: Vorsteuer")},
         {QStringLiteral("Ihre Daten"), QStringLiteral("• Umsatz: %1\n• USt: %2")
                                            .arg(format_eur(d.umsatz_brutto), format_eur(d.ust_gesamt))}});
    _add_formular_section(
        v, QStringLiteral("📝 Formular UVA – USt-Voranmeldung"),
        {{QStringLiteral("Wer muss abgeben?"),
          QStringLiteral("Unternehmer mit Regelbesteuerung, quartalsweise")},
         {QStringLiteral("Abgabetermine"),
          QStringLiteral("• Q1: 15. Mai\n• Q2: 15. August\n• Q3: 15. November\n• Q4: 15. Februar")},
         {QStringLiteral("Hinweis"), QStringLiteral("Kleinunternehmer sind von der UVA befreit.")}});
    _add_formular_section(
        v, QStringLiteral("🌐 FinanzOnline"),
        {{QStringLiteral("Website"), QStringLiteral("https://finanzonline.bmf.gv.at")},
         {QStringLiteral("Funktionen"),
          QStringLiteral("Steuererklärungen elektronisch einreichen, Bescheide abrufen")},
         {QStringLiteral("Tipp"),
          QStringLiteral("E1 und U30 können direkt über FinanzOnline eingereicht werden.")}});
    v->addStretch();
}

// Adds one card with a row for each pair of label and text. The colon is appended here, so callers
// pass the labels without it.
void SteuerPage::_add_formular_section(QVBoxLayout *parent, const QString &title,
                                       const QList<QPair<QString, QString>> &items) {
    QFrame *card = make_card(nullptr, 14);
    // The rule is appended to the sheet from make_card(); setting it alone would drop the card's
    // own look.
    card->setStyleSheet(card->styleSheet() + QStringLiteral("QFrame{border-radius:10px;}"));
    auto *v = qobject_cast<QVBoxLayout *>(card->layout());
    v->addWidget(make_label(title, 13, true));
    for (const auto &[label, value] : items) {
        auto *row = new QHBoxLayout;
        QLabel *l = make_label(label + u':', 11, true);
        // Each row is a separate layout, so only the fixed width lines up the texts below one
        // another, within a card and from card to card.
        l->setFixedWidth(150);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(l);
        QLabel *w = make_label(value, 11);
        w->setWordWrap(true);
        w->setMaximumWidth(400);
        // Label and text both align to the top, so the label stays beside the first line of a text
        // with several lines.
        w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Lets the user copy amounts and the web address with the mouse.
        w->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(w);
        row->addStretch();
        v->addLayout(row);
    }
    v->addSpacing(6);
    parent->addWidget(card);
}

void SteuerPage::_export_pdf() {
    // The year comes from the loaded data, not from the selector. The two can differ after a
    // failed load, and the file name has to match the figures written.
    const int j = m_daten.jahr;
    const QString path = desktop().saveFile(this, QStringLiteral("Steuer_Uebersicht_%1.pdf").arg(j),
                                              QStringLiteral("PDF-Dokumente (*.pdf)"), QStringLiteral("pdf"));
    // Without a path the export ends silently, with no message and no file.
    if (path.isEmpty()) return;
    try {
        export_steuer_uebersicht_pdf(path, m_daten);
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Steuer PDF-Export Fehler: %1").arg(error_text(e)));
        show_error(this, QStringLiteral("Fehler"),
                   QStringLiteral("PDF-Export fehlgeschlagen:\n%1").arg(error_text(e)));
        // Leaves before the success message and before the file is opened.
        return;
    }
    // The path is inserted last, so a percent sign followed by a digit in a file name is not taken
    // for a placeholder.
    show_info(this, QStringLiteral("PDF erstellt"),
              QStringLiteral("Steuer-Übersicht %1 exportiert:\n%2").arg(j).arg(path));
    desktop().openFile(path, this);
}

// Shows a modal dialog for year and quarter and writes the UVA from it. The selector and the
// figures of the page remain as they are.
void SteuerPage::_export_uva() {
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("uvaDialog"));
    dlg.setWindowTitle(QStringLiteral("UVA exportieren"));
    dlg.setFixedSize(350, 200);
    dlg.setModal(true);
    auto *v = new QVBoxLayout(&dlg);
    v->addWidget(make_label(QStringLiteral("📋 USt-Voranmeldung (UVA)"), 14, true));
    auto *row = new QHBoxLayout;
    row->addWidget(make_label(QStringLiteral("Jahr:"), 12));
    auto *jahrBox = new QComboBox;
    jahrBox->setObjectName(QStringLiteral("uvaJahr"));
    jahrBox->setFixedWidth(80);
    for (const QString &j : jahre_fuer_auswahl())
        jahrBox->addItem(j, j.toInt());
    // Starts with the year chosen on the page. If the newly read list lacks it, the first entry is
    // taken.
    jahrBox->setCurrentIndex(std::max(0, jahrBox->findData(selectedYear())));
    row->addWidget(jahrBox);
    row->addWidget(make_label(QStringLiteral("Quartal:"), 12));
    auto *quartalBox = new QComboBox;
    quartalBox->setObjectName(QStringLiteral("uvaQuartal"));
    quartalBox->setFixedWidth(60);
    for (int q = 1; q <= 4; ++q)
        quartalBox->addItem(QString::number(q), q);
    row->addWidget(quartalBox);
    row->addStretch();
    v->addLayout(row);
    QPushButton *los =
        make_button(QStringLiteral("📄  PDF erstellen"), QStringLiteral("success"), 13, true, 40);
    los->setObjectName(QStringLiteral("uvaErstellen"));
    v->addWidget(los);
    // Capturing by reference works because the dialog and the local pointers live until exec()
    // returns, and the button can be clicked only while it runs.
    connect(los, &QPushButton::clicked, &dlg, [&] {
        const int j = jahrBox->currentData().toInt();
        const int q = quartalBox->currentData().toInt();
        const QString path =
            desktop().saveFile(&dlg, QStringLiteral("UVA_Q%1_%2.pdf").arg(q).arg(j),
                                 QStringLiteral("PDF-Dokumente (*.pdf)"), QStringLiteral("pdf"));
        if (path.isEmpty()) return; // the dialog stays open
        try {
            // The quarter's figures are loaded inside the try block as well, so a failed query is
            // logged and reported just like a failed write.
            export_uva_pdf(path, quartal_daten(services().user(), j, q), services().vereinsname());
        } catch (const std::exception &e) {
            log_error(QStringLiteral("UVA PDF-Export Fehler: %1").arg(error_text(e)));
            show_error(&dlg, QStringLiteral("Fehler"),
                       QStringLiteral("PDF-Export fehlgeschlagen:\n%1").arg(error_text(e)));
            // The dialog stays open after an error, so the user can try again with the same
            // choice. That is also why the message above has the dialog as its parent.
            return;
        }
        // accept() closes the dialog but does not end this handler. The message and the opened
        // file that follow therefore take the page as their parent.
        dlg.accept();
        show_info(this, QStringLiteral("PDF erstellt"),
                  QStringLiteral("UVA Q%1 %2 exportiert:\n%3").arg(q).arg(j).arg(path));
        desktop().openFile(path, this);
    });
    // Blocks until the dialog is closed. Nothing is evaluated afterwards, as the button's handler
    // has done all the work.
    dlg.exec();
}

// The function only stores a factory. The check of the user's right runs each time a page is
// requested, before the constructor loads any figures.
void register_steuer_page() {
    register_page(QStringLiteral("steuer"), [](PageServices &s, QWidget *parent) -> Page * {
        require_page(s.user(), QStringLiteral("steuer"));
        return new SteuerPage(s, parent);
    });
}

} // namespace velmora
