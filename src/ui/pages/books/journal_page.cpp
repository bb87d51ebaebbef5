/*
 * Builds the journal, the booking search and the project page, whose constructors lay out the
 * widgets and whose other methods read the database and fill the tables. Results are read into
 * locals inside a db_connection callback and handed to the table model after it returns. The
 * journal gives its model a JournalRows source that makes texts on demand, while search and
 * projects copy finished texts and ids into theirs. Journal and projects load at the end of their
 * constructors, so every widget load() touches must exist by then; the search table is filled only
 * once a search runs. After a cancellation the list is read anew and the booking found again by
 * id.
 */
#include "pages/books/journal_page.h"

#include "app/navigation.h"
#include "pages/berichte/report_ui.h"

#include "buchhaltung/journal.h"
#include "buchhaltung/projekte.h"
#include "config/constants.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "kit/file_drop.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "kit/wj_chooser.h"
#include "pages/books/belege_dialog.h"
#include "pages/books/storno_aktion.h"
#include "pages/books/ui_common.h"

#include <QComboBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::books {
namespace {


/// Fills a table with bookings: the texts from the formatter the command
/// line uses as well, the date and the signed amount as values to sort by,
/// cancelled rows in the palette's colour for them.
void fill_bookings(TableModel *model, const QList<BuchungsZeile> &rows,
                   QStringList (*cells)(const BuchungsZeile &)) {
    // Both lists are built in the order of rows, so table row i is rows[i]. The second loop relies
    // on that when it sets sort values and colours by index.
    QList<QStringList> texts;
    QList<QVariant> ids;
    texts.reserve(rows.size());
    ids.reserve(rows.size());
    for (const auto &r : rows) {
        texts << cells(r);
        ids << r.id;
    }
    model->setRows(texts, ids);
    // The index is checked for being negative below, so a table without one of these columns
    // simply gets no sort value for it.
    const int datum = model->columnIndex(QStringLiteral("datum"));
    const int betrag = model->columnIndex(QStringLiteral("betrag"));
    const QColor storniert(C(QStringLiteral("storniert")));
    for (int i = 0; i < rows.size(); ++i) {
        // One invalid QVariant per column, so the assignments by column index stay in range and
        // the other columns carry no sort value.
        QVariantList values(model->columnCount());
        if (datum >= 0) values[datum] = rows[i].datum;
        // The double serves sorting only, the cell keeps the formatter's text. Compared as text,
        // 10 would come before 9; as numbers they sort correctly, and the sign puts negative
        // amounts below positive ones.
        if (betrag >= 0) values[betrag] = rows[i].betragMitVorzeichen().to_string().toDouble();
        model->setSortValues(i, values);
        if (rows[i].storniert) {
            model->setRowTag(i, QStringLiteral("storno"));
            model->setRowColors(i, storniert);
        }
    }
}

/// The journal's rows as the core read them; texts are made only for the
/// cells on screen.
class JournalRows : public TableRows {
  public:
    // The colour is looked up once here and not for every cell drawn. A changed palette therefore
    // reaches the rows with the next load(), which builds a new object.
    explicit JournalRows(JournalListe liste) : m_liste(std::move(liste)), m_storniert(C(QStringLiteral("storniert"))) {}
    int count() const override { return m_liste.size(); }
    QString text(int row, int column) const override {
        // Built from the current count, so a change through setBelegAnzahl shows as soon as the
        // row is redrawn. A count of 2 gives 📎2, a count of 0 an empty cell.
        if (column == int(JournalSpalte::Beleg)) { // the one cell that changes after loading
            const int n = m_liste.belegAnzahl(row);
            return n > 0 ? QStringLiteral("📎%1").arg(n) : QString();
        }
        return journal_cell(m_liste.zeile(row), static_cast<JournalSpalte>(column));
    }
    QVariant id(int row) const override { return m_liste.id(row); }
    QVariant sortValue(int row, int column) const override {
        // Date, amount and receipt count sort by value, the rest by the text shown. By text, 📎10
        // would come before 📎9.
        switch (static_cast<JournalSpalte>(column)) {
        case JournalSpalte::Datum: return m_liste.datum(row);
        case JournalSpalte::Betrag: return m_liste.betragMitVorzeichen(row);
        case JournalSpalte::Beleg: return m_liste.belegAnzahl(row);
        default: return text(row, column);
        }
    }
    QColor foreground(int row) const override { return m_liste.storniert(row) ? m_storniert : QColor(); }
    QString tag(int row) const override { return m_liste.storniert(row) ? QStringLiteral("storno") : QString(); }
    // Hands out the list for changing in place, which refreshBelege() uses. Whoever changes a row
    // must also call sourceRowChanged on the model, because nothing here tells the view.
    JournalListe &liste() { return m_liste; }

  private:
    JournalListe m_liste;
    QColor m_storniert;
};

} // namespace

JournalPage::JournalPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("📖  Journal"), 24, true));
    QFrame *bar = make_filter_bar(inner);
    auto *h = qobject_cast<QHBoxLayout *>(bar->layout());
    wj = _wj_chooser(bar);
    h->addWidget(wj);
    h->addSpacing(10);
    h->addWidget(make_label(QStringLiteral("Typ:"), 12));
    typ = new QComboBox;
    typ->addItems(journal_typen());
    typ->setFixedWidth(120);
    h->addWidget(typ);
    // The type box has no handler of its own here, so a newly chosen type takes effect with the
    // next load(), for example through this button.
    h->addWidget(make_button(QStringLiteral("🔄 Laden"), QStringLiteral("outline"), 12, false, 30, [this] { load(); }));
    // The export carries the audit trail as well; members, who may read the
    // journal but no report, do not get it.
    if (role_may_open(svc.user().rolle, QStringLiteral("ea_rechnung")))
        h->addWidget(make_button(QStringLiteral("📥 BAO-Export"), QStringLiteral("primary"), 12, false, 30, [this] {
            // The export is given the wj choice but not the type, so the type filter in the bar
            // does not narrow it.
            _do_bao_export(this, wj, this->services().user());
        }));
    h->addStretch();
    v->addWidget(bar);
    // The order of these columns must match the values of JournalSpalte, because JournalRows casts
    // the column number straight to that enum. A column moved or inserted here alone would show
    // and sort the wrong data.
    TreeHandle t = _make_tree(inner,
                              {{"datum", "Datum", 90, Qt::AlignLeft},
                               {"belegnr", "Beleg-Nr.", 120, Qt::AlignLeft},
                               {"typ", "", 35, Qt::AlignHCenter},
                               {"konto", "Konto", 200, Qt::AlignLeft, true},
                               {"gegenkonto", "Gegenkonto", 160, Qt::AlignLeft, true},
                               {"beschreibung", "Beschreibung", 200, Qt::AlignLeft, true},
                               {"projekt", "Projekt", 100, Qt::AlignLeft, true},
                               {"betrag", "Betrag", 110, Qt::AlignRight},
                               {"za", "Zahlung", 70, Qt::AlignHCenter},
                               {"beleg", "📎", 40, Qt::AlignHCenter}},
                              12);
    // t.view is passed because the member view is set only by place_table below. The callback
    // reads the member when it runs, and by then it is set.
    stornoAction = add_storno_action(t.view, svc.user(), [this](qint64 id) {
        load();
        select_row_id(view, id);
    });
    // The action can be null, and then no cancel button is made.
    if (stornoAction)
        stornoButton = storno_button(t.view, stornoAction);
    count = place_table(v, t, view, model, stornoButton);
    // the list takes the height there is: at 768 px the count and the
    // cancel button below it stay in view, a taller screen shows more rows
    v->setStretchFactor(t.frame, 1);
    // a double click or Return on a row opens it
    connect(view, &QTreeView::activated, this, [this] {
        // The id is that of the booking whose receipts may have changed; 0 means there is nothing
        // to refresh.
        if (const qint64 id = _on_tree_dblclick(this, services().user(), view))
            refreshBelege(id);
    });
    select_current_on_focus(view);
    // files dragged onto a row become its receipts, after a question:
    // a receipt attached to the wrong booking cannot be taken off again
    accept_file_drops(
        view->viewport(),
        [this](const QStringList &files, const QPoint &at) {
            // The target is the row under the drop point, not the selected one. A drop below the
            // last row gives an invalid index and is ignored.
            const QModelIndex i = view->indexAt(at);
            if (!i.isValid())
                return;
            // The id is taken before the question is asked and is what attach_files gets. The row
            // number would name another booking if the table were sorted or reloaded in the
            // meantime.
            const qint64 id = model->rowId(i.row()).toLongLong();
            // Selects the whole target row in place of any earlier selection, so the booking named
            // in the question is also the one marked in the table.
            view->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            const QString nr = model->cell(i.row(), QStringLiteral("belegnr"));
            QStringList names;
            for (const QString &f : files)
                names << QFileInfo(f).fileName();
            // The three texts go into one arg() call, which replaces all markers in a single pass.
            // A file called Rabatt %2.pdf thus keeps its name; with chained calls its %2 would be
            // replaced by the booking number.
            if (!ask_yes_no(this, QStringLiteral("Belege anhängen"),
                            QStringLiteral("%1 an Buchung %2 anhängen?\n\n%3\n\nAngehängte Belege lassen sich nicht "
                                           "mehr entfernen.")
                                .arg(files.size() == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(files.size()),
                                     nr, names.join(u'\n'))))
                return;
            if (attach_files(this, services().user(), id, files) > 0)
                refreshBelege(id);
        },
        [this](const QPoint &at) { return view->indexAt(at).isValid(); });
    load();
}

void JournalPage::load() {
    const auto [von, bis] = _get_wj_from_combo(wj);
    JournalListe liste;
    db_connection([&](Connection &c) { liste = journal_liste(c, von, bis, typ->currentText()); });
    // Must be read before the list is moved into JournalRows on the next line, since a moved-from
    // list no longer has a dependable size.
    const int n = liste.size();
    // Each load replaces the source object, so a pointer to the old JournalRows must not be kept
    // across load(). refreshBelege() asks the model for it every time.
    model->setSource(std::make_shared<JournalRows>(std::move(liste)));
    count->setText(journal_count_line(n));
}

// Updates the receipt cell of one booking without reading the journal again, so the rest of the
// list stays as it is.
void JournalPage::refreshBelege(qint64 buchungId) {
    // Null when the model has no source or one of another kind; there is then no count to update.
    auto *rows = dynamic_cast<JournalRows *>(model->source());
    if (!rows)
        return;
    const int i = rows->liste().indexOf(buchungId);
    // The booking is not in the list now loaded, for example because another type was chosen
    // since, so no cell needs to change.
    if (i < 0)
        return;
    int n = 0;
    // Counted anew in the database instead of adding the files just attached. If the cell shows 2,
    // one receipt is added here and another was added elsewhere, the result is 4 and not 3.
    db_connection([&](Connection &c) { n = beleg_anzahl(c, buchungId); });
    rows->liste().setBelegAnzahl(i, n);
    // Has to follow setBelegAnzahl, so that the redrawn row picks up the new count.
    model->sourceRowChanged(i);
}

SuchePage::SuchePage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("🔍  Buchungen suchen"), 24, true));
    QFrame *bar = make_filter_bar(inner);
    auto *h = qobject_cast<QHBoxLayout *>(bar->layout());
    h->addWidget(make_label(QStringLiteral("Suchbegriff:"), 12));
    term = new QLineEdit;
    term->setPlaceholderText(QStringLiteral("Belegnr., Beschreibung, Konto, Belegname..."));
    term->setFixedWidth(420);
    set_kit_font(term, 13);
    connect(term, &QLineEdit::returnPressed, this, [this] { search(); });
    setInitialFocus(term);
    h->addWidget(term);
    h->addWidget(make_label(QStringLiteral("Von:"), 12));
    von = new DatePicker(nullptr, 150, 36, 11);
    h->addWidget(von);
    h->addWidget(make_label(QStringLiteral("Bis:"), 12));
    bis = new DatePicker(nullptr, 150, 36, 11);
    h->addWidget(bis);
    h->addWidget(make_button(QStringLiteral("🔍 Suchen"), QStringLiteral("primary"), 12, false, 30, [this] { search(); }));
    h->addStretch();
    v->addWidget(bar);
    TreeHandle t = _make_tree(inner,
                              {{"datum", "Datum", 100, Qt::AlignLeft},
                               {"belegnr", "Beleg-Nr.", 130, Qt::AlignLeft},
                               {"typ", "", 45, Qt::AlignHCenter},
                               {"konto", "Konto", 280, Qt::AlignLeft, true},
                               {"beschreibung", "Beschreibung", 320, Qt::AlignLeft, true},
                               {"betrag", "Betrag", 130, Qt::AlignRight},
                               {"beleg", "📎 Belege", 120, Qt::AlignLeft, true}},
                              18);
    // search() reads the fields again. If the term or dates were edited since the last search, the
    // cancelled booking may be missing from the new result and cannot be selected.
    stornoAction = add_storno_action(t.view, svc.user(), [this](qint64 id) {
        search();
        select_row_id(view, id);
    });
    if (stornoAction)
        stornoButton = storno_button(t.view, stornoAction);
    count = place_table(v, t, view, model, stornoButton);
    connect(view, &QTreeView::activated, this, [this] { _on_tree_dblclick(this, services().user(), view); });
    select_current_on_focus(view);
    v->addStretch();
}

void SuchePage::search() {
    QList<BuchungsZeile> rows;
    db_connection([&](Connection &c) { rows = search_rows(c, term->text(), von->get(), bis->get()); });
    // suche_cells has to deliver its texts in the column order set in the constructor, as they are
    // placed by position.
    fill_bookings(model, rows, suche_cells);
    count->setText(search_count_line(static_cast<int>(rows.size())));
}

ProjektePage::ProjektePage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("📁  Projekte & Veranstaltungen"), 24, true));
    v->addWidget(make_label(QStringLiteral("Einnahmen und Ausgaben pro Projekt isoliert betrachten (z.B. Vereinsfest, Turnier, Ausflug)"),
                            13, false, QStringLiteral("grey")));
    QFrame *card = make_card(inner, 14);
    auto *cv = qobject_cast<QVBoxLayout *>(card->layout());
    cv->addWidget(make_label(QStringLiteral("Neues Projekt anlegen:"), 14, true));
    auto *row = new QHBoxLayout;
    // Adds a label and a field to the row and returns the field. It captures row by reference,
    // which is fine because it is called only while the constructor runs.
    auto entry = [&](const QString &label, int width, const QString &hint) {
        row->addWidget(make_label(label, 12));
        auto *e = new QLineEdit;
        e->setFixedWidth(width);
        e->setPlaceholderText(hint);
        row->addWidget(e);
        return e;
    };
    name = entry(QStringLiteral("Name:"), 200, QStringLiteral("z.B. Sommerfest 2025"));
    beschreibung = entry(QStringLiteral("Beschreibung:"), 250, QStringLiteral("optional"));
    budget = entry(QStringLiteral("Budget (€):"), 100, QStringLiteral("0,00"));
    row->addWidget(make_button(QStringLiteral("➕ Anlegen"), QStringLiteral("primary"), 12, false, 32, [this] { anlegen(); }));
    for (QLineEdit *e : {name, beschreibung, budget}) // Return in a field creates the project
        connect(e, &QLineEdit::returnPressed, this, [this] { anlegen(); });
    row->addStretch();
    cv->addLayout(row);
    v->addWidget(card);
    TreeHandle t = _make_tree(inner,
                              {{"name", "Projektname", 160, Qt::AlignLeft},
                               {"beschreibung", "Beschreibung", 200, Qt::AlignLeft},
                               {"einnahmen", "Einnahmen", 110, Qt::AlignRight},
                               {"ausgaben", "Ausgaben", 110, Qt::AlignRight},
                               {"ergebnis", "Ergebnis", 110, Qt::AlignRight},
                               {"budget", "Budget", 90, Qt::AlignRight},
                               {"aktiv", "Akt.", 45, Qt::AlignHCenter}},
                              10);
    // This page has no count line and does not go through place_table, so view and model are set
    // by hand, before the connections and load() use them.
    view = t.view;
    model = t.model;
    v->addWidget(t.frame);
    connect(view, &QTreeView::activated, this, [this] { auswerten(); });
    select_current_on_focus(view);
    QFrame *eval = make_card(inner, 14);
    auto *ev = qobject_cast<QVBoxLayout *>(eval->layout());
    ev->addWidget(make_label(QStringLiteral("📊  Projektauswertung (Doppelklick auf Projekt)"), 14, true));
    auswertung = new QPlainTextEdit(PROJEKT_AUSWERTUNG_LEER);
    auswertung->setReadOnly(true);
    // Lines keep the layout projekt_auswertung gives them; a long one is scrolled sideways instead
    // of broken.
    auswertung->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier"));
    // If the system has no Courier, the hint makes Qt choose another fixed-width font, so
    // characters still line up.
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(11);
    auswertung->setFont(mono);
    auswertung->setFixedHeight(200);
    ev->addWidget(auswertung);
    v->addWidget(eval);
    v->addStretch();
    load();
}

void ProjektePage::load() {
    QList<ProjektZeile> rows;
    db_connection([&](Connection &c) { rows = list_projekte(c); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    // The texts from cells() are matched to the table's columns by position. The ids run parallel
    // to them and are what auswerten() reads back for a row.
    for (const auto &r : rows) {
        cells << r.cells();
        ids << r.id;
    }
    model->setRows(cells, ids);
}

void ProjektePage::anlegen() {
    // Kept before the fields are cleared, because the message at the end still needs the name.
    // create_projekt itself receives the text as typed.
    const QString n = name->text().trimmed();
    // On failure the method ends before the fields are cleared, so the input stays for another
    // try.
    if (!guarded(this, [&] { create_projekt(services().user(), name->text(), beschreibung->text(), budget->text()); }))
        return;
    name->clear();
    beschreibung->clear();
    budget->clear();
    // Loaded before the message, so the new project is already in the table when the message
    // appears.
    load();
    show_info(this, QStringLiteral("OK"), projekt_info(n));
}

void ProjektePage::auswerten() {
    // With several rows selected only the first is evaluated. With none, the text shown so far
    // stays.
    const QList<int> rows = selected_rows(view);
    if (rows.isEmpty())
        return;
    const qint64 id = model->rowId(rows.first()).toLongLong();
    QString text;
    db_connection([&](Connection &c) { text = projekt_auswertung(c, id); });
    auswertung->setPlainText(text);
}

} // namespace velmora::books
