/*
 * Builds a page that shows one year's payments below three summary figures and offers ways to add,
 * edit, delete and export them. The constructor creates the widgets once; from then on the table
 * and cards are filled through _refresh_data, which takes the year from the drop-down and reads
 * figures and rows from the database. Edits, deletions and the recipient dialog end in that same
 * call, so the view follows the stored data. The ids handed to the model along with the rows lead
 * from a selected row back to its payment. The page factory gives no page to a user without the
 * needed right.
 */
#include "pages/prae/prae_page.h"

#include "app_style.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "kit/desktop.h"
#include "pages/berichte/report_ui.h"
#include "pages/books/ui_common.h"
#include "pages/prae/prae_dialogs.h"
#include "prae/prae_schema.h"
#include "prae/prae_verwaltung.h"
#include "prae_pdf.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {

using books::ask_yes_no;
using books::show_error;
using books::show_info;
using books::show_warning;

namespace {

// Puts a fixed-width card into the row and returns its still empty value label, which the caller
// keeps and fills later. It relies on make_card giving the frame a QVBoxLayout, since the cast
// result is used directly.
QLabel *stat_card(QHBoxLayout *row, const QString &title, const QString &colorRole) {
    QFrame *card = make_card(nullptr, 12);
    card->setFixedWidth(180);
    auto *v = qobject_cast<QVBoxLayout *>(card->layout());
    v->addWidget(make_label(title, 11, false, QStringLiteral("grey")));
    QLabel *value = make_label(QString(), 18, true);
    // the role's colour where it stands out from the card (the sidebar's
    // near-black does not in the dark theme), else the text colour
    const Theme t = current_theme();
    QColor colour(theme_color(colorRole, t));
    if (contrast_ratio(colour, QColor(theme_color(QStringLiteral("bg_card"), t))) < INDICATOR_CONTRAST)
        colour = QColor(theme_color(QStringLiteral("text_dark"), t));
    value->setStyleSheet(QStringLiteral("color:%1;").arg(colour.name()));
    v->addWidget(value);
    row->addWidget(card);
    return value;
}

} // namespace

PRAEPage::PRAEPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    // Runs before the year list and the first refresh, which both query the payment data further
    // down in this constructor.
    db_connection([](Connection &c) { init_prae_tables(c); });
    QWidget *inner = nullptr;
    QVBoxLayout *v = books::page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("💶  PRAE-Verwaltung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Pauschale Reiseaufwandsentschädigung (§ 3 Abs. 1 Z 16c EStG)"),
                            13, false, QStringLiteral("grey")));

    QLabel *info = make_label_rgb(
        QStringLiteral("ℹ️  Grenzen: max. 120 €/Tag  •  max. 720 €/Monat  •  Meldepflicht "
                       "bis 28. Februar des Folgejahres"),
        11, false, QStringLiteral("#4a5e23"));
    info->setWordWrap(true);
    auto *infoBox = new QFrame;
    infoBox->setStyleSheet(QStringLiteral("QFrame{background:#e8edda;border-radius:10px;}"));
    auto *ib = new QVBoxLayout(infoBox);
    ib->setContentsMargins(14, 10, 14, 10);
    ib->addWidget(info);
    v->addWidget(infoBox);

    auto *cards = new QHBoxLayout;
    cardEmpfaenger = stat_card(cards, QStringLiteral("👥 Empfänger"), QStringLiteral("primary"));
    cardGesamt = stat_card(cards, QStringLiteral("💶 Gesamtbetrag"), QStringLiteral("success"));
    cardJahr = stat_card(cards, QStringLiteral("📅 Jahr"), QStringLiteral("sidebar_bg"));
    cards->addStretch();
    v->addLayout(cards);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(make_button(QStringLiteral("➕  Neue Auszahlung"), QStringLiteral("primary"), 14, true,
                                   40, [this] { _dlg_neue_auszahlung(); }));
    QPushButton *empf = make_button(QStringLiteral("👤  Empfänger verwalten"), QStringLiteral("primary"), 13,
                                    false, 40, [this] { _dlg_empfaenger(); });
    // setStyleSheet replaces whatever sheet the button had, so the focus rule has to be part of
    // the new one. It is appended after the arg call, which therefore fills only the two colours.
    empf->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:0 14px;}"
                       "QPushButton:hover{background:%2;}")
            .arg(theme_color(QStringLiteral("sidebar_bg"), current_theme()),
                 theme_color(QStringLiteral("sidebar_hover"), current_theme())) +
        focus_frame_rule(current_theme()));
    buttons->addWidget(empf);
    buttons->addWidget(make_button(QStringLiteral("📄  Jahresmeldung PDF"), QStringLiteral("success"), 13,
                                   false, 40, [this] { _export_jahresmeldung(); }));
    buttons->addStretch();
    buttons->addWidget(make_label(QStringLiteral("Jahr:"), 12));
    jahr = new QComboBox;
    jahr->setFixedWidth(100);
    set_kit_font(jahr, 12);
    const int dieses_jahr = heute().year();
    const QList<int> jahre = db_connection([&](Connection &c) { return prae_jahre(c); });
    for (int j : jahre)
        jahr->addItem(QString::number(j), j);
    // findData answers -1 for a year that is not in the list; the box then shows no choice and
    // selectedYear() returns 0.
    jahr->setCurrentIndex(jahr->findData(dieses_jahr));
    // Connected only after the items are in and the year is set. Both steps change the index, and
    // a refresh at that point would reach view and model before they exist.
    connect(jahr, &QComboBox::currentIndexChanged, this, [this] { _refresh_data(); });
    buttons->addWidget(jahr);
    v->addLayout(buttons);

    v->addWidget(make_label(QStringLiteral("📋  Auszahlungen"), 14, true));
    // The column order here must match the order of the texts that _refresh_data puts into each
    // row.
    TreeHandle t = _make_tree(inner,
                              {{"datum", "Datum", 100, Qt::AlignHCenter},
                               {"empfaenger", "Empfänger", 200, Qt::AlignLeft},
                               {"tage", "Tage", 60, Qt::AlignHCenter},
                               {"betrag", "Betrag", 100, Qt::AlignRight},
                               {"taetigkeit", "Tätigkeit/Veranstaltung", 300, Qt::AlignLeft}},
                              12);
    view = t.view;
    model = t.model;
    v->addWidget(t.frame);
    connect(view, &QTreeView::activated, this, [this] { _edit_selected(); }); // double click or Return
    select_current_on_focus(view);

    auto *actions = new QHBoxLayout;
    actions->addWidget(make_button(QStringLiteral("✏️  Bearbeiten"), QStringLiteral("primary"), 12, false,
                                   34, [this] { _edit_selected(); }));
    actions->addWidget(make_button(QStringLiteral("🗑️  Löschen"), QStringLiteral("danger"), 12, false,
                                   34, [this] { _delete_selected(); }));
    actions->addStretch();
    v->addLayout(actions);
    v->addStretch();
    // No index change has been signalled to this page so far, so the first fill needs its own
    // call.
    _refresh_data();
}

// Reads the number stored with the item, not its text. With no item chosen the data is an invalid
// QVariant, which converts to 0.
int PRAEPage::selectedYear() const {
    return jahr->currentData().toInt();
}

// Figures and rows are read for the same year within one database call and carried out through the
// captured variables; the widgets are filled after it has returned.
void PRAEPage::_refresh_data() {
    const int j = selectedYear();
    PraeStatistik stat;
    QList<PraeAuszahlung> list;
    db_connection([&](Connection &c) {
        stat = get_prae_statistik(c, j);
        list = list_prae_auszahlungen(services().user(), c, j);
    });
    cardEmpfaenger->setText(QString::number(stat.anzahl_empfaenger));
    cardGesamt->setText(format_eur(stat.gesamt));
    cardJahr->setText(QString::number(j));
    // rows and ids run in parallel: the id at index 2 belongs to the row at index 2. selectedId()
    // depends on this, so an entry skipped in one list must be skipped in the other too.
    QList<QStringList> rows;
    QList<QVariant> ids;
    for (const PraeAuszahlung &a : list) {
        rows << QStringList{format_datum(a.datum), a.empfaenger, QString::number(a.einsatztage),
                            format_eur(a.betrag), a.taetigkeit_text()};
        ids << a.id;
    }
    model->setRows(rows, ids);
}

// Takes the first selected row and returns its payment id, or 0 when nothing is selected.
qint64 PRAEPage::selectedId() const {
    const QList<int> rows = selected_rows(view);
    return rows.isEmpty() ? 0 : model->rowId(rows.first()).toLongLong();
}

void PRAEPage::_edit_selected() {
    const qint64 id = selectedId();
    // This check must stay: 0 means "new payment" to _dlg_auszahlung_edit, so without it the edit
    // button would open an empty form when no row is selected.
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Auszahlung auswählen."));
        return;
    }
    _dlg_auszahlung_edit(id);
}

void PRAEPage::_delete_selected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Auszahlung auswählen."));
        return;
    }
    // Loaded by id because the table holds only formatted texts, while the question is built from
    // the payment itself.
    const PraeAuszahlung a = db_connection([&](Connection &c) { return load_prae_auszahlung(c, id); });
    if (!ask_yes_no(this, QStringLiteral("Löschen bestätigen"), prae_loeschen_frage(a)))
        return;
    // When guarded returns false the method ends here, so neither the refresh nor the success
    // message follows.
    if (!books::guarded(this, [&] { delete_prae_auszahlung(services().user(), id); })) return;
    _refresh_data();
    show_info(this, QStringLiteral("Gelöscht"), QStringLiteral("Auszahlung wurde gelöscht."));
}

void PRAEPage::_dlg_neue_auszahlung() {
    _dlg_auszahlung_edit(0);
}

// Serves both cases: 0 for a new payment, otherwise the id of the one to edit. valid() is asked
// first, so a dialog whose payment could not be loaded is not run, and the table is read again
// only after an accepted dialog.
void PRAEPage::_dlg_auszahlung_edit(qint64 auszId) {
    PRAEAuszahlungDialog dlg(this, services().user(), auszId);
    if (dlg.valid() && run_prae_dialog(dlg)) _refresh_data();
}

void PRAEPage::_dlg_empfaenger() {
    PRAEEmpfaengerDialog dlg(this, services().user());
    // The result is ignored on purpose of the flow: the recipient list changes data while it is
    // open, so even a dialog that is merely closed can leave new figures behind.
    run_prae_dialog(dlg);
    // a deactivated recipient leaves the cards' figures
    _refresh_data();
}

void PRAEPage::_export_jahresmeldung() {
    const int j = selectedYear();
    const QString path = desktop().saveFile(this, QStringLiteral("PRAE_Jahresmeldung_%1.pdf").arg(j),
                                              QStringLiteral("PDF-Dokumente (*.pdf)"), QStringLiteral("pdf"));
    // An empty path ends the export before anything is written and without a message.
    if (path.isEmpty()) return;
    try {
        export_prae_jahresmeldung_pdf(services().user(), path, services().vereinsname(), j);
    } catch (const std::exception &e) {
        log_error(QStringLiteral("PRAE PDF-Export Fehler: %1").arg(error_text(e)));
        show_error(this, QStringLiteral("Fehler"),
                   QStringLiteral("PDF-Export fehlgeschlagen:\n%1").arg(error_text(e)));
        // Leaves before the success message and before openFile, which would otherwise be given a
        // file that was not written.
        return;
    }
    // The deadline lies in the year after the reported one: for 2024 the text asks for 28 February
    // 2025.
    show_info(
        this, QStringLiteral("PDF erstellt"),
        QStringLiteral("PRAE-Jahresmeldung %1 exportiert:\n%2\n\nBitte bis 28. Februar %3 ans Finanzamt "
                       "übermitteln!")
            .arg(j)
            .arg(path)
            .arg(j + 1));
    desktop().openFile(path, this);
}

void register_prae_page() {
    register_page(QStringLiteral("prae"), [](PageServices &s, QWidget *parent) -> Page * {
        // The right is tested when the page is requested, not when it is registered, since the
        // user arrives only with the services. A null result means no page for this user.
        if (!has_prae_recht(s.user())) return nullptr;
        return new PRAEPage(s, parent);
    });
}

} // namespace velmora
