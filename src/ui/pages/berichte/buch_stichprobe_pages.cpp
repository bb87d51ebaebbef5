/*
 * Shows the cash or bank book and the random sample for the auditors, and registers the report
 * pages under their keys. One page class serves both books: the payment type given to it selects
 * the rows, the title and the file names. Its load reads the book for the chosen year into a
 * member, from which the table is filled and from which exports and printing take a copy. The
 * sample page gets its bookings either from earlier unmarked samples or from a new draw, and both
 * ways end in showCards. That method fills two parallel lists, bookings and card frames, and the
 * buttons on a card refer to them by index.
 */
#include "pages/berichte/berichte_pages.h"

#include "config/logging.h"
#include "config/paths.h"
#include "files/exportziel.h"
#include "files/print_actions.h"
#include "app_style.h"
#include "berichte_pdf.h"
#include "config/constants.h"
#include "db/connection.h"
#include "db/formats.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "kit/wj_chooser.h"
#include "pages/berichte/report_ui.h"
#include "text_pdf.h"
#include "util/errors.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {

// -------------------------------------------------------- cash / bank book

BuchPage::BuchPage(PageServices &services, const QString &zahlart, QWidget *parent)
    : Page(services, parent), m_zahlart(zahlart) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    // The payment type is also the first part of the title: "Kassa" gives "Kassabuch" with the
    // money bag, any other value the bank sign, so "Bank" gives "Bankbuch".
    v->addWidget(make_label((zahlart == QLatin1String("Kassa") ? QStringLiteral("💰  ") : QStringLiteral("🏦  ")) +
                                zahlart + QStringLiteral("buch"),
                            24, true));
    QLabel *hilfe = make_label(buch_hilfetext(), 11, false, QStringLiteral("grey"));
    hilfe->setWordWrap(true);
    v->addWidget(hilfe);
    QFrame *bar = make_filter_bar(this);
    bar->setProperty("card", QStringLiteral("plain"));
    auto *bl = static_cast<QHBoxLayout *>(bar->layout());
    m_chooser = _wj_chooser(bar);
    // Keeps the chooser from growing beyond its size hint, so the spare width goes to the stretch
    // at the end of the bar.
    m_chooser->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    bl->addWidget(m_chooser);
    bl->addWidget(make_button(QStringLiteral("🔄 Anzeigen"), QStringLiteral("primary"), 12, false, 30, [this] { load(); }));
    // Describes one export button. std::function gives the three lambdas, each of its own type, a
    // common one, so that they fit in one list.
    struct B {
        QString text, kind;
        int width;
        std::function<void()> fn;
    };
    for (const B &b : {B{QStringLiteral("📄 PDF"), QStringLiteral("success"), 70, [this] { exportPdf(); }},
                       B{QStringLiteral("📊 CSV"), QStringLiteral("warning"), 70, [this] { exportCsv(); }},
                       B{QStringLiteral("🖨️ Drucken"), QStringLiteral("text_muted"), 90, [this] { print(); }}}) {
        QPushButton *btn = make_button(b.text, b.kind, 11, false, 30, b.fn, bar);
        btn->setFixedWidth(b.width);
        bl->addWidget(btn);
    }
    bl->addStretch();
    v->addWidget(bar);
    m_tree = _make_tree(this,
                         {{"datum", "Datum", 100, Qt::AlignLeft},
                          {"belegnr", "Beleg-Nr.", 130, Qt::AlignLeft},
                          // the text columns give way, so that the balance stays in view
                          {"konto", "Konto", 250, Qt::AlignLeft, true},
                          {"beschreibung", "Beschreibung", 280, Qt::AlignLeft, true},
                          {"einnahme", "Einnahme", 120, Qt::AlignRight},
                          {"ausgabe", "Ausgabe", 120, Qt::AlignRight},
                          {"saldo", "Saldo", 120, Qt::AlignRight}},
                         18);
    v->addWidget(m_tree.frame);
    select_current_on_focus(m_tree.view);
    // Opening a row, by double click or Return depending on the platform, shows the receipts of
    // its booking.
    connect(m_tree.view, &QTreeView::activated, this, [this](const QModelIndex &idx) {
        // the carry-forward row belongs to no booking
        const QVariant id = m_tree.model->rowId(idx.row());
        // Row ids are booking numbers except for the carry-forward row, whose id is the text
        // "vortrag". That text doesn't convert, ok becomes false and nothing opens; an id of 57
        // opens booking 57.
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        if (ok && n > 0)
            report_ui().showBelege(this, this->services().user(), n);
    });
    m_saldo = make_label(QString(), 15, true);
    v->addWidget(m_saldo);
    v->addStretch();
    // Comes last because load reads the chooser and writes to the table and the balance label,
    // which have to exist by then.
    load();
}

TableModel *BuchPage::model() const { return m_tree.model; }

// Reads the book for the chosen year and fills the table. m_book is kept because shownBook passes
// its rows to the exports and to printing, so they need no second query.
void BuchPage::load() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    m_book = db_connection([&](Connection &c) { return kassabuch(c, m_zahlart, von, bis); });
    QList<QStringList> rows;
    QList<QVariant> ids;
    for (const BuchZeile &z : m_book.zeilen) {
        rows.append(z.zellen());
        // A booking id of 0 marks the carry-forward row. It gets a text id instead, which the
        // handler for opened rows can't mistake for a booking. Rows and ids must be appended in
        // step, since the model pairs them by position.
        ids.append(z.buchung_id == 0 ? QVariant(QStringLiteral("vortrag")) : QVariant(z.buchung_id));
    }
    m_tree.model->setRows(rows, ids);
    m_saldo->setText(m_book.saldozeile());
    // Zero counts as positive: a closing balance of 0.00 gets the success tone, -0.01 the warning
    // tone.
    set_style_prop(m_saldo, "tone", m_book.endsaldo >= 0 ? QStringLiteral("success") : QStringLiteral("warning"));
}

Buch BuchPage::shownBook() const {
    // the rows on screen, under the period now chosen
    Buch b = m_book;
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    b.von = von;
    b.bis = bis;
    return b;
}

void BuchPage::exportPdf() {
    // Taken before the file dialog, so the suggested name and the content come from the same state
    // of the page.
    const Buch b = shownBook();
    const QString path = desktop().saveFile(this, QStringLiteral("%1buch_%2_%3.pdf").arg(m_zahlart, b.von, b.bis),
                                              QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    // Cancelling the dialog ends the export without a message.
    if (path.isEmpty())
        return;
    QString written;
    try {
        // Returns the path actually written. It can differ from the chosen one, because the export
        // may produce a text file instead of a PDF.
        written = export_buch_pdf(path, services().vereinsname(), b);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"),
                            QStringLiteral("PDF-Export fehlgeschlagen:\n%1").arg(error_text(e)));
        return;
    }
    // The comparison tells the two outcomes apart: the same path means a PDF, another one means
    // the text file, and the message names the file that exists.
    if (written == path)
        desktop().message(this, MsgKind::Info, QStringLiteral("PDF-Export"),
                            QStringLiteral("%1buch als PDF exportiert:\n%2").arg(m_zahlart, path));
    else
        desktop().message(this, MsgKind::Info, QStringLiteral("Export"),
                            QStringLiteral("Als Textdatei exportiert:\n%1").arg(written));
    // Opens written rather than path, since after a text export the chosen PDF path isn't the file
    // that was produced.
    desktop().openFile(written, this);
}

void BuchPage::exportCsv() {
    const Buch b = shownBook();
    const QString path = desktop().saveFile(this, QStringLiteral("%1buch_%2_%3.csv").arg(m_zahlart, b.von, b.bis),
                                              QStringLiteral("CSV (*.csv);;Alle (*.*)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    try {
        // The whole content is built before the file is touched, so an error while building it
        // leaves an existing file at that path unchanged.
        const QByteArray bytes = buch_csv(b);
        exportdatei_schreiben(path, bytes);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"),
                            QStringLiteral("CSV-Export fehlgeschlagen:\n%1").arg(error_text(e)));
        return;
    }
    desktop().message(this, MsgKind::Info, QStringLiteral("CSV-Export"),
                        QStringLiteral("%1buch als CSV exportiert:\n%2").arg(m_zahlart, path));
    desktop().openFile(path, this);
}

void BuchPage::print() {
    const Buch b = shownBook();
    // Uses the same drawing function as the PDF export, with a print target in place of a path.
    // The lambda holds b by reference, so it may only be called while print_document is running.
    ui::print_document(this, QStringLiteral("%1buch %2 – %3").arg(m_zahlart, format_datum(b.von), format_datum(b.bis)),
                       [&](const pdf::Target &t) { export_buch_pdf(t, services().vereinsname(), b); });
}

// ------------------------------------------------------------ random sample

StichprobePage::StichprobePage(PageServices &services, QWidget *parent) : Page(services, parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    v->addWidget(make_label(QStringLiteral("🎲  Stichprobenprüfung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Zufällige Buchungen zur Überprüfung durch die Rechnungsprüfer (§21 Abs. 2 VerG)"),
                            13, false, QStringLiteral("grey")));
    v->addWidget(make_label(QStringLiteral("Auf Knopfdruck werden 10 zufällige Buchungen gezogen. Jede kann als geprüft "
                                           "markiert werden."),
                            13, false, QStringLiteral("grey")));
    QFrame *bar = make_filter_bar(this);
    bar->setProperty("card", QStringLiteral("plain"));
    auto *bl = static_cast<QHBoxLayout *>(bar->layout());
    m_chooser = _wj_chooser(bar);
    m_chooser->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    bl->addWidget(m_chooser);
    bl->addWidget(make_button(QStringLiteral("🎲 10 zufällige Buchungen ziehen"), QStringLiteral("primary"), 13, true, 34,
                              [this] { draw(); }));
    bl->addStretch();
    v->addWidget(bar);

    // Container for the heading and the cards. clearCards empties it and showCards refills it,
    // while the rest of the page stays in place.
    m_result = new QWidget(this);
    m_result->setProperty("transparent", true);
    m_resultLayout = new QVBoxLayout(m_result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_result);

    QFrame *card = make_card(this);
    card->setProperty("card", QStringLiteral("true"));
    card->layout()->addWidget(make_label(QStringLiteral("📋  Bisherige Stichproben-Ergebnisse"), 14, true));
    m_summary = make_label(db_connection([](Connection &c) { return stichprobe_zusammenfassung(c); }), 12, false,
                           QStringLiteral("grey"));
    card->layout()->addWidget(m_summary);
    v->addWidget(card);
    v->addStretch();
    // samples drawn earlier and not yet marked are there to be checked
    showOpen();
    // Connected only after the first showOpen, so that setting up the chooser doesn't load the
    // cards a second time. Changing the year replaces the cards on screen, including those of a
    // fresh draw; samples not yet marked come back when their year is chosen again.
    connect(m_chooser->combo(), &QComboBox::currentIndexChanged, this, [this] { showOpen(); });
}

StichprobePage::~StichprobePage() = default;

void StichprobePage::clearCards() {
    // takeAt hands over the layout item but not its widget, so both have to be released. The
    // widget goes through deleteLater, which waits for the event loop and so doesn't destroy it in
    // the middle of an event. The loop ends when takeAt returns null.
    while (QLayoutItem *item = m_resultLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // Both lists are emptied together. An index from an old card then fails the range check in
    // markOk and markFehler.
    m_cards.clear();
    m_drawn.clear();
}

void StichprobePage::showOpen() {
    // Cleared before reading, so that after an error or for a year without open samples no cards
    // of another year remain.
    clearCards();
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    QList<GezogeneBuchung> offen;
    try {
        offen = db_connection([&](Connection &c) { return offene_stichproben(c, von, bis); });
    } catch (const std::exception &e) {
        // Only logged, without an error box, because this also runs while the page is being built
        // and on each change of year.
        log_error(QStringLiteral("Offene Stichproben konnten nicht gelesen werden: %1").arg(error_text(e)));
        return;
    }
    // With nothing open the area stays empty; only draw tells the user that there are no bookings.
    if (!offen.isEmpty()) showCards(offen, offene_stichproben_ueberschrift(static_cast<int>(offen.size())));
}

void StichprobePage::draw() {
    clearCards();
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    QList<GezogeneBuchung> gezogen;
    try {
        // The user is passed along with the period. The bookings come back with a stichprobe_id,
        // which the later marking needs.
        gezogen = db_connection(
            [&](Connection &c) { return stichprobe_ziehen(services().user(), c, von, bis); });
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"),
                            QStringLiteral("Stichprobe konnte nicht gezogen werden:\n%1").arg(error_text(e)));
        return;
    }
    if (gezogen.isEmpty()) {
        // The hint goes into the same layout as the cards, so the next clearCards removes it too.
        m_resultLayout->addWidget(make_label(QStringLiteral("Keine Buchungen im gewählten Zeitraum."), 13, false,
                                             QStringLiteral("grey")));
        return;
    }
    showCards(gezogen, stichprobe_ueberschrift(static_cast<int>(gezogen.size())));
}

// Expects an empty result area, so clearCards must run first. m_drawn is replaced here while
// m_cards is only appended to; with old cards left over, the same index would mean different
// samples in the two lists.
void StichprobePage::showCards(const QList<GezogeneBuchung> &karten, const QString &ueberschrift) {
    m_drawn = karten;
    m_resultLayout->addWidget(make_label(ueberschrift, 14, true));
    // Leaves 200 px for the buttons and margins but never goes below 500: a page width of 900
    // gives 700, while 600 would give 400 and is raised to 500.
    const int wrap = std::max(500, services().wrapWidth() - 200);
    for (int i = 0; i < m_drawn.size(); ++i) {
        auto *card = new QFrame(m_result);
        // The name ties the style to this frame. QLabel is itself a QFrame, so a plain QFrame rule
        // would also draw a border around the text inside the card.
        card->setObjectName(QStringLiteral("stichprobe"));
        card->setStyleSheet(QStringLiteral("QFrame#stichprobe { background: %2; border: 1px solid %1; border-radius: 10px; }")
                                .arg(theme_color(QStringLiteral("border"), current_theme()),
                                     theme_color(QStringLiteral("bg_card"), current_theme())));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(10, 8, 10, 8);
        QLabel *text = make_label(m_drawn[i].kartentext(), 11);
        text->setWordWrap(true);
        text->setFixedWidth(wrap);
        h->addWidget(text, 0, Qt::AlignLeft | Qt::AlignVCenter);
        h->addStretch(1);
        // i is captured by value, so each button keeps the index of its own card after the loop
        // has moved on. The same holds for the error button.
        QPushButton *ok = make_button(QStringLiteral("✓ OK"), QStringLiteral("success"), 11, false, 28, [this, i] { markOk(i); }, card);
        ok->setFixedWidth(60);
        QPushButton *f = make_button(QStringLiteral("✗ Fehler"), QStringLiteral("danger"), 11, false, 28, [this, i] { markFehler(i); }, card);
        f->setFixedWidth(75);
        // The receipt button keeps the booking id itself and so doesn't depend on m_drawn.
        const qint64 buchung = m_drawn[i].buchung_id;
        QPushButton *b = make_button(QStringLiteral("📎"), QStringLiteral("outline"), 11, false, 28,
                                     [this, buchung] { report_ui().showBelege(this, this->services().user(), buchung); }, card);
        b->setFixedWidth(32);
        b->setStyleSheet(QStringLiteral("padding: 0px;")); // room for the sign in 32 px
        h->addWidget(ok);
        h->addWidget(f);
        h->addWidget(b);
        m_resultLayout->addWidget(card);
        m_cards.append(card);
    }
}

namespace {
// Recolours the border of a card that has been marked. setStyleSheet replaces the former sheet
// completely, so background and radius have to be given again. The frame must carry the object
// name set in showCards, otherwise the rule doesn't match it.
void mark_border(QFrame *card, const QString &role) {
    card->setStyleSheet(QStringLiteral("QFrame#stichprobe { background: %2; border: 1px solid %1; border-radius: 10px; }")
                            .arg(theme_color(role, current_theme()), theme_color(QStringLiteral("bg_card"), current_theme())));
}
} // namespace

void StichprobePage::markOk(int index) {
    // Valid indexes run from 0 to size - 1: with 10 cards 9 is accepted and 10 is ignored. The
    // same check covers m_cards, which has the same length.
    if (index < 0 || index >= m_drawn.size())
        return;
    try {
        // Stored first, coloured afterwards: if storing fails, the card keeps its border and
        // doesn't look checked. The card stays in the list, so the indexes of the other cards
        // remain valid.
        stichprobe_markieren(services().user(), m_drawn[index].stichprobe_id, true);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    mark_border(m_cards[index], QStringLiteral("success"));
    desktop().message(this, MsgKind::Info, QStringLiteral("OK"), QStringLiteral("Als korrekt geprüft markiert ✓"));
}

void StichprobePage::markFehler(int index) {
    if (index < 0 || index >= m_drawn.size())
        return;
    bool ok = false;
    const QString text = desktop().askText(this, QStringLiteral("Prüfung – Beanstandung"),
                                             QStringLiteral("Bitte Beanstandung beschreiben:"), &ok);
    // An objection needs a text: cancelling or entering only blanks leaves the sample unmarked.
    // trimmed() serves only this test, and the text is stored as typed.
    if (!ok || text.trimmed().isEmpty())
        return;
    try {
        stichprobe_markieren(services().user(), m_drawn[index].stichprobe_id, false, text);
    } catch (const std::exception &e) {
        desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // Reached only once the objection is stored, as in markOk, so a red border stands for a saved
    // entry.
    mark_border(m_cards[index], QStringLiteral("danger"));
    desktop().message(this, MsgKind::Warning, QStringLiteral("Beanstandung"),
                        QStringLiteral("Beanstandung erfasst: %1").arg(text));
}

// ------------------------------------------------------------ registration

void register_report_pages() {
    // Ties each key to a function that builds its page when called. The caller supplies the
    // services and the parent widget, and the parent owns the new page in the usual Qt way.
    register_page(QStringLiteral("ea_rechnung"),
                  [](PageServices &s, QWidget *p) -> Page * { return new EaRechnungPage(s, p); });
    register_page(QStringLiteral("vermoegen"),
                  [](PageServices &s, QWidget *p) -> Page * { return new VermoegenPage(s, p); });
    // This key and "bankbuch" create the same class; only the payment type differs, and it must
    // match the values the constructor and the query work with.
    register_page(QStringLiteral("kassabuch"),
                  [](PageServices &s, QWidget *p) -> Page * { return new BuchPage(s, QStringLiteral("Kassa"), p); });
    register_page(QStringLiteral("bankbuch"),
                  [](PageServices &s, QWidget *p) -> Page * { return new BuchPage(s, QStringLiteral("Bank"), p); });
    register_page(QStringLiteral("pruefbericht"),
                  [](PageServices &s, QWidget *p) -> Page * { return new PruefberichtPage(s, p); });
    register_page(QStringLiteral("stichprobe"),
                  [](PageServices &s, QWidget *p) -> Page * { return new StichprobePage(s, p); });
}

} // namespace velmora
