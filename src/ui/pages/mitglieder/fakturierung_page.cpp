/*
 * Shows the invoice list with its totals and runs the dialogs that create, pay, cancel, print and
 * inspect an invoice. The page's actions start from selectedId(), where 0 stands for no selection,
 * and those that change an invoice pass their database work through guarded(). After a change,
 * reload() rebuilds the cards and rows from the database, and selectRechnung() then finds the
 * invoice again by id, because the old selection belonged to the replaced rows. The dialogs only
 * collect and check input: the payment dialog hands back date and payment way for the page to
 * book, while the new-invoice dialog saves by itself and exposes the result through saved(). In
 * that dialog, input() is the single source for both the live total and the save.
 */
#include "pages/mitglieder/fakturierung_page.h"

#include "app_style.h"
#include "config/constants.h"
#include "db/connection.h"
#include "db/formats.h"
#include "kit/date_picker.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/berichte/report_ui.h"
#include "pages/books/ui_common.h"
#include "pages/mitglieder/mitglieder_ui.h"
#include "pages/mitglieder/serienrechnung_dialog.h"
#include "rechnung_pdf.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {
using books::guarded;
using books::show_info;
using books::show_warning;
using mitglieder_ui::status_tint;

namespace {
// Gives the theme tone behind a status, which reload() turns into the row tint. A status outside
// the three known ones falls back to the muted tone instead of failing.
QString status_tone(const QString &status) {
    if (status == QLatin1String("offen")) return QStringLiteral("warning");
    if (status == QLatin1String("bezahlt")) return QStringLiteral("success");
    if (status == QLatin1String("storniert")) return QStringLiteral("danger");
    return QStringLiteral("text_muted");
}

// Any status other than "bezahlt" and "storniert" gets the mailbox, so "offen" and unknown values
// look the same here.
QString status_icon(const QString &status) {
    if (status == QLatin1String("bezahlt")) return QStringLiteral("✅");
    if (status == QLatin1String("storniert")) return QStringLiteral("❌");
    return QStringLiteral("📬");
}

// Empties a layout for refilling. takeAt(0) hands over ownership of the item and returns null once
// nothing is left, which ends the loop. The item is deleted at once, its widget only when control
// returns to the event loop. Widgets inside a nested layout are not reached, so the layout passed
// in should hold its widgets directly.
void clear_layout(QLayout *l) {
    while (QLayoutItem *it = l->takeAt(0)) {
        if (QWidget *w = it->widget()) w->deleteLater();
        delete it;
    }
}

QLabel *section(const QString &text) { return make_label(text, 13, true); }

// Only exactly 1 takes the singular: 0 gives "0 Rechnungen", 1 gives "1 Rechnung".
QString rechnungen_text(int n) {
    return n == 1 ? QStringLiteral("1 Rechnung") : QStringLiteral("%1 Rechnungen").arg(n);
}
} // namespace

// Builds the page from top to bottom and loads the data last, because reload() writes into the
// card row, the table model and the count label created on the way.
FakturierungPage::FakturierungPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    v->addWidget(make_label(QStringLiteral("🧾  Fakturierung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Rechnungen erstellen, verwalten und automatisch als Einnahme verbuchen"), 13,
                            false, QStringLiteral("grey")));
    v->addSpacing(6);
    // Stays empty here; fillStats() puts the cards in and replaces them on every reload.
    m_stats = new QHBoxLayout;
    m_stats->setSpacing(8);
    v->addLayout(m_stats);
    v->addSpacing(6);

    auto *row = new QHBoxLayout;
    auto *neu = make_button(QStringLiteral("➕  Neue Rechnung"), QStringLiteral("primary"), 14, true, 40,
                            [this] { newRechnung(); });
    neu->setObjectName(QStringLiteral("btnNeueRechnung"));
    row->addWidget(neu);
    auto *serie = make_button(QStringLiteral("📋  Serien-Rechnungen"), QStringLiteral("warning"), 13, false, 40,
                              [this] { serienRechnungen(); });
    serie->setObjectName(QStringLiteral("btnSerie"));
    row->addWidget(serie);
    row->addStretch();
    v->addLayout(row);

    // The column keys matter beyond the display: stornoSelected() and pdfSelected() read the
    // invoice number through the key "rechnungsnr", so renaming it means changing them too. The
    // column order has to match the cells that rechnung_zellen() delivers.
    TreeHandle t = _make_tree(pf.inner,
                              {{"rechnungsnr", "Re.-Nr.", 130, Qt::AlignLeft},
                               {"datum", "Datum", 100, Qt::AlignHCenter},
                               {"kunde", "Kunde", 250, Qt::AlignLeft},
                               {"betrag", "Brutto", 110, Qt::AlignRight},
                               {"status", "Status", 100, Qt::AlignHCenter},
                               {"faellig", "Fällig am", 100, Qt::AlignHCenter}},
                              15);
    // Sets m_view and m_model as well as returning the count label, so nothing that uses the view
    // or the model may come before this call.
    m_count = books::place_table(v, t, m_view, m_model);
    // Double-click and Return on a row both activate it.
    connect(m_view, &QTreeView::activated, this, [this] { detailSelected(); });
    select_current_on_focus(m_view);

    auto *actions = new QHBoxLayout;
    // Captures by reference and is only called inside this constructor, while actions still
    // exists. The handlers passed to it capture just the page and therefore may outlive it.
    auto add = [&](const QString &text, const QString &kind, std::function<void()> fn, const QString &name) {
        auto *b = make_button(text, kind, 12, false, 34, std::move(fn));
        b->setObjectName(name);
        actions->addWidget(b);
    };
    add(QStringLiteral("💰  Als bezahlt markieren"), QStringLiteral("success"), [this] { bezahltSelected(); },
        QStringLiteral("btnBezahlt"));
    add(QStringLiteral("📄  PDF erstellen"), QStringLiteral("primary"), [this] { pdfSelected(); },
        QStringLiteral("btnPdf"));
    add(QStringLiteral("🗑️  Stornieren"), QStringLiteral("danger"), [this] { stornoSelected(); },
        QStringLiteral("btnStorno"));
    actions->addStretch();
    v->addLayout(actions);
    v->addStretch();
    // Must stay the last step: it needs m_stats, m_view's model and m_count in place.
    reload();
}

// Rebuilds the three cards from fresh figures. The old ones leave the layout first; otherwise
// every reload would add three more cards beside them.
void FakturierungPage::fillStats() {
    clear_layout(m_stats);
    RechnungStatistik s;
    db_connection([&](Connection &c) { s = rechnungen_statistik(c); });
    // The stretch of 1 for each card shares the row's width evenly, with 220 pixels as the lower
    // limit.
    auto card = [&](const QString &icon, const QString &title, int n, const QString &sum, const QString &tone) {
        auto *c = mitglieder_ui::make_stat_card(icon, title, rechnungen_text(n), sum, tone, 12, 14);
        c->setMinimumWidth(220);
        m_stats->addWidget(c, 1);
    };
    // A zero sum is passed as a single blank instead of an amount. With 0 open invoices the card
    // reads "0 Rechnungen" and shows no euro figure.
    card(QStringLiteral("📬"), QStringLiteral("Offen"), s.offen,
         s.summeOffen.is_zero() ? QStringLiteral(" ") : format_eur(s.summeOffen), QStringLiteral("warning"));
    card(QStringLiteral("✅"), QStringLiteral("Bezahlt"), s.bezahlt,
         s.summeBezahlt.is_zero() ? QStringLiteral(" ") : format_eur(s.summeBezahlt), QStringLiteral("success"));
    // Cancelled invoices are only counted; the blank stands where the other two cards have their
    // sum.
    card(QStringLiteral("❌"), QStringLiteral("Storniert"), s.storniert, QStringLiteral(" "), QStringLiteral("danger"));
}

// Gives one string per card, its trimmed label texts joined by " | ". It walks the layout, not the
// page's child widgets, so cards that fillStats() has taken out but that still wait for deletion
// are not counted. A label holding just a blank adds an empty part.
QStringList FakturierungPage::statValues() const {
    QStringList out;
    for (int i = 0; i < m_stats->count(); ++i)
        if (QWidget *w = m_stats->itemAt(i)->widget()) {
            const QList<QLabel *> ls = w->findChildren<QLabel *>();
            QStringList parts;
            for (QLabel *l : ls) parts << l->text().trimmed();
            out << parts.join(QStringLiteral(" | "));
        }
    return out;
}

// Reads cards and rows anew and replaces the table content. Callers that want to keep an invoice
// selected must remember its id beforehand and call selectRechnung() afterwards.
void FakturierungPage::reload() {
    fillStats();
    QList<RechnungZeile> rows;
    db_connection([&](Connection &c) { rows = rechnungen_liste(services().user(), c); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    // Cells and ids grow in step, so position i in both lists means the same invoice. rowId()
    // depends on this pairing.
    for (const auto &r : rows) {
        cells << rechnung_zellen(r);
        ids << r.id;
    }
    m_model->setRows(cells, ids);
    // Tags and tints are addressed by row index, so they can only be set after setRows() has
    // created the rows.
    for (int i = 0; i < rows.size(); ++i) {
        m_model->setRowTag(i, rows[i].status);
        m_model->setRowColors(i, QColor(), status_tint(status_tone(rows[i].status)));
    }
    m_count->setText(rechnungen_text(static_cast<int>(rows.size())));
}

// Returns 0 when nothing is selected, which callers test with !id. If several rows are selected,
// the first one counts.
qint64 FakturierungPage::selectedId() const {
    const QList<int> rows = selected_rows(m_view);
    return rows.isEmpty() ? 0 : m_model->rowId(rows.first()).toLongLong();
}

// Looks for the id row by row and returns false, leaving the selection as it is, when the list
// does not contain it.
bool FakturierungPage::selectRechnung(qint64 id) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->rowId(r).toLongLong() == id) {
            // The current index is set along with the selection so that keyboard movement
            // continues from this row. ClearAndSelect with Rows then leaves exactly this one full
            // row selected.
            m_view->setCurrentIndex(m_model->index(r, 0));
            m_view->selectionModel()->select(m_model->index(r, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    return false;
}

void FakturierungPage::newRechnung() {
    // The 0 means that no member is preselected.
    NeueRechnungDialog dlg(this, services().user(), 0);
    if (mitglieder_ui::run_dialog(dlg)) {
        reload();
        // saved() holds the new invoice here, because the save button accepts the dialog only
        // after save() has succeeded. The reload has to come first, since the new row is not in
        // the table before it.
        selectRechnung(dlg.saved().id);
    }
}

void FakturierungPage::serienRechnungen() {
    // The dialog gets reload() as a callback and its result is ignored, so refreshing the list is
    // left to that callback. It captures this page, which outlives the local dialog.
    SerienRechnungDialog dlg(this, services().user(), [this] { reload(); });
    mitglieder_ui::run_dialog(dlg);
}

// Books a payment in three stages: check the status, ask for date and payment way, then write.
// Cancelling or failing at any stage leaves the method before the list is reloaded.
void FakturierungPage::bezahltSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Rechnung auswählen."));
        return;
    }
    std::optional<RechnungDaten> r;
    // The invoice is read again by id, so the status check below uses the database's state and not
    // the one the table showed when it was last filled.
    db_connection([&](Connection &c) { r = lade_rechnung(services().user(), c, id); });
    if (!r) return;
    // Only an open invoice can go on. One with status "bezahlt" ends here with "Rechnung ist
    // bereits 'bezahlt'."
    if (r->status != QLatin1String("offen")) {
        show_info(this, QStringLiteral("Hinweis"), QStringLiteral("Rechnung ist bereits '%1'.").arg(r->status));
        return;
    }
    ZahlungseingangDialog dlg(this, *r);
    if (!mitglieder_ui::run_dialog(dlg)) return;
    Zahlungseingang z;
    // z is filled only if the booking ran through. A false result from guarded() ends the method,
    // so the success text is never built from an empty z.
    if (!guarded(this, [&] {
            z = rechnung_bezahlt(services().user(), id, dlg.weg(), dlg.tag(), dlg.vorauszahlung());
        }))
        return;
    show_info(this, QStringLiteral("Bezahlt"), bezahlt_text(z));
    reload();
    selectRechnung(id);
}

// --- payment -------------------------------------------------------------

ZahlungseingangDialog::ZahlungseingangDialog(QWidget *parent, const RechnungDaten &r) : QDialog(parent), m_rechnung(r) {
    setWindowTitle(QStringLiteral("Zahlungseingang"));
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(10);
    // The three values go into one arg() call, which replaces all markers in a single pass. With
    // chained calls, a customer name containing "%3" would itself be taken for a marker.
    v->addWidget(make_label(QStringLiteral("Rechnung %1 als bezahlt markieren?\n\nKunde: %2\nBetrag: %3")
                                .arg(r.rechnungsnr, r.kundeName, format_eur(r.bruttoSumme)),
                            12));
    auto *d = new QHBoxLayout;
    d->addWidget(make_label(QStringLiteral("Zahlungsdatum:"), 12, true));
    zahlungsdatum = new DatePicker(nullptr, 150, 32, 12, QStringLiteral("TT.MM.JJJJ"), heute());
    zahlungsdatum->setObjectName(QStringLiteral("zahlungsdatum"));
    d->addWidget(zahlungsdatum);
    d->addStretch();
    v->addLayout(d);
    v->addWidget(make_label(QStringLiteral("Der Tag, an dem das Geld eingegangen ist (nicht in der Zukunft)."), 10, false,
                            QStringLiteral("grey")));
    auto *w = new QHBoxLayout;
    w->addWidget(make_label(QStringLiteral("Zahlungsart:"), 12, true));
    bank = new QRadioButton(QStringLiteral("Bank"));
    kassa = new QRadioButton(QStringLiteral("Kassa"));
    // Bank is the preset. Radio buttons with the same parent exclude each other, so one of the two
    // stays chosen and weg() needs to look at kassa only.
    bank->setChecked(true);
    w->addWidget(bank);
    w->addWidget(kassa);
    w->addStretch();
    v->addLayout(w);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = make_button(QStringLiteral("💰  Zahlung verbuchen"), QStringLiteral("success"), 12, true, 34);
    auto *cancel = make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 12, false, 34);
    // The button leads to pruefen() and not straight to accept(), so the dialog cannot close as
    // accepted with an unchecked date.
    connect(okButton, &QPushButton::clicked, this, [this] { pruefen(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addWidget(okButton);
    v->addLayout(buttons);
}

Zahlungsweg ZahlungseingangDialog::weg() const { return kassa->isChecked() ? Zahlungsweg::Kassa : Zahlungsweg::Bank; }

// Checks the date in stages and accepts only at the end. The results are stored just before
// accept(), so tag() and vorauszahlung() are meaningful only after the dialog was accepted.
void ZahlungseingangDialog::pruefen() {
    // a refused date keeps the dialog open with what was typed
    const QDate tag = zahlungsdatum->get_date();
    // Comes first so that the two date rules below get a real date to work with.
    if (!tag.isValid()) {
        show_warning(this, QStringLiteral("Fehler"), QStringLiteral("Ungültiges Zahlungsdatum (TT.MM.JJJJ)."));
        return;
    }
    // The rule answers with a message text; an empty text means that the date is allowed.
    if (const QString fehler = zahlungsdatum_fehler(tag); !fehler.isEmpty()) {
        show_warning(this, QStringLiteral("Fehler"), fehler);
        return;
    }
    // a payment before the invoice date is an advance payment: asked first
    const QString frage = vorauszahlung_frage(m_rechnung, tag);
    // An empty question means there is nothing to ask, and the && then skips the prompt. Answering
    // no returns without accept(), so another date can be entered.
    if (!frage.isEmpty() && !books::ask_yes_no(this, QStringLiteral("Vorauszahlung"), frage)) return;
    m_tag = tag;
    // A question text that is still set at this point was answered with yes, so the flag records a
    // confirmed advance payment. For a payment on 5 March against an invoice of 10 March it
    // becomes true.
    m_vorauszahlung = !frage.isEmpty();
    accept();
}

void FakturierungPage::stornoSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Rechnung auswählen."));
        return;
    }
    // Read before the cancellation because the success message needs the number. first() has an
    // element to return here: a non-zero id came from the first selected row.
    const QString nr = m_model->cell(selected_rows(m_view).first(), QStringLiteral("rechnungsnr"));
    if (!books::ask_yes_no(this, QStringLiteral("Stornieren"), QStringLiteral("Rechnung %1 wirklich stornieren?").arg(nr)))
        return;
    bool done = false;
    // Two outcomes end the method early: guarded() reports a failure, or the call ran but returned
    // false. In the second case nothing is shown and the list stays as it was.
    if (!guarded(this, [&] { done = rechnung_storno(services().user(), id); })) return;
    if (!done) return;
    show_info(this, QStringLiteral("Storniert"), QStringLiteral("Rechnung %1 wurde storniert.").arg(nr));
    reload();
    selectRechnung(id);
}

void FakturierungPage::pdfSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Rechnung auswählen."));
        return;
    }
    const QString nr = m_model->cell(selected_rows(m_view).first(), QStringLiteral("rechnungsnr"));
    // Suggests the invoice number as file name. An empty path means that no file was chosen, and
    // nothing is written.
    const QString path =
        desktop().saveFile(this, nr + QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty()) return;
    // InputError is caught first because it brings its own title and message. Behind the general
    // handler it would lose them if it derives from std::exception. Both handlers return, so the
    // file is announced and opened only after a complete write.
    try {
        rechnung_pdf_schreiben(services().user(), id, path, VERSION);
    } catch (const InputError &e) {
        books::show_error(this, e.title(), e.message());
        return;
    } catch (const std::exception &e) {
        books::show_error(this, QStringLiteral("Fehler"),
                          QStringLiteral("Rechnungs-PDF konnte nicht erstellt werden:\n%1").arg(error_text(e)));
        return;
    }
    show_info(this, QStringLiteral("PDF erstellt"), QStringLiteral("Rechnung gespeichert:\n%1").arg(path));
    desktop().openFile(path, this);
}

// Runs on row activation and stays silent when nothing is selected, unlike the buttons.
void FakturierungPage::detailSelected() {
    const qint64 id = selectedId();
    if (!id) return;
    RechnungDetailDialog dlg(this, services().user(), id);
    // valid() is false when the invoice could not be loaded. The dialog then has no widgets at all
    // and must not be run.
    if (dlg.valid()) mitglieder_ui::run_dialog(dlg);
}

// --- new invoice ---------------------------------------------------------

NeueRechnungDialog::NeueRechnungDialog(QWidget *parent, const UserRecord &user, qint64 mitgliedId, const QDate &today)
    : QDialog(parent), m_user(user), m_mitgliedId(mitgliedId) {
    setWindowTitle(QStringLiteral("Neue Rechnung erstellen"));
    setModal(true);
    setFixedSize(720, 700);
    // Loaded before the combo box is filled; memberChosen() later takes name and address from this
    // same list without another query.
    db_connection([&](Connection &c) { m_members = aktive_mitglieder_auswahl(c); });

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(QStringLiteral("🧾  Neue Rechnung"), 45, 14));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget;
    body->setProperty("transparent", true);
    auto *b = new QVBoxLayout(body);
    b->setContentsMargins(20, 10, 20, 10);
    b->setSpacing(6);

    b->addWidget(section(QStringLiteral("Mitglied zuweisen (optional)")));
    mitglied = new QComboBox;
    mitglied->setFixedWidth(400);
    // Entry 0 carries the id 0, which memberChosen() understands as "no member". The real members
    // therefore start at index 1.
    mitglied->addItem(QStringLiteral("– kein Mitglied –"), QVariant::fromValue<qint64>(0));
    for (const auto &m : m_members) mitglied->addItem(m.label, QVariant::fromValue<qint64>(m.id));
    b->addWidget(mitglied);

    b->addWidget(section(QStringLiteral("Kundendaten")));
    auto *kg = new QGridLayout;
    auto entry = [&](int r, const QString &label, int width, const QString &placeholder) {
        auto *l = make_label(label, 12);
        l->setFixedWidth(100);
        kg->addWidget(l, r, 0);
        auto *e = new QLineEdit;
        e->setFixedWidth(width);
        e->setPlaceholderText(placeholder);
        kg->addWidget(e, r, 1, Qt::AlignLeft);
        return e;
    };
    kundeName = entry(0, QStringLiteral("Name:"), 350, QStringLiteral("Vereins-/Firmenname oder Mitgliedsname"));
    kundeAdresse = entry(1, QStringLiteral("Adresse:"), 350, QStringLiteral("Straße, PLZ Ort"));
    kundeUid = entry(2, QStringLiteral("UID-Nr.:"), 200, QStringLiteral("ATU12345678 (optional)"));
    kg->setColumnStretch(2, 1);
    b->addLayout(kg);

    b->addWidget(section(QStringLiteral("Rechnungsdaten")));
    auto *d1 = new QHBoxLayout;
    auto *dl = make_label(QStringLiteral("Datum:"), 12);
    dl->setFixedWidth(100);
    d1->addWidget(dl);
    datum = new DatePicker(nullptr, 150, 32, 12);
    // A valid today passed by the caller replaces the current date; the default one falls through
    // to heute().
    datum->set_date(today.isValid() ? today : heute());
    // Takes the calendar button out of the Tab sequence, so that Tab runs from one date entry to
    // the next.
    datum->calendarButton()->setFocusPolicy(Qt::NoFocus);
    d1->addWidget(datum);
    d1->addSpacing(12);
    d1->addWidget(make_label(QStringLiteral("Leistungsdatum:"), 12));
    leistungsdatum = new DatePicker(nullptr, 150, 32, 12);
    leistungsdatum->calendarButton()->setFocusPolicy(Qt::NoFocus);
    d1->addWidget(leistungsdatum);
    d1->addWidget(make_label(QStringLiteral("(leer = Rechnungsdatum)"), 10, false, QStringLiteral("grey")));
    d1->addStretch();
    b->addLayout(d1);
    auto *d2 = new QHBoxLayout;
    auto *zl = make_label(QStringLiteral("Zahlungsziel:"), 12);
    zl->setFixedWidth(100);
    d2->addWidget(zl);
    zahlungsziel = new QLineEdit(QStringLiteral("14"));
    zahlungsziel->setFixedWidth(60);
    d2->addWidget(zahlungsziel);
    d2->addWidget(make_label(QStringLiteral("Tage"), 12));
    d2->addSpacing(16);
    d2->addWidget(make_label(QStringLiteral("USt-Satz:"), 12));
    ustSatz = new QComboBox;
    ustSatz->setFixedWidth(120);
    // The number is stored as item data too, and input() reads that data instead of parsing the
    // visible text.
    for (int s : ust_saetze()) ustSatz->addItem(QString::number(s), s);
    d2->addWidget(ustSatz);
    d2->addWidget(make_label(QStringLiteral("% (0 = Kleinunternehmer/befreit)"), 10, false, QStringLiteral("grey")));
    d2->addStretch();
    b->addLayout(d2);
    auto *d3 = new QHBoxLayout;
    auto *kl = make_label(QStringLiteral("Konto:"), 12);
    kl->setFixedWidth(100);
    d3->addWidget(kl);
    konto = new QComboBox;
    konto->setObjectName(QStringLiteral("rechnungKonto"));
    konto->setFixedWidth(350);
    db_connection([&](Connection &c) {
        const qint64 standard = standard_rechnungskonto(c);
        // The entry just added has index count() - 1, so the default account is selected while the
        // list fills. If no account matches, the combo box stays on its first entry.
        for (const KontoChoice &k : rechnung_konto_auswahl(c)) {
            konto->addItem(k.label, k.id);
            if (k.id == standard) konto->setCurrentIndex(konto->count() - 1);
        }
    });
    d3->addWidget(konto);
    d3->addStretch();
    b->addLayout(d3);
    auto *kontoHint = make_label(QStringLiteral("Einnahmenkonto der Zahlung. Der Mitgliedsbeitrag eines Mitglieds (einzige "
                                                "Position „Mitgliedsbeitrag …“ oder „Jahresbeitrag …“) wird immer auf 4000 "
                                                "Mitgliedsbeiträge gebucht."),
                                 10, false, QStringLiteral("grey"));
    kontoHint->setWordWrap(true);
    kontoHint->setFixedWidth(640);
    b->addWidget(kontoHint);

    b->addWidget(section(QStringLiteral("Positionen")));
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("positionPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#positionPanel { background: %1; border-radius: 8px; }")
                             .arg(theme_color(QStringLiteral("row_soft"), current_theme())));
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(10, 8, 10, 8);
    pv->setSpacing(4);
    auto *heads = new QHBoxLayout;
    const QList<QPair<QString, int>> cols{{QStringLiteral("Bezeichnung"), 250},
                                          {QStringLiteral("Menge"), 60},
                                          {QStringLiteral("Einheit"), 60},
                                          {QStringLiteral("Einzelpreis €"), 100},
                                          {QString(), 30}};
    for (const auto &c : cols) {
        auto *l = make_label(c.first, 10, true);
        l->setFixedWidth(c.second);
        heads->addWidget(l);
    }
    heads->addStretch();
    pv->addLayout(heads);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(4);
    pv->addLayout(m_rowsLayout);
    b->addWidget(panel);
    // Only this button moves the focus into the new row. The constructor also calls addPosition(),
    // but there the focus belongs to the member box.
    addButton = make_button(QStringLiteral("➕ Position hinzufügen"), QStringLiteral("outline"), 11, false, 30, [this] {
        PosRow &r = addPosition();
        r.bezeichnung->setFocus();
    });
    addButton->setFixedWidth(200);
    // Marker %2 colours both the text and the focus border, so the two always match within a
    // theme.
    addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }"
                                            "QPushButton:hover { background: %3; }"
                                            "QPushButton:focus { border: 2px solid %2; }")
                                 .arg(theme_color(QStringLiteral("primary_light"), current_theme()),
                                      current_theme() == Theme::Dark
                                          ? theme_color(QStringLiteral("text_dark"), current_theme())
                                          : readable_fill(QColor(C(QStringLiteral("primary"))),
                                                          QColor(QStringLiteral("#d4ddc4")))
                                                .name(),
                                      current_theme() == Theme::Dark ? QStringLiteral("#4A5530")
                                                                     : QStringLiteral("#d4ddc4")));
    b->addWidget(addButton);

    b->addWidget(make_label(QStringLiteral("Notiz (optional):"), 12));
    notiz = new QPlainTextEdit;
    notiz->setFixedHeight(50);
    // Without this, Tab would insert a tab character into the note and the keyboard path to the
    // save button would end here.
    notiz->setTabChangesFocus(true);
    b->addWidget(notiz);

    summen = make_label(leere_summenzeile(), 13, true, QStringLiteral("primary"));
    summen->setObjectName(QStringLiteral("summenzeile"));
    b->addWidget(summen);
    b->addStretch();
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    // Accepts only after a successful save; on failure the dialog stays open and keeps what was
    // entered.
    saveButton = make_button(QStringLiteral("💾  Rechnung speichern"), QStringLiteral("success"), 14, true, 42, [this] {
        if (save()) accept();
    });
    // Makes Return in a line edit trigger the save.
    saveButton->setDefault(true);
    auto *sr = new QHBoxLayout;
    sr->setContentsMargins(20, 0, 20, 0);
    sr->addWidget(saveButton);
    v->addLayout(sr);

    // Starts the dialog with one position. It has to come after summen and saveButton are created,
    // because addPosition() updates the total and the tab order, and both steps return early while
    // their widget is null.
    addPosition();
    // Preselect the member; one who is not active stays linked without an entry.
    for (int i = 1; i < mitglied->count(); ++i)
        if (mitglied->itemData(i).toLongLong() == mitgliedId) {
            // The change signal is connected only further down, so the name and address must be
            // filled by an explicit call. For an id that is not in the list no call happens, and
            // m_mitgliedId keeps the value from the constructor.
            mitglied->setCurrentIndex(i);
            memberChosen(i);
        }
    connect(mitglied, &QComboBox::currentIndexChanged, this, [this](int i) { memberChosen(i); });
    connect(ustSatz, &QComboBox::currentIndexChanged, this, [this] { updateTotals(); });
    // Adding the first position has already written a calculated total; this puts the empty total
    // line back for the fresh dialog.
    summen->setText(leere_summenzeile());
    updateTabOrder();
    mitglied->setFocus();
}

// Copies the chosen member's name and address into the customer fields, replacing whatever was
// typed there. Choosing "kein Mitglied" clears both and removes the link; the UID field is left
// alone in either case.
void NeueRechnungDialog::memberChosen(int index) {
    const qint64 id = mitglied->itemData(index).toLongLong();
    m_mitgliedId = id;
    if (!id) {
        kundeName->clear();
        kundeAdresse->clear();
        return;
    }
    for (const auto &m : m_members)
        if (m.id == id) {
            // trimmed() drops the blank that would otherwise remain when the first or last name is
            // empty.
            kundeName->setText(QStringLiteral("%1 %2").arg(m.vorname, m.nachname).trimmed());
            kundeAdresse->setText(m.adresse);
        }
}

// Appends a row of input fields and returns a reference into m_rows. That reference holds only
// until the list changes again, so use it at once and do not store it.
NeueRechnungDialog::PosRow &NeueRechnungDialog::addPosition() {
    PosRow r;
    r.row = new QWidget;
    auto *h = new QHBoxLayout(r.row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto mk = [&](int w, const QString &text, const QString &placeholder) {
        auto *e = new QLineEdit(text);
        e->setFixedWidth(w);
        e->setPlaceholderText(placeholder);
        h->addWidget(e);
        return e;
    };
    r.bezeichnung = mk(250, QString(), QStringLiteral("Leistung/Artikel"));
    // A new position starts with quantity 1 and unit "Stk"; the price stays empty and merely shows
    // "0,00" as a placeholder.
    r.menge = mk(60, QStringLiteral("1"), QString());
    r.einheit = mk(60, QStringLiteral("Stk"), QString());
    r.einzelpreis = mk(100, QString(), QStringLiteral("0,00"));
    r.entfernen = make_button(QStringLiteral("✕"), QStringLiteral("danger"), 11, false, 28);
    r.entfernen->setFixedWidth(30);
    r.entfernen->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }"));
    r.entfernen->setToolTip(QStringLiteral("Position entfernen"));
    h->addWidget(r.entfernen);
    h->addStretch();
    // The handler remembers the row's widget and not its index, because indexes shift. After
    // removing row 0 of three, the former row 2 sits at index 1, and a stored 2 would miss it.
    QWidget *rowWidget = r.row;
    connect(r.entfernen, &QPushButton::clicked, this, [this, rowWidget] {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].row == rowWidget) {
                removePosition(i);
                return;
            }
    });
    connect(r.menge, &QLineEdit::textChanged, this, [this] { updateTotals(); });
    connect(r.einzelpreis, &QLineEdit::textChanged, this, [this] { updateTotals(); });
    m_rowsLayout->addWidget(r.row);
    // Shown at once, so that focus and Tab reach the new row right away.
    r.row->show();
    // Must come before the two updates, since both walk m_rows. The copy holds only pointers; the
    // widgets belong to their Qt parents.
    m_rows.append(r);
    updateTabOrder();
    updateTotals();
    return m_rows.last();
}

// An index outside the list is ignored. The row leaves m_rows first, so the tab order and the
// total are rebuilt without it.
void NeueRechnungDialog::removePosition(int index) {
    if (index < 0 || index >= m_rows.size()) return;
    PosRow r = m_rows.takeAt(index);
    r.row->hide();
    // This can run inside the click handler of a button that sits in this very row. Deleting the
    // row directly would destroy the button while it is still sending its signal, so the row is
    // hidden now and deleted later.
    r.row->deleteLater();
    updateTabOrder();
    updateTotals();
    // Focus goes to the row that moved up, or to the new last one. With three rows, removing index
    // 0 focuses min(0, 1) = 0 and removing index 2 focuses min(2, 1) = 1. When no row is left, the
    // add button takes it.
    if (!m_rows.isEmpty())
        m_rows[qMin(index, static_cast<int>(m_rows.size()) - 1)].bezeichnung->setFocus();
    else
        addButton->setFocus();
}

// Recalculates everything from input(), the same values that save() sends, instead of adjusting
// the previous total.
void NeueRechnungDialog::updateTotals() {
    if (!summen) return;
    const RechnungInput in = input();
    summen->setText(summenzeile(live_summen(in.positionen, in.ustSatz), in.ustSatz));
}

// Has to run again after rows were added or removed, because Qt puts newly created widgets at the
// end of the focus order, behind the save button.
void NeueRechnungDialog::updateTabOrder() {
    if (!saveButton) return;
    QList<QWidget *> chain{mitglied, kundeName, kundeAdresse, kundeUid, datum->entry(), leistungsdatum->entry(),
                           zahlungsziel, ustSatz};
    for (const auto &r : m_rows) chain << r.bezeichnung << r.menge << r.einheit << r.einzelpreis << r.entfernen;
    chain << addButton << notiz << saveButton;
    // setTabOrder() links two widgets at a time. One position gives a chain of 8 + 5 + 3 = 16
    // widgets and therefore 15 links.
    for (int i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
}

// Collects the form without checking it: payment term, quantity and price stay text as typed, so
// partly typed values pass through here while the live total updates.
RechnungInput NeueRechnungDialog::input() const {
    RechnungInput in;
    // Taken from the field and not from the combo box, which has no entry for a linked member who
    // is not active.
    in.mitgliedId = m_mitgliedId;
    in.kundeName = kundeName->text();
    in.kundeAdresse = kundeAdresse->text();
    in.kundeUid = kundeUid->text();
    in.datum = datum->get();
    in.leistungsdatum = leistungsdatum->get();
    in.zahlungsziel = zahlungsziel->text();
    in.ustSatz = ustSatz->currentData().toInt();
    for (const auto &r : m_rows)
        in.positionen << PositionInput{r.bezeichnung->text(), r.menge->text(), r.einheit->text(), r.einzelpreis->text()};
    in.notiz = notiz->toPlainText();
    in.kontoId = konto->currentData().toLongLong();
    return in;
}

// m_saved is assigned only if save_rechnung() returns normally. The true result is what lets the
// save button close the dialog.
bool NeueRechnungDialog::save() {
    const RechnungInput in = input();
    if (!guarded(this, [&] { m_saved = save_rechnung(m_user, in); })) return false;
    show_info(this, QStringLiteral("Gespeichert"), rechnung_gespeichert_text(m_saved));
    return true;
}

// --- detail --------------------------------------------------------------

RechnungDetailDialog::RechnungDetailDialog(QWidget *parent, const UserRecord &user, qint64 id) : QDialog(parent) {
    std::optional<RechnungDaten> r;
    QString konto;
    // The account text needs the loaded invoice, so both are fetched over the same connection, and
    // the second only if the first was found.
    db_connection([&](Connection &c) {
        r = lade_rechnung(user, c, id);
        if (r) konto = rechnung_konto_text(c, *r);
    });
    // Leaves the dialog without a layout or widgets. Callers must ask valid() before showing it.
    if (!r) {
        m_valid = false;
        return;
    }
    setWindowTitle(QStringLiteral("Rechnung %1").arg(r->rechnungsnr));
    setModal(true);
    resize(550, 450);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(
        QStringLiteral("%1  %2 – %3").arg(status_icon(r->status), r->rechnungsnr, r->kundeName), 45, 14));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 10, 20, 0);
    body->setSpacing(4);
    // Blank text, including text made up of spaces only, is shown as a dash; other text is
    // returned unchanged.
    auto dash = [](const QString &s) { return s.trimmed().isEmpty() ? QStringLiteral("–") : s; };
    const QList<QPair<QString, QString>> rows{{QStringLiteral("Kunde"), r->kundeName},
                                              {QStringLiteral("Adresse"), dash(r->kundeAdresse)},
                                              {QStringLiteral("UID"), dash(r->kundeUid)},
                                              {QStringLiteral("Datum"), format_datum(r->datum)},
                                              {QStringLiteral("Fällig am"), format_datum(r->faelligAm)},
                                              {QStringLiteral("Status"), r->status.toUpper()},
                                              {QStringLiteral("Konto"), konto}};
    for (const auto &p : rows) {
        auto *h = new QHBoxLayout;
        auto *l = make_label(p.first + QStringLiteral(":"), 11, true);
        l->setFixedWidth(100);
        h->addWidget(l);
        auto *val = make_label(p.second, 11);
        // Lets the user mark and copy a value, such as the address or the UID.
        val->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(val, 1);
        body->addLayout(h);
    }
    body->addWidget(make_divider());
    body->addWidget(make_label(QStringLiteral("Positionen:"), 12, true));
    for (const auto &p : r->positionen) body->addWidget(make_label(detail_positionszeile(p), 11));
    body->addWidget(make_divider());
    auto *tot = make_label(detail_summenzeile(*r), 13, true, QStringLiteral("primary"));
    tot->setObjectName(QStringLiteral("detailSummen"));
    body->addWidget(tot);
    // A note of spaces only counts as none and adds no line. A real one wraps within 450 pixels,
    // so a long text does not stretch the dialog.
    if (!r->notiz.trimmed().isEmpty()) {
        auto *n = make_label(QStringLiteral("Notiz: %1").arg(r->notiz), 11, false, QStringLiteral("grey"));
        n->setWordWrap(true);
        n->setMaximumWidth(450);
        body->addWidget(n);
    }
    body->addStretch();
    v->addLayout(body, 1);
    auto *close = make_button(QStringLiteral("Schließen"), QStringLiteral("outline"), 12, false, 34, [this] { accept(); });
    close->setDefault(true);
    auto *h = new QHBoxLayout;
    h->setContentsMargins(20, 0, 20, 0);
    h->addStretch();
    h->addWidget(close);
    v->addLayout(h);
}

} // namespace velmora
