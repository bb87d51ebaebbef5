/*
 * Builds the modal dialog that invoices many members in one run and carries that run out. The
 * member list is loaded once on opening. After that the code works on two pieces of shared state:
 * the indices of the members that pass the filter, and the set of chosen member ids. Filtering
 * rebuilds the first and leaves the second alone, and each change to either ends in one refresh of
 * table, counter and preview. On creation the fields are gathered as raw input, checked, confirmed
 * by the user and handed to the batch function, which reports progress and can be stopped.
 */
#include "pages/mitglieder/serienrechnung_dialog.h"

#include "kit/progress.h"

#include "app_style.h"
#include "config/logging.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "mitglieder/rechnungen.h"
#include "pages/books/ui_common.h"
#include "pages/mitglieder/mitglieder_ui.h"
#include "util/heute.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {
using books::guarded;

// `today` is resolved once and kept, falling back to heute() when the passed date is invalid. The
// filter, the template year, the proposed invoice date and the creation call all use this one
// value, so they agree even if the dialog stays open past midnight.
SerienRechnungDialog::SerienRechnungDialog(QWidget *parent, const UserRecord &user, std::function<void()> onComplete,
                                           const QDate &today)
    : QDialog(parent), m_user(user), m_onComplete(std::move(onComplete)),
      m_today(today.isValid() ? today : heute()) {
    setWindowTitle(QStringLiteral("Serien-Rechnungen erstellen"));
    setModal(true);
    resize(900, 750);
    setMinimumSize(800, 600);
    // Filled only here. m_visible stores positions in this list, so anything that reloads or
    // reorders m_members must call refilter() before the table is used again.
    db_connection([&](Connection &c) { m_members = serien_mitglieder(c); });

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *header = make_header_bar(QStringLiteral("📋  Serien-Rechnungen erstellen"), 55, 16);
    // If the header bar has another kind of layout, the cast gives null and just the subtitle is
    // left out.
    if (auto *hl = qobject_cast<QHBoxLayout *>(header->layout())) {
        hl->addWidget(make_label_rgb(QStringLiteral("Mehrere Mitglieder gleichzeitig fakturieren"), 11, false,
                                     theme_color(QStringLiteral("sidebar_muted"), current_theme())));
    }
    v->addWidget(header);

    auto *panels = new QHBoxLayout;
    panels->setContentsMargins(16, 12, 16, 12);
    panels->setSpacing(12);
    v->addLayout(panels, 1);

    // Left: the members.
    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(make_label(QStringLiteral("1️⃣  Mitglieder auswählen"), 14, true));
    auto *bar = new QHBoxLayout;
    suche = new QLineEdit;
    suche->setPlaceholderText(QStringLiteral("🔍 Suchen (Name, Nr.)"));
    suche->setFixedSize(250, 34);
    connect(suche, &QLineEdit::textChanged, this, [this] { refilter(); });
    bar->addWidget(suche);
    alleButton = make_button(QStringLiteral("✓ Alle"), QStringLiteral("success"), 11, false, 34, [this] { selectAllVisible(); });
    alleButton->setFixedWidth(70);
    bar->addWidget(alleButton);
    keineButton = make_button(QStringLiteral("✗ Keine"), QStringLiteral("text_muted"), 11, false, 34, [this] { selectNone(); });
    keineButton->setFixedWidth(70);
    bar->addWidget(keineButton);
    bar->addStretch();
    left->addLayout(bar);
    nurUnbezahlt = new QCheckBox(QStringLiteral("Nur unbezahlte Beiträge"));
    connect(nurUnbezahlt, &QCheckBox::toggled, this, [this] { refilter(); });
    left->addWidget(nurUnbezahlt);
    TreeHandle t = make_tree(this,
                             {{"check", "☑", 40, Qt::AlignHCenter},
                              {"nr", "Nr.", 70, Qt::AlignLeft},
                              {"name", "Name", 180, Qt::AlignLeft},
                              {"adresse", "Adresse", 200, Qt::AlignLeft},
                              {"beitrag", "Beitrag €", 80, Qt::AlignRight},
                              {"bezahlt_bis", "Bezahlt bis", 100, Qt::AlignHCenter}},
                             15);
    view = t.view;
    model = t.model;
    // The name takes what the panel leaves, so that it is read whole; the
    // address shows its beginning; the others keep their width.
    view->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    // The section numbers are positions in the column list above: 2 is the name, 3 the address.
    // Moving a column there means changing the numbers here too. The address is declared 200 wide
    // but is set to 90 just below.
    for (int c : {0, 1, 3, 4, 5}) view->header()->setSectionResizeMode(c, QHeaderView::Fixed);
    view->header()->resizeSection(3, 90);
    view->header()->setStretchLastSection(false);
    view->header()->setMinimumSectionSize(60);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setObjectName(QStringLiteral("serienListe"));
    // A click on any cell of the row toggles the member, not just one on the check mark.
    connect(view, &QTreeView::clicked, this, [this](const QModelIndex &i) { toggleRow(i.row()); });
    // Lets eventFilter() see the key presses of the table, so that Space works as a click does.
    view->installEventFilter(this);
    left->addWidget(t.frame, 1);
    auswahl = make_label(QString(), 12, true, QStringLiteral("primary"));
    left->addWidget(auswahl);
    panels->addLayout(left, 1);

    // Right: the template.
    auto *right = new QFrame;
    right->setProperty("card", QStringLiteral("plain"));
    right->setFixedWidth(340);
    auto *r = new QVBoxLayout(right);
    r->setContentsMargins(14, 12, 14, 12);
    r->setSpacing(6);
    r->addWidget(make_label(QStringLiteral("2️⃣  Rechnungs-Vorlage"), 14, true));
    const QString soft = theme_color(QStringLiteral("row_soft"), current_theme());
    auto softPanel = [&](const QString &name) {
        auto *f = new QFrame;
        f->setObjectName(name);
        // The object name in the selector keeps the style on this panel. QLabel derives from
        // QFrame, so a plain QFrame rule would also paint the labels inside.
        f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }").arg(name, soft));
        return f;
    };
    auto *vp = softPanel(QStringLiteral("vorlagePanel"));
    auto *vpl = new QVBoxLayout(vp);
    vpl->setContentsMargins(8, 6, 8, 6);
    vpl->addWidget(make_label(QStringLiteral("Vorlage:"), 11));
    vorlage = new QComboBox;
    vorlage->addItems(serien_vorlagen());
    vorlage->setFixedWidth(280);
    vpl->addWidget(vorlage);
    r->addWidget(vp);

    auto labelled = [&](const QString &label, QWidget *w, const QString &after) {
        auto *h = new QHBoxLayout;
        auto *l = make_label(label, 11);
        l->setFixedWidth(110);
        h->addWidget(l);
        h->addWidget(w);
        if (!after.isEmpty()) h->addWidget(make_label(after, 11));
        h->addStretch();
        r->addLayout(h);
    };
    datum = new DatePicker(nullptr, 150, 32, 12);
    datum->set_date(m_today);
    // Keeps the calendar button out of the Tab chain, which goes from the date entry straight to
    // the payment term.
    datum->calendarButton()->setFocusPolicy(Qt::NoFocus);
    labelled(QStringLiteral("Rechnungsdatum:"), datum, QString());
    zahlungsziel = new QLineEdit(QStringLiteral("14"));
    zahlungsziel->setFixedWidth(50);
    labelled(QStringLiteral("Zahlungsziel:"), zahlungsziel, QStringLiteral(" Tage"));
    ustSatz = new QComboBox;
    ustSatz->setFixedWidth(80);
    // The rate is stored as item data as well as text, because input() reads the number from
    // currentData().
    for (int s : ust_saetze()) ustSatz->addItem(QString::number(s), s);
    labelled(QStringLiteral("USt-Satz:"), ustSatz, QStringLiteral(" %"));

    r->addWidget(make_label(QStringLiteral("Rechnungsposition:"), 11, true));
    auto *pp = softPanel(QStringLiteral("positionPanel"));
    auto *pg = new QGridLayout(pp);
    pg->setContentsMargins(8, 6, 8, 6);
    pg->addWidget(make_label(QStringLiteral("Bezeichnung:"), 11), 0, 0, 1, 4);
    bezeichnung = new QLineEdit;
    bezeichnung->setPlaceholderText(QStringLiteral("z.B. Mitgliedsbeitrag %1").arg(m_today.year()));
    bezeichnung->setFixedWidth(280);
    pg->addWidget(bezeichnung, 1, 0, 1, 4);
    pg->addWidget(make_label(QStringLiteral("Menge:"), 11), 2, 0);
    menge = new QLineEdit(QStringLiteral("1"));
    menge->setFixedWidth(50);
    pg->addWidget(menge, 2, 1);
    pg->addWidget(make_label(QStringLiteral("Einheit:"), 11), 2, 2);
    einheit = new QLineEdit;
    einheit->setFixedWidth(50);
    pg->addWidget(einheit, 2, 3);
    r->addWidget(pp);

    optMitglied = new QRadioButton(QStringLiteral("Beitrag aus Mitgliederstamm übernehmen"));
    optMitglied->setChecked(true);
    r->addWidget(optMitglied);
    auto *fr = new QHBoxLayout;
    optFix = new QRadioButton(QStringLiteral("Fester Betrag:"));
    fr->addWidget(optFix);
    fixbetrag = new QLineEdit;
    fixbetrag->setPlaceholderText(QStringLiteral("0,00"));
    fixbetrag->setFixedWidth(80);
    fr->addWidget(fixbetrag);
    fr->addWidget(make_label(QStringLiteral("€"), 11));
    fr->addStretch();
    r->addLayout(fr);
    auto *group = new QButtonGroup(this);
    group->addButton(optMitglied);
    group->addButton(optFix);
    // One connection covers both radio buttons: the group is exclusive, so choosing either one
    // also toggles optMitglied. It is made after setChecked(true) above, since that call would
    // otherwise run the refresh before `vorschau` exists.
    connect(optMitglied, &QRadioButton::toggled, this, [this] { updateSelectionViews(); });
    connect(fixbetrag, &QLineEdit::textChanged, this, [this] { updateSelectionViews(); });
    r->addWidget(make_divider());
    vorschau = make_label(QString(), 11, false, QStringLiteral("text_muted"));
    vorschau->setObjectName(QStringLiteral("vorschau"));
    vorschau->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    r->addWidget(vorschau);
    r->addStretch();
    createButton = make_button(QStringLiteral("🚀  Rechnungen erstellen"), QStringLiteral("success"), 14, true, 44,
                               [this] { create(); });
    r->addWidget(createButton);
    cancelButton = make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 12, false, 36, [this] { reject(); });
    // With autoDefault off, this button does not become the default when it gets the focus, so
    // `createButton` keeps that role.
    cancelButton->setAutoDefault(false);
    r->addWidget(cancelButton);
    panels->addWidget(right);

    // Connected after the items were added, so the selection of the first entry went unnoticed.
    // The direct call below therefore fills the fields for the template shown at the start.
    connect(vorlage, &QComboBox::currentTextChanged, this, [this](const QString &t) { applyTemplate(t); });
    applyTemplate(vorlage->currentText());

    // Each call links one pair, and the second widget of a pair is the first of the next. A new
    // field has to be put into the chain at both neighbours.
    QWidget::setTabOrder(suche, alleButton);
    QWidget::setTabOrder(alleButton, keineButton);
    QWidget::setTabOrder(keineButton, nurUnbezahlt);
    QWidget::setTabOrder(nurUnbezahlt, view);
    QWidget::setTabOrder(view, vorlage);
    QWidget::setTabOrder(vorlage, datum->entry());
    QWidget::setTabOrder(datum->entry(), zahlungsziel);
    QWidget::setTabOrder(zahlungsziel, ustSatz);
    QWidget::setTabOrder(ustSatz, bezeichnung);
    QWidget::setTabOrder(bezeichnung, menge);
    QWidget::setTabOrder(menge, einheit);
    QWidget::setTabOrder(einheit, optMitglied);
    QWidget::setTabOrder(optMitglied, optFix);
    QWidget::setTabOrder(optFix, fixbetrag);
    QWidget::setTabOrder(fixbetrag, createButton);
    QWidget::setTabOrder(createButton, cancelButton);

    // Has to come after all widgets are built, because the refresh it triggers uses the table, the
    // counter, the price options and the preview.
    refilter();
    // Return in a field creates the invoices (after the question). Set once
    // the button is inside the dialog: before, the dialog does not see it and
    // "✓ Alle" would take Return
    createButton->setDefault(true);
    suche->setFocus();
}

// Maps table rows to members: if only members 0 and 2 of the list match, m_visible is [0, 2] and
// row 1 means m_members[2]. The selection is not touched, so a chosen member hidden by the filter
// stays chosen and will be invoiced.
void SerienRechnungDialog::refilter() {
    m_visible.clear();
    for (int i = 0; i < m_members.size(); ++i) {
        const SerienMitglied &m = m_members[i];
        if (!serien_sichtbar(m, suche->text(), nurUnbezahlt->isChecked(), m_today)) continue;
        m_visible << i;
    }
    updateSelectionViews();
}

// Redraws everything that depends on selection, filter or price. It changes neither m_visible nor
// m_selected, so callers update those first.
void SerienRechnungDialog::updateSelectionViews() {
    QList<QStringList> rows;
    QList<QVariant> ids;
    for (int i : m_visible) {
        const SerienMitglied &m = m_members[i];
        rows << serien_zellen(m, m_selected.contains(m.id));
        ids << m.id;
    }
    // setRows() replaces the contents, so the current cell is noted before and set again
    // afterwards, which lets the keyboard user go on from the same place. It is kept by row
    // number, not by member, and dropped when the new list is too short.
    const QModelIndex cur = view->currentIndex();
    model->setRows(rows, ids);
    const QColor chosenBg(theme_color(QStringLiteral("primary_light"), current_theme()));
    for (int row = 0; row < m_visible.size(); ++row)
        if (m_selected.contains(m_members[m_visible[row]].id)) model->setRowColors(row, QColor(), chosenBg);
    if (cur.isValid() && cur.row() < model->rowCount()) view->setCurrentIndex(model->index(cur.row(), cur.column()));
    auswahl->setText(serien_auswahl_text(static_cast<int>(m_selected.size())));
    // Collected from all members rather than the visible ones, so that the preview also counts
    // chosen members the filter hides. Going through m_members also gives them in list order.
    QList<SerienMitglied> chosen;
    for (const auto &m : m_members)
        if (m_selected.contains(m.id)) chosen << m;
    vorschau->setText(serien_vorschau(chosen, optFix->isChecked() ? Preisoption::Fix : Preisoption::Mitglied,
                                      fixbetrag->text()));
}

// The range check also catches row -1, which an invalid index yields when Space is pressed without
// a current row.
void SerienRechnungDialog::toggleRow(int row) {
    if (row < 0 || row >= m_visible.size()) return;
    const qint64 id = m_members[m_visible[row]].id;
    if (m_selected.contains(id))
        m_selected.remove(id);
    else
        m_selected.insert(id);
    updateSelectionViews();
}

// Adds to the selection instead of replacing it: filtering for one group, pressing the button,
// then doing the same for a second group leaves both chosen.
void SerienRechnungDialog::selectAllVisible() {
    for (int i : m_visible) m_selected.insert(m_members[i].id);
    updateSelectionViews();
}

// Clears hidden members too, not just the rows on show.
void SerienRechnungDialog::selectNone() {
    m_selected.clear();
    updateSelectionViews();
}

// Overwrites description and unit, including text typed by hand. The year comes from m_today, not
// from the invoice date field.
void SerienRechnungDialog::applyTemplate(const QString &name) {
    const VorlageWerte w = serien_vorlage(name, m_today.year());
    bezeichnung->setText(w.bezeichnung);
    einheit->setText(w.einheit);
}

// Quantity, payment term and fixed amount are passed on as typed; nothing is parsed or checked
// here. The fixed amount is filled in even when the member's own fee is chosen, so `option`
// decides which price counts.
SerienInput SerienRechnungDialog::input() const {
    SerienInput in;
    in.mitgliedIds = m_selected;
    in.bezeichnung = bezeichnung->text();
    in.datum = datum->get();
    in.zahlungsziel = zahlungsziel->text();
    in.ustSatz = ustSatz->currentData().toInt();
    in.menge = menge->text();
    in.einheit = einheit->text();
    in.option = optFix->isChecked() ? Preisoption::Fix : Preisoption::Mitglied;
    in.fixbetrag = fixbetrag->text();
    return in;
}

// Returns true only when the batch ran to its end. With each false return the dialog stays open
// and keeps its entries, so the user can correct them and try again. The input is read once, so
// the question and the run work on the same values.
bool SerienRechnungDialog::create() {
    const SerienInput in = input();
    SerienVorlage v;
    if (!guarded(this, [&] { v = pruefe_serien_input(in); })) return false;
    if (!books::ask_yes_no(this, QStringLiteral("Bestätigung"), serien_frage(v))) return false;
    // many members take a while; stopping rolls the whole batch back
    Fortschritt progress(this, QStringLiteral("Serien-Rechnungen"), QStringLiteral("serienFortschritt"));
    // The return value of melde() is handed back to the batch function, which is how a stop
    // request reaches it. The name is inserted last, so a percent sign followed by a digit in it
    // is not taken for a placeholder.
    const auto fortschritt = [&progress](int schritt, int schritte, const QString &name) {
        return progress.melde(schritt, schritte, QStringLiteral("Rechnung %1 von %2: %3 …").arg(schritt).arg(schritte).arg(name));
    };
    const bool ran = guarded(this, [&] { m_result = serien_rechnungen_erstellen(m_user, in, m_today, fortschritt); });
    // Reached after success, stop and failure alike, so the progress window is gone before a
    // result message opens.
    progress.schliessen();
    if (!ran) return false;
    // A stopped run is not an error: guarded() returned true, and only this flag tells it from a
    // finished one.
    if (m_result.abgebrochen) {
        books::show_info(this, QStringLiteral("Serien-Rechnungen"),
                         QStringLiteral("Abgebrochen – es wurde keine Rechnung erstellt."));
        return false;
    }
    books::show_info(this, QStringLiteral("Serien-Rechnungen"), serien_zusammenfassung(m_result));
    // The dialog is accepted before the callback runs, and the callback may be empty. It is called
    // only after a completed run, not after a stop or an error.
    accept();
    if (m_onComplete) m_onComplete();
    return true;
}

// Returning true consumes Space, so the tree view does not apply its own handling to the key as
// well. All other events take the normal path.
bool SerienRechnungDialog::eventFilter(QObject *obj, QEvent *ev) {
    if (obj == view && ev->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(ev);
        if (ke->key() == Qt::Key_Space) {
            toggleRow(view->currentIndex().row());
            return true;
        }
    }
    return QDialog::eventFilter(obj, ev);
}

} // namespace velmora
