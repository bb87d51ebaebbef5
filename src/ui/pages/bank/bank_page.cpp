/*
 * Builds the bank statement page, where statement files are imported, their open lines are matched
 * to accounts and the bank book is compared with the latest closing balance. Imports arrive by
 * button or by drag and drop and both end in importieren; the row actions come from buttons or
 * from the key filter on the table. The row actions take the current row's id, hand it to a
 * function in the bank namespace and then call reload, which reads the database afresh and refills
 * both tables and the reconciliation line. The page keeps no copy of the lines beyond the two
 * table models, so reload is the one place where the display is brought up to date.
 */
#include "pages/bank/bank_page.h"

#include "app/navigation.h"
#include "bank/bank_abgleich.h"
#include "bank/bank_import.h"
#include "buchhaltung/positionen.h"
#include "db/connection.h"
#include "kit/desktop.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"
#include "util/errors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora::bank_ui {
namespace {

// Title shared by the import, question and result dialogs; the hints about a missing selection use
// "Hinweis" instead.
const QString kTitel = QStringLiteral("Kontoauszug");

} // namespace

KontoauszugPage::KontoauszugPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    // Qt delivers drag and drop events only to widgets that accept drops, so dragEnterEvent and
    // dropEvent depend on this.
    setAcceptDrops(true);
    QWidget *inner = nullptr;
    QVBoxLayout *v = books::page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("🏦  Kontoauszug"), 24, true));
    v->addWidget(make_label(QStringLiteral("Kontoauszüge einlesen (Datei wählen oder hierher ziehen), Zeilen zuordnen und "
                                           "das Bankbuch abstimmen"),
                            13, false, QStringLiteral("grey")));
    QFrame *bar = make_filter_bar(inner);
    // The bar's layout has to be a QHBoxLayout; with any other the cast gives null and the next
    // line would dereference it.
    auto *h = qobject_cast<QHBoxLayout *>(bar->layout());
    h->addWidget(make_button(QStringLiteral("📂 Kontoauszug einlesen"), QStringLiteral("primary"), 12, true, 32,
                             [this] { importDialog(); }));
    h->addWidget(make_button(QStringLiteral("✔ Alle sicheren bestätigen"), QStringLiteral("success"), 12, false, 32,
                             [this] { alleSicheren(); }));
    h->addStretch();
    v->addWidget(bar);
    m_abstimmung = make_label(QString(), 13, true);
    m_abstimmung->setWordWrap(true);
    v->addWidget(m_abstimmung);
    TreeHandle t = _make_tree(inner,
                              {{"datum", "Datum", 95, Qt::AlignLeft},
                               {"betrag", "Betrag", 110, Qt::AlignRight},
                               {"partei", "Gegenpartei", 180, Qt::AlignLeft},
                               {"text", "Referenz / Text", 240, Qt::AlignLeft, true},
                               {"status", "Status", 110, Qt::AlignLeft},
                               {"vorschlag", "Vorschlag", 260, Qt::AlignLeft, true},
                               {"grund", "Grund", 300, Qt::AlignLeft, true}},
                              14);
    // Sets m_view and m_model, which are null until then, so the event filter and everything else
    // that uses them must come after this call.
    m_count = books::place_table(v, t, m_view, m_model);
    m_view->installEventFilter(this);
    v->addWidget(make_label(QStringLiteral("Eingabe: Vorschlag bestätigen · F2: anderes Konto · Z: zurückstellen · "
                                           "K: kein Buchungsfall"),
                            11, false, QStringLiteral("grey")));
    QFrame *aktionen = make_filter_bar(inner);
    auto *ah = qobject_cast<QHBoxLayout *>(aktionen->layout());
    ah->addWidget(make_button(QStringLiteral("✔ Bestätigen"), QStringLiteral("success"), 12, false, 32, [this] { bestaetigen(); }));
    ah->addWidget(make_button(QStringLiteral("✎ Anderes Konto…"), QStringLiteral("outline"), 12, false, 32, [this] { kontoAendern(); }));
    ah->addWidget(make_button(QStringLiteral("⏸ Zurückstellen…"), QStringLiteral("outline"), 12, false, 32,
                              [this] { zurueckstellen(false); }));
    ah->addWidget(make_button(QStringLiteral("✖ Kein Buchungsfall…"), QStringLiteral("outline"), 12, false, 32,
                              [this] { zurueckstellen(true); }));
    ah->addStretch();
    v->addWidget(aktionen);

    v->addWidget(make_label(QStringLiteral("Zuordnungsregeln"), 16, true));
    QFrame *rbar = make_filter_bar(inner);
    auto *rh = qobject_cast<QHBoxLayout *>(rbar->layout());
    rh->addWidget(make_label(QStringLiteral("Name:"), 12));
    regelName = new QLineEdit;
    regelName->setFixedWidth(140);
    rh->addWidget(regelName);
    rh->addWidget(make_label(QStringLiteral("Text enthält:"), 12));
    regelText = new QLineEdit;
    regelText->setFixedWidth(160);
    rh->addWidget(regelText);
    rh->addWidget(make_label(QStringLiteral("Konto-Nr.:"), 12));
    regelKonto = new QLineEdit;
    regelKonto->setFixedWidth(70);
    // Return in the last field creates the rule, the same as the button.
    connect(regelKonto, &QLineEdit::returnPressed, this, [this] { regelAnlegen(); });
    rh->addWidget(regelKonto);
    rh->addWidget(make_button(QStringLiteral("➕ Regel anlegen"), QStringLiteral("primary"), 12, false, 30, [this] { regelAnlegen(); }));
    rh->addWidget(make_button(QStringLiteral("🗑️ Regel löschen"), QStringLiteral("danger"), 12, false, 30, [this] { regelLoeschen(); }));
    rh->addStretch();
    v->addWidget(rbar);
    TreeHandle rt = _make_tree(inner, {{"id", "Nr.", 50, Qt::AlignLeft}, {"name", "Name", 160, Qt::AlignLeft},
                                       {"regel", "Regel", 600, Qt::AlignLeft, true}},
                               5);
    m_regelView = rt.view;
    m_regelModel = rt.model;
    v->addWidget(rt.frame);
    v->addStretch();
    setInitialFocus(m_view);
    // Has to stay last: reload writes to both models, the count label and the reconciliation
    // label, which all exist only from here on.
    reload();
}

QString KontoauszugPage::abstimmungText() const { return m_abstimmung->text(); }

void KontoauszugPage::reload() {
    // The id is taken before the models get new rows, because afterwards the current index no
    // longer tells which line the user was on.
    const qint64 vorher = gewaehlteZeile();
    // Everything one refresh shows, collected before any widget is touched. Entry i of zeilen
    // belongs to entry i of ids, and likewise regeln to regelIds, so each pair must be appended
    // together.
    struct Daten {
        QList<QStringList> zeilen;
        QList<QVariant> ids;
        QList<QStringList> regeln;
        QList<QVariant> regelIds;
        QString abstimmung;
    };
    Daten d;
    books::guarded(this, [&] {
        d = db_connection([&](Connection &c) {
            Daten r;
            // One matcher serves all lines of this refresh. It is built anew on each reload and so
            // works on the data as it stands after the last booking or rule change.
            const bank::Abgleich a(c);
            for (const bank::BankZeile &z : bank::bank_zeilen(c, true)) {
                const auto v = a.vorschlag(z);
                QString status = bank::status_text(z.status);
                if (!z.statusGrund.isEmpty()) status += QStringLiteral(" (%1)").arg(z.statusGrund);
                // The first non-empty text wins: reference, then purpose, then the additional
                // information. simplified() turns line breaks and runs of spaces into single
                // spaces, so "Beitrag\n  Mai" shows as "Beitrag Mai".
                const QString text = !z.referenz.isEmpty() ? z.referenz : !z.verwendungszweck.isEmpty() ? z.verwendungszweck : z.zusatzinfo;
                // An ISO date such as 2024-03-05 becomes 05.03.2024; one that can't be parsed
                // becomes an empty cell. The tick marks a proposal whose sicher flag is set. A
                // line without a proposal shows a dash and an empty reason.
                r.zeilen << QStringList{QDate::fromString(z.buchungsdatum, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")),
                                        format_eur(z.vorzeichenBetrag()), z.gegenName, text.simplified(), status,
                                        v ? (v->sicher ? QStringLiteral("✔ ") : QString()) + v->text() : QStringLiteral("–"),
                                        v ? v->grund : QString()};
                r.ids << z.id;
            }
            for (const bank::Regel &x : bank::bank_regeln(c)) {
                r.regeln << QStringList{QString::number(x.id), x.name, bank::regel_text(c, x)};
                r.regelIds << x.id;
            }
            // the newest statement's closing balance against the bank book
            Query q = c.query(QStringLiteral("SELECT schluss_datum, schluss_cent FROM bank_dateien WHERE schluss_cent IS NOT "
                                             "NULL AND schluss_datum <> '' ORDER BY schluss_datum DESC, id DESC LIMIT 1"));
            // Of two files with the same closing date the one with the higher id counts. If no
            // file has both a closing date and a closing balance, the text stays empty and the
            // label further down shows its placeholder.
            if (q.next()) {
                bank::Abstimmung s;
                s.datum = q.text(0);
                s.auszug = Decimal::from_cents(q.integer(1));
                // The bank book is taken at the statement's closing date, not today's, so that
                // both balances refer to the same day.
                s.bankbuch = geldstand(c, QStringLiteral("Bank"), s.datum).rounded(2);
                r.abstimmung = s.text();
            }
            return r;
        });
    });
    m_model->setRows(d.zeilen, d.ids);
    m_regelModel->setRows(d.regeln, d.regelIds);
    m_count->setText(QStringLiteral("%1 offene Zeilen").arg(d.zeilen.size()));
    m_abstimmung->setText(d.abstimmung.isEmpty() ? QStringLiteral("Noch kein Kontoauszug mit Schlusssaldo eingelesen.")
                                                 : d.abstimmung);
    // Returns to the line chosen before. If it is gone, for example because it was just confirmed,
    // indexOf gives -1 and max makes it row 0. Having had no selection (id 0) also ends at the
    // first row, so the keyboard can go on from there.
    const int zeile = std::max(0, int(d.ids.indexOf(vorher)));
    if (!d.ids.isEmpty()) m_view->setCurrentIndex(m_model->index(std::min(zeile, int(d.ids.size()) - 1), 0));
}

// Id of the current row, or 0 when there is none; the callers test for 0 before they act. It goes
// by the current index, which the keyboard moves too.
qint64 KontoauszugPage::gewaehlteZeile() const {
    if (!m_view || !m_view->currentIndex().isValid()) return 0;
    return m_model->rowId(m_view->currentIndex().row()).toLongLong();
}

void KontoauszugPage::importDialog() {
    const QString pfad = books::pick_file(this, QStringLiteral("Kontoauszug einlesen"),
                                          {QStringLiteral("Kontoauszüge (*.xml *.csv *.txt)"), QStringLiteral("Alle Dateien (*)")});
    // A cancelled dialog gives an empty path and leaves everything as it is.
    if (!pfad.isEmpty()) importieren(pfad);
}

void KontoauszugPage::importieren(const QString &pfad) {
    books::guarded(this, [&] {
        // The file is read once and the same bytes go to the preview and to the import, so what
        // was checked is what gets imported even if the file changes while the question is open.
        const QByteArray daten = bank::auszug_datei_lesen(pfad);
        const bank::ImportVorschau v = db_connection([&](Connection &c) { return bank::bank_vorschau(c, daten); });
        bank::ImportOptionen opt;
        if (v.fremdesKonto()) {
            // Leaves only the lambda: nothing is imported, and the reload after the guarded block
            // still runs. The flag on the next line is set only after a yes.
            if (!books::ask_yes_no(this, kTitel, v.fremdesKontoText() + QStringLiteral("\n\nTrotzdem importieren?"))) return;
            opt.fremdesKontoBestaetigt = true;
        }
        // Only the file name without its folder is handed on.
        const bank::ImportErgebnis e = bank::bank_import(services().user(), daten, QFileInfo(pfad).fileName(), opt);
        books::show_info(this, kTitel, e.text().join(u'\n'));
    });
    reload();
}

void KontoauszugPage::bestaetigen() {
    const qint64 id = gewaehlteZeile();
    if (!id) return books::show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Zeile auswählen."));
    // No account number is passed here, unlike in kontoAendern, so the line is confirmed without
    // one chosen by the user. The list is reloaded only if guarded returns true.
    if (books::guarded(this, [&] { services().showSaveFeedback(QStringLiteral("✅ ") + bank::bank_bestaetigen(services().user(), id).text()); }))
        reload();
}

void KontoauszugPage::kontoAendern() {
    // Fetched before the input dialog opens, so the booking goes to the line chosen at that time.
    const qint64 id = gewaehlteZeile();
    if (!id) return books::show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Zeile auswählen."));
    bool ok = false;
    const QString nr = desktop().askText(this, kTitel, QStringLiteral("Auf welches Konto buchen? (Konto-Nr.)"), &ok);
    // Cancelling and entering only blanks both stop here. Otherwise the number is passed on
    // trimmed, so " 2800 " becomes "2800".
    if (!ok || nr.trimmed().isEmpty()) return;
    if (books::guarded(this, [&] {
            services().showSaveFeedback(QStringLiteral("✅ ") + bank::bank_bestaetigen(services().user(), id, nr.trimmed()).text());
        }))
        reload();
}

// Serves two actions: kein = false sets the line aside, kein = true marks it as no booking case.
// The flag selects the question and is passed on with the reason.
void KontoauszugPage::zurueckstellen(bool kein) {
    const qint64 id = gewaehlteZeile();
    if (!id) return books::show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Zeile auswählen."));
    bool ok = false;
    const QString grund = desktop().askText(this, kTitel,
                                            kein ? QStringLiteral("Warum ist die Zeile kein Buchungsfall?")
                                                 : QStringLiteral("Grund für das Zurückstellen:"),
                                            &ok);
    // Only cancelling stops here; an empty reason is handed on as it is.
    if (!ok) return;
    if (books::guarded(this, [&] { bank::bank_zurueckstellen(services().user(), id, grund, kein); })) reload();
}

void KontoauszugPage::alleSicheren() {
    QStringList t;
    books::guarded(this, [&] {
        // Gathers one text per booking made, shown together as one line each instead of a box for
        // every booking.
        for (const auto &b : bank::bank_alle_sicheren(services().user())) t << b.text();
    });
    books::show_info(this, kTitel, t.isEmpty() ? QStringLiteral("Keine sicheren Zuordnungen offen.") : t.join(u'\n'));
    reload();
}

void KontoauszugPage::regelAnlegen() {
    bank::RegelInput in;
    in.name = regelName->text();
    in.textEnthaelt = regelText->text();
    in.kontonr = regelKonto->text();
    // The fields are cleared only on success, so that a refused rule stays in place and can be
    // corrected.
    if (books::guarded(this, [&] { bank::bank_regel_anlegen(services().user(), in); })) {
        regelName->clear();
        regelText->clear();
        regelKonto->clear();
        reload();
    }
}

void KontoauszugPage::regelLoeschen() {
    const QModelIndex i = m_regelView->currentIndex();
    if (!i.isValid()) return books::show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte eine Regel auswählen."));
    // The id comes from the model and is read before the question, so the rule named in the
    // question is the one that is deleted.
    const qint64 id = m_regelModel->rowId(i.row()).toLongLong();
    if (!books::ask_yes_no(this, kTitel, QStringLiteral("Regel %1 löschen?").arg(id))) return;
    if (books::guarded(this, [&] { bank::bank_regel_loeschen(services().user(), id); })) reload();
}

bool KontoauszugPage::eventFilter(QObject *o, QEvent *e) {
    if (o == m_view && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        // Keys with Ctrl or Alt are left to the base class, so Ctrl+Z doesn't set a line aside.
        // Shift is not tested, so Shift+Z acts like Z.
        if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return Page::eventFilter(o, e);
        switch (k->key()) {
        case Qt::Key_Return:
        // Returning true ends the handling of the key. Otherwise the tree would also process it,
        // for example using Z or K for its search by typed letters.
        case Qt::Key_Enter: bestaetigen(); return true;
        case Qt::Key_F2: kontoAendern(); return true;
        case Qt::Key_Z: zurueckstellen(false); return true;
        case Qt::Key_K: zurueckstellen(true); return true;
        default: break;
        }
    }
    return Page::eventFilter(o, e);
}

void KontoauszugPage::dragEnterEvent(QDragEnterEvent *e) {
    // Takes any drag that carries URLs; which of them are local files is sorted out in dropEvent.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void KontoauszugPage::dropEvent(QDropEvent *e) {
    // Several files are imported one after the other, each with its own questions and result box.
    // URLs that aren't local files are skipped.
    for (const QUrl &u : e->mimeData()->urls())
        if (u.isLocalFile()) importieren(u.toLocalFile());
    e->acceptProposedAction();
}

void register_bank_page() {
    register_page(QStringLiteral("kontoauszug"), [](PageServices &s, QWidget *parent) -> Page * {
        // The role is checked when the page is created, so a null result means that this user may
        // not open it.
        if (!role_may_open(s.user().rolle, QStringLiteral("kontoauszug"))) return nullptr;
        return new KontoauszugPage(s, parent);
    });
}

} // namespace velmora::bank_ui
