/*
 * Builds the settings page of the books as a column of cards and handles their buttons. The
 * constructor reads nearly all stored values in one database pass into a Stand, then hands it to
 * the build_… methods, which add cards from top to bottom and leave out cards, buttons or editing
 * according to the user's rights. The widgets kept as members are the link to the second half: the
 * save handlers read them back, pass the raw input to functions of the administration and
 * bookkeeping code, and show a message on success. Handlers for widgets that may not exist test
 * the pointer first. Backup functions are plugged in from outside through set_backup_actions.
 */
#include "pages/books/einstellungen_page.h"

#include "files/backup.h"

#include <QDir>

#include "app/navigation.h"
#include "buchhaltung/buchungen.h"
#include "buchhaltung/eroeffnung.h"
#include "pages/books/storno_aktion.h"
#include "config/constants.h"
#include "config/logging.h"
#include "config/paths.h"
#include "db/connection.h"
#include "db/settings.h"
#include "dialogs/dsgvo_dialogs.h"
#include "dialogs/legal_dialog.h"
#include "kit/widgets.h"
#include "legal/rechtstexte.h"
#include "pages/books/ui_common.h"
#include "util/errors.h"
#include "verwaltung/bankverbindung.h"
#include "verwaltung/einstellungen.h"
#include "verwaltung/rechte.h"

#include <QCheckBox>
#include <QComboBox>
#include "files/file_actions.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::books {
namespace {

// One set of actions for the whole process, created on first use. The local static makes it
// available to set_backup_actions no matter how early that is called.
BackupActions &backup_actions() {
    static BackupActions a;
    return a;
}

// The cast gives null for any other kind of layout, and the builders use the result without a
// test. Frames passed in must therefore carry a QVBoxLayout, as those from make_card are expected
// to.
QVBoxLayout *card_layout(QFrame *card) { return qobject_cast<QVBoxLayout *>(card->layout()); }

} // namespace

// Replaces the whole set at once, so an action left empty in the new set is gone even if it was
// present before. The buttons look the action up when clicked, so a page that is already open uses
// the new set too.
void set_backup_actions(BackupActions actions) { backup_actions() = std::move(actions); }

// All reading comes first and all widget building after it, so the connection is not held while
// the cards are made. The builders see the values as they were at this moment; a later change
// shows only when the page is built anew.
EinstellungenPage::EinstellungenPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    Stand s;
    db_connection([&](Connection &c) {
        s.werte = load_stammdaten(c);
        // isEmpty() is true both for a missing key and for a stored empty text, so in both cases
        // the name comes from the setting's own getter.
        if (s.werte.value(setting::VEREINSNAME.key).isEmpty())
            s.werte[setting::VEREINSNAME.key] = setting::VEREINSNAME.get(c);
        s.tag = setting::WJ_START_TAG.get(c);
        s.monat = setting::WJ_START_MONAT.get(c);
        s.steuer = load_steuer(c);
        s.zahlungsarten = zahlungsart_namen(c);
        // Menu visibility belongs to the signed-in user, unlike the settings around it, hence the
        // user id.
        s.sichtbar = get_menu_visibility(c, svc.user().id);
        s.kassaPrefill = opening_prefill(c, setting::EROEFFNUNG_KASSA.key);
        s.bankPrefill = opening_prefill(c, setting::EROEFFNUNG_BANK.key);
        s.eroeffnungDa = opening_exists(c);
        s.info = info_lines(c);
        s.eula = eula_line(c);
    });
    infoLines = s.info;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    // card() puts its frames into m_inner and m_layout, so both must be set before the first
    // build_… call.
    m_inner = pf.inner;
    m_layout = pf.layout;
    m_layout->setSpacing(10);
    m_layout->addWidget(make_label(QStringLiteral("⚙️  Einstellungen"), 24, true));
    // Evaluated once, before the cards, because the builders use it to lock fields and to leave
    // out save buttons. Moving it below them would make them read an unset flag.
    m_darfAendern = has_recht(svc.user(), Recht::EinstellungenAendern);
    if (!m_darfAendern) {
        readOnlyHinweis = make_label(einstellungen_nur_lesen_hinweis(), 11, false, QStringLiteral("text_muted"));
        readOnlyHinweis->setWordWrap(true);
        m_layout->addWidget(readOnlyHinweis);
    }

    // The order of these calls is the order of the cards on the page and of the entries in
    // cardTitles. The stretch after the last one takes up spare height, so the cards stay together
    // at the top.
    build_stammdaten_card(s);
    build_wj_card(s);
    build_steuer_card(s);
    build_zahlungsarten_card(s);
    build_menu_card(s);
    build_storno_card();
    build_export_card();
    build_backup_card();
    build_eroeffnung_card(s);
    build_info_card(s);
    build_rechtliches_card(s);
    m_layout->addStretch();
}

// Makes an empty card with its heading, appends it to the page and records the title. The caller
// fills it through card_layout(). Since the card is on the page at once, a builder must check the
// user's right before calling this, or an empty card would remain.
QFrame *EinstellungenPage::card(const QString &title, int px) {
    QFrame *f = make_card(m_inner, 14);
    card_layout(f)->addWidget(make_label(title, px, true));
    m_layout->addWidget(f);
    cardTitles << title;
    return f;
}

// association, bank and board; the statutes file
void EinstellungenPage::build_stammdaten_card(const Stand &s) {
    QFrame *c1 = card(QStringLiteral("🏢  Vereinsstammdaten"), 16);
    card_layout(c1)->addWidget(make_label(
        QStringLiteral("Pflichtangaben für Rechnungen, Schriftsätze und behördliche Dokumente (§§ 1-4 VerG, BAO)"), 11, false,
        QStringLiteral("grey")));
    // Block name to grid. Each block used in STAMMDATEN_FELDER() needs a newGrid() call with
    // exactly that name before the field loop: operator[] on an unknown name would insert a null
    // pointer and the row would be added to it.
    QMap<QString, QGridLayout *> grids;
    auto newGrid = [&](const QString &block) {
        QGridLayout *g = make_form_grid(2);
        g->setVerticalSpacing(6);
        grids[block] = g;
        card_layout(c1)->addLayout(g);
    };
    newGrid(QStringLiteral("verein"));
    card_layout(c1)->addWidget(make_divider());
    card_layout(c1)->addWidget(make_label(QStringLiteral("🏦  Bankverbindung (für Rechnungen)"), 13, true));
    newGrid(QStringLiteral("bank"));
    card_layout(c1)->addWidget(make_divider());
    card_layout(c1)->addWidget(make_label(QStringLiteral("👥  Vorstand (zeichnungsberechtigte Organe)"), 13, true));
    newGrid(QStringLiteral("vorstand"));
    // the widest field of each column, so that the blocks' second columns line up as well
    QMap<int, int> columnWidth;
    // Widths are collected over all blocks during the field loop and applied afterwards, since the
    // widest entry is known only once each field has been made.
    QMap<int, int> labelWidth;
    for (const StammdatenFeld &f : STAMMDATEN_FELDER()) {
        QGridLayout *g = grids[f.block];
        // Only mandatory fields of the association block get a bold label; a mandatory field in
        // the bank or board block keeps the normal weight.
        const bool bold = f.pflicht && f.block == QStringLiteral("verein");
        auto *e = new QLineEdit(s.werte.value(f.key));
        set_kit_font(e, 12);
        e->setPlaceholderText(f.hinweis);
        e->setReadOnly(!m_darfAendern);
        // Font and placeholder are set before this call, so entry_width() is given the field in
        // the state in which it will be shown.
        const int width = entry_width(e, f.breite);
        e->setFixedWidth(width);
        QLabel *l = add_form_row(g, f.zeile, f.label, e, f.spalte, 11, bold);
        // Keeps the maximum per field column. With entries of 200 and 260 pixels in column 0, the
        // value ends at 260, and the grids later reserve 260 + 12 = 272 for it.
        columnWidth[f.spalte] = std::max(columnWidth.value(f.spalte), width);
        labelWidth[f.spalte] = std::max(labelWidth.value(f.spalte), l->sizeHint().width());
        // _save_stammdaten() walks this map and uses its keys as setting keys, so a field that is
        // not entered here would be shown but never saved.
        stammdaten[f.key] = e;
    }
    for (QGridLayout *g : grids)
        for (auto it = columnWidth.cbegin(); it != columnWidth.cend(); ++it) {
            // the first label column keeps the form width of the whole program
            const int label = it.key() == 0 ? std::max(FORM_LABEL_WIDTH, labelWidth.value(0)) : labelWidth.value(it.key());
            // Each field column takes two grid columns, the label at 2n and the entry at 2n + 1:
            // field column 0 uses grid columns 0 and 1, field column 1 uses 2 and 3. The 12 extra
            // pixels leave a gap before the next label.
            g->setColumnMinimumWidth(2 * it.key(), label);
            g->setColumnMinimumWidth(2 * it.key() + 1, it.value() + 12);
        }
    card_layout(c1)->addWidget(make_divider());
    card_layout(c1)->addWidget(make_label(QStringLiteral("📄  Statuten"), 13, true));
    QGridLayout *sGrid = make_form_grid();
    auto *sRow = new QHBoxLayout;
    statutenPfad = new QLineEdit(s.werte.value(QStringLiteral("statuten_pfad")));
    // Read-only even for users who may change settings: the path is changed through
    // _browse_statuten(), which puts in the path returned by copy_statuten(), so nobody types a
    // path by hand.
    statutenPfad->setReadOnly(true);
    statutenPfad->setFixedSize(400, FORM_HEIGHT);
    set_kit_font(statutenPfad, 11);
    sRow->addWidget(statutenPfad);
    // Choosing a file needs the right to change settings; the button for opening the stored one is
    // there for everybody who sees the page.
    if (m_darfAendern) {
        auto *browse = make_button(QStringLiteral("📂 Durchsuchen"), QStringLiteral("primary"), 11, false, 30, [this] { _browse_statuten(); });
        browse->setMinimumWidth(110); // the whole caption, whatever the font
        sRow->addWidget(browse);
    }
    auto *open = make_button(QStringLiteral("👁️ Öffnen"), QStringLiteral("text_muted"), 11, false, 30, [this] { _open_statuten(); });
    open->setMinimumWidth(80);
    sRow->addWidget(open);
    // add_form_row() takes a single widget, so the path field and its buttons are wrapped in a
    // plain one. The zero margins keep the row from being inset against its label.
    auto *sField = new QWidget;
    sRow->setContentsMargins(0, 0, 0, 0);
    sField->setLayout(sRow);
    add_form_row(sGrid, 0, QStringLiteral("Datei:"), sField, 0, 11);
    card_layout(c1)->addLayout(sGrid);
    auto *saveRow = new QHBoxLayout;
    if (m_darfAendern) {
        saveStammdatenButton = make_button(QStringLiteral("💾  Alle Stammdaten speichern"), QStringLiteral("primary"), 14, true,
                                           42, [this] { _save_stammdaten(); });
        saveRow->addWidget(saveStammdatenButton);
    }
    saveRow->addWidget(make_label(QStringLiteral("* = Pflichtfeld für ordnungsgemäße Dokumente"), 10, false, QStringLiteral("grey")));
    saveRow->addStretch();
    card_layout(c1)->addLayout(saveRow);
}

// the first day of the fiscal year
void EinstellungenPage::build_wj_card(const Stand &s) {
    QFrame *c2 = card(QStringLiteral("Wirtschaftsjahr-Beginn:"), 14);
    card_layout(c2)->addWidget(make_label(
        QStringLiteral("Abweichendes WJ möglich (z.B. 01.07. für Sportvereine). Gilt für alle Auswertungen."), 11, false,
        QStringLiteral("grey")));
    QGridLayout *wjGrid = make_form_grid();
    auto *wjRow = new QHBoxLayout;
    wjRow->setContentsMargins(0, 0, 0, 0);
    // Shown as free text exactly as stored; nothing is checked here. The text goes unchanged to
    // the save function when the user presses the button.
    wjTag = new QLineEdit(s.tag);
    wjTag->setFixedSize(50, FORM_HEIGHT);
    wjTag->setReadOnly(!m_darfAendern);
    set_kit_font(wjTag, 13);
    wjRow->addWidget(wjTag);
    wjRow->addSpacing(12);
    wjRow->addWidget(make_label(QStringLiteral("Monat:"), 12));
    wjMonat = new QComboBox;
    wjMonat->addItems(wj_monate());
    wjMonat->setFixedSize(160, FORM_HEIGHT);
    // toInt() gives 0 for empty or non-numeric text, and everything outside 1 to 12 selects the
    // first entry. "7" gives index 6, "13" and "" give index 0. This relies on wj_monate() listing
    // the months in calendar order.
    const int m = s.monat.toInt();
    wjMonat->setCurrentIndex(m >= 1 && m <= 12 ? m - 1 : 0);
    // A combo box has no read-only mode like a line edit, so it is disabled instead.
    wjMonat->setEnabled(m_darfAendern);
    wjRow->addWidget(wjMonat);
    if (m_darfAendern) {
        saveWjButton = make_button(QStringLiteral("💾 Speichern"), QStringLiteral("primary"), 12, false, 32, [this] { save_wj(); });
        wjRow->addWidget(saveWjButton);
    }
    auto *wjField = new QWidget;
    wjField->setLayout(wjRow);
    add_form_row(wjGrid, 0, QStringLiteral("Tag:"), wjField, 0, 12);
    card_layout(c2)->addLayout(wjGrid);
}

// the two tax flags
void EinstellungenPage::build_steuer_card(const Stand &s) {
    QFrame *c3 = card(QStringLiteral("💶  Steuerliche Einstellungen"), 14);
    // Adds one check box with its indented help lines below it and returns the box, so that the
    // caller can keep it as a member for save_steuer(). Without the right to change settings the
    // box still shows the state but cannot be toggled.
    auto flag = [&](const QString &text, bool checked, const QStringList &help) {
        auto *cb = new QCheckBox(text);
        set_kit_font(cb, 13);
        cb->setChecked(checked);
        cb->setEnabled(m_darfAendern);
        card_layout(c3)->addWidget(cb);
        QStringList indented;
        for (const QString &l : help)
            indented << QStringLiteral("    ") + l;
        auto *h = make_label(indented.join(u'\n'), 10, false, QStringLiteral("text_muted"));
        h->setAlignment(Qt::AlignLeft);
        card_layout(c3)->addWidget(h);
        return cb;
    };
    kleinunternehmer = flag(QStringLiteral("  Kleinunternehmerregelung (§ 6 Abs. 1 Z 27 UStG)"), s.steuer.kleinunternehmer,
                            {"Wenn aktiv: Keine Umsatzsteuer auf Rechnungen und Werbebestätigungen.",
                             "Grenze seit 2025: € 55.000,– Bruttoumsatz pro Kalenderjahr.",
                             "Hinweis: Diese Einstellung betrifft NUR die Ausweisung auf Dokumenten,",
                             "nicht die tatsächliche Steuerpflicht. Im Zweifel Steuerberater konsultieren."});
    koestBefreit = flag(QStringLiteral("  Körperschaftsteuer-befreit (§§ 34–47 BAO)"), s.steuer.koestBefreit,
                        {"Gemeinnützige Vereine sind grundsätzlich KöSt-befreit.",
                         "Einzelne Umsätze (z.B. wirtschaftlicher Geschäftsbetrieb) können",
                         "aber KöSt-pflichtig sein → Dies wird pro Buchung eingestellt.",
                         "Die Einstellung hier bestimmt den Standardwert für neue Buchungen."});
    if (m_darfAendern) {
        saveSteuerButton = make_button(QStringLiteral("💾 Steuer-Einstellungen speichern"), QStringLiteral("primary"), 12, true, 34,
                                       [this] { save_steuer(); });
        card_layout(c3)->addWidget(saveSteuerButton, 0, Qt::AlignLeft);
    }
}

// the payment types; adding one by right
void EinstellungenPage::build_zahlungsarten_card(const Stand &s) {
    const UserRecord &user = services().user();
    QFrame *c4 = card(QStringLiteral("Zahlungsarten:"), 14);
    // The list comes from the values read by the constructor. A newly added type therefore appears
    // only after the page is loaded again, which aza() asks for.
    for (const QString &z : s.zahlungsarten)
        card_layout(c4)->addWidget(make_label(QStringLiteral("  •  ") + z, 12));
    if (has_recht(user, Recht::EinstellungenAendern)) {
        auto *row = new QHBoxLayout;
        // Exists only for users with the right; aza() tests the pointer for that reason. Return in
        // the field and the button lead to the same handler.
        neueZahlungsart = new QLineEdit;
        neueZahlungsart->setPlaceholderText(QStringLiteral("Neue Zahlungsart..."));
        neueZahlungsart->setFixedSize(entry_width(neueZahlungsart, 200), FORM_HEIGHT);
        connect(neueZahlungsart, &QLineEdit::returnPressed, this, [this] { aza(); });
        row->addWidget(neueZahlungsart);
        row->addWidget(make_button(QStringLiteral("➕ Hinzufügen"), QStringLiteral("primary"), 12, false, 32, [this] { aza(); }));
        row->addStretch();
        card_layout(c4)->addLayout(row);
    }
}

// which navigation items the user sees
void EinstellungenPage::build_menu_card(const Stand &s) {
    // This card does not look at m_darfAendern: the choice is stored under the user's own id, so
    // users without the right to change settings can still arrange their menu.
    QFrame *c5 = card(QStringLiteral("🗂️  Menüpunkte ein-/ausblenden"), 14);
    card_layout(c5)->addWidget(make_label(
        QStringLiteral("Passen Sie die Navigation an Ihre Bedürfnisse an. Einstellungen bleibt immer sichtbar."), 11, false,
        QStringLiteral("grey")));
    // one grid for all groups: the check boxes of every group share the same three columns
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(16);
    g->setVerticalSpacing(4);
    for (int col = 0; col < 3; ++col)
        g->setColumnMinimumWidth(col, 230);
    // The empty fourth column takes all spare width, so the three columns of check boxes stay at
    // the left instead of spreading out.
    g->setColumnStretch(3, 1);
    int row = 0;
    // These names must equal NavItem::gruppe letter for letter, and their order is the order on
    // the card. An item whose group is not listed gets no check box and is then absent from the
    // keys that save_menu() stores.
    for (const char *gruppeText : {"Dashboard", "Tägliche Arbeit", "Berichte", "Finanzen", "Stammdaten", "Wissen & Recht",
                                  "Verwaltung"}) {
        const QString gruppe = QString::fromUtf8(gruppeText);
        auto *title = make_label(gruppe.toUpper(), 9, true, QStringLiteral("text_muted"));
        g->addWidget(title, row++, 0, 1, 3, Qt::AlignLeft | Qt::AlignBottom);
        int i = 0;
        for (const NavItem &item : ALL_NAV_ITEMS()) {
            if (item.gruppe != gruppe)
                continue;
            auto *cb = new QCheckBox(item.label);
            // Mandatory items are ticked whatever was stored, and the next line locks them. Since
            // save_menu() goes by the tick and not by the enabled state, their keys are always
            // among those saved.
            cb->setChecked(item.pflicht || s.sichtbar.contains(item.key));
            cb->setEnabled(!item.pflicht);
            // Fills the group row by row, three to a row: the fifth item (i = 4) lands in the
            // second row of the group, middle column.
            g->addWidget(cb, row + i / 3, i % 3, Qt::AlignLeft);
            // Key to check box, read by save_menu() and changed by reset_menu().
            menu[item.key] = cb;
            ++i;
        }
        // Rounds up to the number of rows the group used: 4 items give 2, 3 give 1, none gives 0.
        // The row after them stays empty with a height of 6 as a gap, and the increment then moves
        // past it to the next heading.
        row += (i + 2) / 3;
        g->setRowMinimumHeight(row, 6);
        ++row;
    }
    card_layout(c5)->addLayout(g);
    auto *menuRow = new QHBoxLayout;
    menuRow->addWidget(make_button(QStringLiteral("💾 Menü speichern"), QStringLiteral("primary"), 12, true, 34, [this] { save_menu(); }));
    menuRow->addWidget(make_button(QStringLiteral("↩️ Alle einblenden"), QStringLiteral("outline"), 11, false, 34, [this] { reset_menu(); }));
    menuRow->addStretch();
    card_layout(c5)->addLayout(menuRow);
}

// cancelling a booking by its receipt number
void EinstellungenPage::build_storno_card() {
    // Without the right the whole card is left out and stornoNr is never created, which storno()
    // checks before using it.
    const UserRecord &user = services().user();
    if (!has_recht(user, Recht::Stornieren))
        return;
    QFrame *c6 = card(QStringLiteral("Buchung stornieren:"), 14);
    card_layout(c6)->addWidget(make_label(
        QStringLiteral("Die Originalbuchung wird als storniert markiert und aus allen Berechnungen ausgeschlossen.\n"
                       "Sie bleibt im Audit-Trail erhalten (§131 BAO Radierverbot)."),
        11, false, QStringLiteral("grey")));
    auto *row = new QHBoxLayout;
    stornoNr = new QLineEdit;
    stornoNr->setPlaceholderText(QStringLiteral("Beleg-Nr. eingeben..."));
    stornoNr->setFixedSize(entry_width(stornoNr, 200), FORM_HEIGHT);
    connect(stornoNr, &QLineEdit::returnPressed, this, [this] { storno(); });
    row->addWidget(stornoNr);
    row->addWidget(make_button(QStringLiteral("🔴 Stornieren"), QStringLiteral("danger"), 12, false, 32, [this] { storno(); }));
    row->addStretch();
    card_layout(c6)->addLayout(row);
}

// backup now, restore (by right), the backup folder
void EinstellungenPage::build_export_card() {
    // The full export holds every member's personal data: administrators only.
    if (services().user().rolle != QStringLiteral("Admin"))
        return;
    QFrame *c7 = card(QStringLiteral("📦  Datenexport"), 14);
    card_layout(c7)->addWidget(make_label(QStringLiteral("Exportiert alle Vereinsdaten als CSV-Dateien (für Datensicherung, "
                                                         "Steuerberater oder Systemwechsel)."),
                                          11, false, QStringLiteral("grey")));
    card_layout(c7)->addWidget(
        make_label(QStringLiteral("Passwort-Hashes werden automatisch maskiert."), 11, false, QStringLiteral("grey")));
    // The user is asked for at the time of the click, not captured while the card is built.
    auto *b = make_button(QStringLiteral("📦  Vollständigen Datenexport starten"), QStringLiteral("primary"), 13, true, 38,
                          [this] { show_export_dialog(this, this->services().user()); });
    b->setObjectName(QStringLiteral("btnDatenexport"));
    card_layout(c7)->addWidget(b);
}

// Holds two rows: the backup actions, each with its own right, and the second backup place. The
// page itself only offers the buttons; the work is done by the functions registered through
// set_backup_actions().
void EinstellungenPage::build_backup_card() {
    const UserRecord &user = services().user();
    QFrame *c8 = card(QStringLiteral("Datensicherung:"), 14);
    card_layout(c8)->addWidget(make_label(
        QStringLiteral("Automatisches Backup bei jedem Programmstart. Speicherort: %1").arg(paths().backupDir), 11, false,
        QStringLiteral("grey")));
    card_layout(c8)->addWidget(make_label(
        QStringLiteral("Sicherungen sind verschlüsselt. Ältere Sicherungen enthalten auch die Daten inzwischen "
                       "gelöschter Mitglieder, bis sie nach 30 neueren Sicherungen entfernt werden."),
        11, false, QStringLiteral("grey")));
    auto *bRow = new QHBoxLayout;
    // Stands in for an action that is not registered; calling an empty one instead would fail. The
    // button handlers capture this lambda by value because the local variable is gone by the time
    // of a click.
    auto notYet = [this] {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Diese Funktion steht in dieser Version noch nicht zur Verfügung."));
    };
    // a copy of all books on request, like the restore: who may change the settings
    if (m_darfAendern) {
        jetztSichernButton = make_button(QStringLiteral("💾 Jetzt sichern"), QStringLiteral("primary"), 12, false, 32, [this, notYet] {
            if (backup_actions().jetztSichern)
                backup_actions().jetztSichern(this, this->services().user());
            else
                notYet();
        });
        bRow->addWidget(jetztSichernButton);
    }
    // A restore replaces the whole books with an older state.
    if (has_recht(user, Recht::Wiederherstellen))
        bRow->addWidget(make_button(QStringLiteral("🔄 Wiederherstellen"), QStringLiteral("warning"), 12, false, 32,
                                    [this, notYet] {
                                        if (backup_actions().wiederherstellen)
                                            backup_actions().wiederherstellen(this, this->services().user());
                                        else
                                            notYet();
                                    }));
    auto *pruefen = make_button(QStringLiteral("🔍 Sicherung prüfen"), QStringLiteral("text_muted"), 12, false, 32,
                                [this, notYet] {
                                    if (backup_actions().pruefen)
                                        backup_actions().pruefen(this, this->services().user());
                                    else
                                        notYet();
                                });
    // Unlike its neighbours, this button is created for every user and merely hidden without the
    // right, so a lookup by object name finds it in either case.
    pruefen->setObjectName(QStringLiteral("btnSicherungPruefen"));
    pruefen->setVisible(has_recht(user, Recht::Pruefen));
    bRow->addWidget(pruefen);
    if (has_recht(user, Recht::Notfallschluessel)) {
        auto *notfall = make_button(QStringLiteral("🔑 Notfallblatt erstellen"), QStringLiteral("text_muted"), 12, false,
                                    32, [this, notYet] {
                                        if (backup_actions().notfallblatt)
                                            backup_actions().notfallblatt(this, this->services().user());
                                        else
                                            notYet();
                                    });
        notfall->setObjectName(QStringLiteral("btnNotfallblatt"));
        bRow->addWidget(notfall);
    }
    // Needs no right: opening the folder is offered to everyone who sees the page.
    bRow->addWidget(make_button(QStringLiteral("📂 Backup-Ordner"), QStringLiteral("text_muted"), 12, false, 32, [this] {
        desktop().openFile(paths().backupDir, this);
    }));
    bRow->addStretch();
    card_layout(c8)->addLayout(bRow);

    // a copy of every backup on another disk: a dead disk or a stolen
    // laptop takes the data folder with all its backups
    QString ort, warnung;
    // These two values are not part of the Stand, so the card reads them itself. The warning is
    // worked out at the same time and appears below the row only if it has text.
    db_connection([&](Connection &c) {
        ort = setting::ZWEITER_SICHERUNGSORT.get(c);
        warnung = second_place_warning(c);
    });
    auto *oRow = new QHBoxLayout;
    oRow->addWidget(make_label(QStringLiteral("Zweiter Sicherungsort:"), 12, true));
    auto *ortLabel = make_label(ort.isEmpty() ? QStringLiteral("nicht eingerichtet") : QDir::toNativeSeparators(ort), 11,
                                false, QStringLiteral("grey"));
    ortLabel->setObjectName(QStringLiteral("zweiterOrt"));
    oRow->addWidget(ortLabel);
    // The second place is guarded by the same right as a restore, not by the right to change
    // settings. Other users see the path but no buttons.
    if (has_recht(user, Recht::Wiederherstellen)) {
        // Stores the folder, or removes the place when given an empty text. The label, the remove
        // button and the warning are filled only while the page is built, so it asks for the page
        // again afterwards; on an input error it returns early and the page stays as it is. Keep
        // showPage() last, since this page may be replaced by it.
        const auto setzen = [this](const QString &folder) {
            try {
                set_second_place(this->services().user(), folder);
            } catch (const InputError &e) {
                show_error(this, e.title(), e.message());
                return;
            }
            this->services().showPage(QStringLiteral("einstellungen"));
        };
        auto *waehlen = make_button(QStringLiteral("📂 Ordner wählen"), QStringLiteral("text_muted"), 12, false, 32,
                                    [this, setzen] {
                                        const QString folder =
                                            desktop().chooseFolder(this, QStringLiteral("Zweiter Sicherungsort"));
                                        // A cancelled dialog gives an empty text. Without this
                                        // test, cancelling would be taken for the empty text that
                                        // removes the place.
                                        if (!folder.isEmpty()) setzen(folder);
                                    });
        waehlen->setObjectName(QStringLiteral("btnZweiterOrt"));
        oRow->addWidget(waehlen);
        // Offered only while a place is set. The empty QString is what tells setzen to clear it.
        if (!ort.isEmpty())
            oRow->addWidget(make_button(QStringLiteral("✖ Entfernen"), QStringLiteral("text_muted"), 12, false, 32,
                                        [setzen] { setzen(QString()); }));
    }
    oRow->addStretch();
    card_layout(c8)->addLayout(oRow);
    if (!warnung.isEmpty())
        card_layout(c8)->addWidget(make_label(QStringLiteral("⚠ %1").arg(warnung), 11, false, QStringLiteral("warning")));
}

// the opening balances (by right)
void EinstellungenPage::build_eroeffnung_card(const Stand &s) {
    // Has its own right, separate from changing settings. Without it neither kassa nor bank is
    // created.
    const UserRecord &user = services().user();
    if (!has_recht(user, Recht::Eroeffnung))
        return;
    QFrame *c9 = card(QStringLiteral("💰  Eröffnungssaldo (Anfangsbestände)"), 14);
    auto *note = make_label(QStringLiteral("Tragen Sie hier die Anfangsbestände ein, wenn Sie von einem anderen\n"
                                           "System umsteigen. Die Beträge werden als Eröffnungsbuchung zum\n"
                                           "Wirtschaftsjahresbeginn erfasst."),
                            11, false, QStringLiteral("grey"));
    note->setAlignment(Qt::AlignLeft);
    card_layout(c9)->addWidget(note);
    QGridLayout *og = make_form_grid(2);
    // Both fields are plain text, filled with what opening_prefill() returned for their settings.
    // They share row 0 of the grid, in field columns 0 and 1, and save_opening() reads them
    // together.
    kassa = new QLineEdit(s.kassaPrefill);
    kassa->setFixedWidth(150);
    add_form_row(og, 0, QStringLiteral("Kassa-Bestand (€):"), kassa, 0, 12);
    bank = new QLineEdit(s.bankPrefill);
    bank->setFixedWidth(150);
    add_form_row(og, 0, QStringLiteral("Bank-Bestand (€):"), bank, 1, 12);
    card_layout(c9)->addLayout(og);
    // Saving again over existing opening bookings cancels these and makes new ones, so the hint
    // appears only when there are some.
    if (s.eroeffnungDa) {
        eroeffnungHinweis = make_label(QStringLiteral("✅ Eröffnungsbuchungen bereits vorhanden. Änderungen erstellen neue "
                                                      "Buchungen (alte werden storniert)."),
                                       10, false, QStringLiteral("primary"));
        card_layout(c9)->addWidget(eroeffnungHinweis);
    }
    card_layout(c9)->addWidget(make_button(QStringLiteral("💾 Eröffnungssaldo speichern"), QStringLiteral("primary"), 12, true,
                                           34, [this] { save_opening(); }),
                               0, Qt::AlignLeft);
}

// program and database facts
void EinstellungenPage::build_info_card(const Stand &s) {
    QFrame *c10 = card(QStringLiteral("ℹ️  Info"), 14);
    auto *infoLabel = make_label(s.info.join(u'\n'), 11, false, QStringLiteral("grey"));
    infoLabel->setAlignment(Qt::AlignLeft);
    // Lets the user mark and copy the lines, for example to pass them on when asking for help.
    infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card_layout(c10)->addWidget(infoLabel);
}

// the legal texts; resetting the acceptance (Admin)
void EinstellungenPage::build_rechtliches_card(const Stand &s) {
    const UserRecord &user = services().user();
    QFrame *c11 = card(QStringLiteral("📜  Rechtliches"), 14);
    card_layout(c11)->addWidget(make_label(s.eula, 11, false, QStringLiteral("grey")));
    // Makes a button that opens one legal text. Title and body are captured by value, so the text
    // is fetched while the card is built and the click needs only the copy.
    auto legalBtn = [this](const QString &text, const QString &title, const QString &body) {
        return make_button(text, QStringLiteral("primary"), 11, false, 30, [this, title, body] { show_legal_text(this, title, body); });
    };
    auto *l1 = new QHBoxLayout;
    l1->setSpacing(5);
    l1->addWidget(legalBtn(QStringLiteral("📜 Haftung"), QStringLiteral("Haftungsausschluss"), get_rechtstext(QStringLiteral("haftungsausschluss"))));
    l1->addWidget(legalBtn(QStringLiteral("📋 EULA"), QStringLiteral("Lizenzvereinbarung (EULA)"), get_rechtstext(QStringLiteral("eula"))));
    l1->addWidget(legalBtn(QStringLiteral("📄 AGB"), QStringLiteral("Allgemeine Geschäftsbedingungen"), get_rechtstext(QStringLiteral("agb"))));
    l1->addWidget(legalBtn(QStringLiteral("🔒 DSGVO"), QStringLiteral("Datenschutzhinweis (DSGVO)"), get_rechtstext(QStringLiteral("dsgvo"))));
    // Decided by a right of its own and not by the role name, in contrast to the data export card.
    if (has_recht(user, Recht::EulaZuruecksetzen)) {
        l1->addSpacing(10);
        eulaReset = make_button(QStringLiteral("🔄 Erneut anzeigen beim Start"), QStringLiteral("warning"), 11, false, 30,
                                [this] { reset_eula(); });
        l1->addWidget(eulaReset);
    }
    l1->addStretch();
    card_layout(c11)->addLayout(l1);
    auto *l2 = new QHBoxLayout;
    l2->setSpacing(5);
    l2->addWidget(legalBtn(QStringLiteral("↩️ Widerruf"), QStringLiteral("Widerrufsbelehrung (FAGG)"), get_rechtstext(QStringLiteral("widerruf"))));
    l2->addWidget(legalBtn(QStringLiteral("ℹ️ Impressum"), QStringLiteral("Impressum"), IMPRESSUM));
    l2->addStretch();
    card_layout(c11)->addLayout(l2);
}


// Gathers the text of each master data field under its key and saves everything in one call,
// together with the path of the statutes. If that fails, the method ends here: the fields keep
// what was typed and no success message appears.
void EinstellungenPage::_save_stammdaten() {
    QMap<QString, QString> werte;
    for (auto it = stammdaten.begin(); it != stammdaten.end(); ++it)
        werte[it.key()] = it.value()->text();
    if (!guarded(this, [&] { velmora::save_stammdaten(services().user(), werte, statutenPfad->text()); }))
        return;
    // the bank account as it was stored: without blanks, in upper case
    for (const QString &key : {QStringLiteral("vereins_iban"), QStringLiteral("vereins_bic")})
        if (QLineEdit *e = stammdaten.value(key))
            e->setText(bank_kennung_normalisiert(e->text()));
    try {
        // werte still holds the text as typed, hence the trimming here. This comes after the save,
        // so the window does not show a name that was refused.
        services().setVereinsname(werte.value(QStringLiteral("vereinsname")).trimmed());
    } catch (const std::exception &e) {
        // saved; only the window's title shows the old name until the next start
        log_warning(QStringLiteral("Vereinsname im Fenster nicht aktualisiert: %1").arg(error_text(e)));
    }
    show_info(this, QStringLiteral("OK"), stammdaten_info());
}

// Copies the chosen PDF or other file and shows the path returned by copy_statuten(), not the one
// picked. An exception skips setText(), so the earlier path stays in the field. _save_stammdaten()
// later passes on whatever the field shows.
void EinstellungenPage::_browse_statuten() {
    const QString file = pick_file(this, QStringLiteral("Statuten auswählen"), {QStringLiteral("PDF (*.pdf)"), QStringLiteral("Alle (*.*)")});
    if (file.isEmpty())
        return;
    try {
        statutenPfad->setText(copy_statuten(services().user(), file));
    } catch (const InputError &e) {
        show_error(this, e.title(), e.message());
    } catch (const VereinError &e) {
        show_error(this, QStringLiteral("Fehler"), e.message());
    }
}

void EinstellungenPage::_open_statuten() {
    const QString p = statutenPfad->text();
    // The file is looked up at each click because it can be moved or deleted while the page is
    // open or after its path was stored.
    if (p.isEmpty() || !QFileInfo::exists(p)) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Keine Statuten-Datei hinterlegt."));
        return;
    }
    open_file_external(this, p);
}

void EinstellungenPage::save_wj() {
    QString text;
    // The namespace is needed: inside this method a bare save_wj would find the member and not the
    // free function. The same holds for save_steuer, save_opening and reset_eula below. Day and
    // month go over as text, the month by its name in the list.
    if (guarded(this, [&] { text = velmora::save_wj(services().user(), wjTag->text(), wjMonat->currentText()); }))
        show_info(this, QStringLiteral("OK"), text);
}

void EinstellungenPage::save_steuer() {
    // The braces fill the tax settings by position, small business rule first, corporation tax
    // exemption second. Both are bool, so swapping them would compile and store the flags the
    // wrong way round.
    if (guarded(this, [&] { velmora::save_steuer(services().user(), {kleinunternehmer->isChecked(), koestBefreit->isChecked()}); }))
        show_info(this, QStringLiteral("OK"), QStringLiteral("Steuerliche Einstellungen gespeichert."));
}

void EinstellungenPage::aza() {
    if (!neueZahlungsart)
        return;
    // Two results are needed: guarded() tells whether the call went through, added whether there
    // really is a new type. If nothing was added, the page is not reloaded and the typed text
    // stays.
    bool added = false;
    if (guarded(this, [&] { added = add_zahlungsart(services().user(), neueZahlungsart->text()); }) && added)
        services().reloadCurrentPage();
}

// Stores the keys of all ticked boxes as the user's complete selection, so an unticked item is
// hidden by its absence. The sidebar is rebuilt only after a successful save, once the message has
// been shown.
void EinstellungenPage::save_menu() {
    QStringList keys;
    for (auto it = menu.begin(); it != menu.end(); ++it)
        if (it.value()->isChecked())
            keys << it.key();
    if (!guarded(this, [&] { save_menu_visibility(services().user().id, keys); }))
        return;
    show_info(this, QStringLiteral("OK"), QStringLiteral("Menü-Sichtbarkeit gespeichert.\nDie Sidebar wird jetzt aktualisiert."));
    services().rebuildSidebar();
}

// Only ticks the boxes. Nothing is stored and the sidebar does not change until the user also
// presses the save button of this card.
void EinstellungenPage::reset_menu() {
    for (QCheckBox *cb : menu)
        cb->setChecked(true);
}

void EinstellungenPage::storno() {
    if (!stornoNr)
        return;
    // Blanks around the number are dropped, and an empty field is ignored without a message, so
    // pressing Return in it does nothing.
    const QString nr = stornoNr->text().trimmed();
    if (nr.isEmpty())
        return;
    // The field is cleared only when the cancellation was carried out. If the user declines or it
    // fails, the number stays there to be corrected or tried again.
    if (storno_mit_frage(this, services().user(), nr))
        stornoNr->clear();
}

void EinstellungenPage::save_opening() {
    // kassa and bank are created together, so testing one of them covers both.
    if (!kassa)
        return;
    Eroeffnung e;
    // Needed because a "no" is not an error: the lambda then ends normally and guarded() reports
    // success. Without the flag, the method would go on to show a success message for bookings
    // that were never made.
    bool abgebrochen = false;
    if (!guarded(this,
                 [&] {
                     try {
                         // The first attempt does not force anything. If it throws
                         // FruehereEroeffnungError, the user is asked; on "yes" the same amounts
                         // are sent again with the last argument true. That exception must be
                         // caught inside the lambda, or guarded() would get it and the question
                         // would never be asked. An error in the second attempt leaves the handler
                         // and reaches guarded() like any other.
                         e = velmora::save_opening(services().user(), kassa->text(), bank->text());
                     } catch (const FruehereEroeffnungError &f) {
                         // earlier years change: only on the user's word
                         abgebrochen = !ask_yes_no(this, f.title(), f.message() + QStringLiteral("\n\nTrotzdem neu erfassen?"));
                         if (!abgebrochen)
                             e = velmora::save_opening(services().user(), kassa->text(), bank->text(), {}, true);
                     }
                 }) ||
        abgebrochen)
        return;
    // e holds the result of whichever attempt succeeded, so the message describes the bookings
    // actually made.
    show_info(this, QStringLiteral("Eröffnungssaldo"), opening_info(e));
}

// Asks first, then resets. The notices do not appear right away but at the next program start, as
// both the question and the closing message tell the user.
void EinstellungenPage::reset_eula() {
    if (!ask_yes_no(this, QStringLiteral("EULA zurücksetzen"),
                    QStringLiteral("Sollen die rechtlichen Hinweise beim nächsten Programmstart erneut angezeigt werden?")))
        return;
    if (guarded(this, [&] { velmora::reset_eula(services().user()); }))
        show_info(this, QStringLiteral("OK"), QStringLiteral("Die rechtlichen Hinweise werden beim nächsten Programmstart erneut angezeigt."));
}

} // namespace velmora::books
