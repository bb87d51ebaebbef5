/*
 * Shows the club's members as statistic cards and a filtered table, and edits one member at a time
 * in a modal dialog. The page keeps only the chosen filter; reload() reads cards and rows afresh
 * from the database, and changes to members end in that call. The actions find their member
 * through the id stored with the selected table row, with 0 meaning that none is selected.
 * MitgliedDialog loads a record into a plain input struct, fills its widgets from it, and on
 * saving reads them back into the same kind of struct.
 */
#include "pages/mitglieder/mitglieder_page.h"

#include "app/navigation.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"
#include "pages/mitglieder/fakturierung_page.h"
#include "pages/mitglieder/mitglieder_ui.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialogs/dsgvo_dialogs.h"
#include "verwaltung/rechte.h"
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {
using books::guarded;
using books::show_warning;
using mitglieder_ui::status_tint;

namespace {
// The order must match mitglied_filter_labels(), because the constructor pairs filter and label by
// position. Reordering one list alone would put the wrong text on a button.
const QList<MitgliedFilter> kFilters{MitgliedFilter::Aktiv, MitgliedFilter::Alle, MitgliedFilter::Inaktiv,
                                     MitgliedFilter::Ausgetreten};

// Gives the theme colour name that status_tint() turns into a row background. Any status other
// than the two tested, "inaktiv" included, gets the muted tone.
QString status_tone(const QString &status) {
    if (status == QLatin1String("aktiv")) return QStringLiteral("success");
    if (status == QLatin1String("ausgetreten")) return QStringLiteral("danger");
    return QStringLiteral("text_muted");
}

// Empties the layout by taking its first item until none is left. Only widgets held directly are
// removed, which suits the row of cards; widgets inside a nested layout would stay behind.
void clear_layout(QLayout *l) {
    while (QLayoutItem *it = l->takeAt(0)) {
        // Deleting the item does not delete its widget, so the widget is disposed of separately,
        // once control is back in the event loop. By then it has left the layout, so statValues()
        // no longer counts it.
        if (QWidget *w = it->widget()) w->deleteLater();
        delete it;
    }
}
} // namespace

MitgliederPage::MitgliederPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    v->addWidget(make_label(QStringLiteral("👥  Mitgliederverwaltung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Mitglieder anlegen, bearbeiten und verwalten"), 13, false,
                            QStringLiteral("grey")));
    v->addSpacing(6);

    m_stats = new QHBoxLayout;
    m_stats->setSpacing(8);
    v->addLayout(m_stats);
    v->addSpacing(6);

    auto *row = new QHBoxLayout;
    auto *neu = make_button(QStringLiteral("➕  Neues Mitglied"), QStringLiteral("primary"), 14, true, 38,
                            [this] { newMitglied(); });
    neu->setObjectName(QStringLiteral("btnNeuesMitglied"));
    row->addWidget(neu);
    row->addSpacing(16);
    // The button ids are the enum values and not positions, so setFilter() and filterButton() can
    // look a button up directly by its filter.
    m_filterGroup = new QButtonGroup(this);
    m_filterGroup->setExclusive(true);
    const QStringList labels = mitglied_filter_labels();
    for (int i = 0; i < kFilters.size(); ++i) {
        auto *b = mitglieder_ui::make_segment_button(labels.value(i));
        b->setProperty("filter", static_cast<int>(kFilters[i]));
        m_filterGroup->addButton(b, static_cast<int>(kFilters[i]));
        row->addWidget(b);
    }
    m_filterGroup->button(static_cast<int>(m_filter))->setChecked(true);
    // idClicked fires on a click but not on setChecked(), so setFilter() can check a button itself
    // without being called again.
    connect(m_filterGroup, &QButtonGroup::idClicked, this,
            [this](int id) { setFilter(static_cast<MitgliedFilter>(id)); });
    row->addStretch();
    v->addLayout(row);

    TreeHandle t = _make_tree(pf.inner,
                              {{"mitgliedsnr", "Nr.", 70, Qt::AlignLeft},
                               {"name", "Name", 200, Qt::AlignLeft},
                               {"email", "E-Mail", 200, Qt::AlignLeft},
                               {"telefon", "Telefon", 130, Qt::AlignLeft},
                               {"funktion", "Funktion", 130, Qt::AlignLeft},
                               {"beitrag", "Beitrag", 90, Qt::AlignRight},
                               {"status", "Status", 90, Qt::AlignHCenter}},
                              16);
    // m_view and m_model are null up to here and are filled in by this call, so the connections
    // below and reload() have to come after it.
    m_count = books::place_table(v, t, m_view, m_model);
    // Double-click and Return on a row both activate it.
    connect(m_view, &QTreeView::activated, this, [this] { editSelected(); });
    select_current_on_focus(m_view);

    auto *actions = new QHBoxLayout;
    auto add = [&](const QString &text, const QString &kind, std::function<void()> fn, const QString &name) {
        auto *b = make_button(text, kind, 12, false, 34, std::move(fn));
        b->setObjectName(name);
        actions->addWidget(b);
        return b;
    };
    add(QStringLiteral("✏️  Bearbeiten"), QStringLiteral("primary"), [this] { editSelected(); },
        QStringLiteral("btnBearbeiten"));
    auto *re = add(QStringLiteral("🧾  Rechnung erstellen"), QStringLiteral("success"), [this] { rechnungSelected(); },
                   QStringLiteral("btnRechnung"));
    // Invoices are kept by the roles that may open the invoice page.
    re->setVisible(role_may_open(svc.user().rolle, QStringLiteral("fakturierung")));
    add(QStringLiteral("🚪  Austritt"), QStringLiteral("danger"), [this] { austrittSelected(); },
        QStringLiteral("btnAustritt"));
    // Erasure and anonymisation are kept by the roles that keep the finances.
    auto *dsgvo = make_button(QStringLiteral("🗑️  DSGVO Löschen/Anon."), QStringLiteral("text_muted"), 11, false, 34,
                              [this] { dsgvoSelected(); });
    dsgvo->setObjectName(QStringLiteral("btnDsgvo"));
    dsgvo->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 12px; }"));
    dsgvo->setVisible(has_recht(svc.user(), Recht::Finanzen));
    actions->addWidget(dsgvo);
    actions->addStretch();
    v->addLayout(actions);
    v->addStretch();

    // Must stay last: it writes to the card row, the model and the count label, which all have to
    // exist by now.
    reload();
}

// Builds the cards anew on each call. The old ones go first, or every reload would append four
// more; the equal stretch of 1 shares the width evenly.
void MitgliederPage::fillStats() {
    clear_layout(m_stats);
    MitgliederStatistik s;
    db_connection([&](Connection &c) { s = mitglieder_statistik(c); });
    using mitglieder_ui::make_stat_card;
    // The null QString() makes make_stat_card() leave out the subline. An empty but non-null
    // string would add a blank label instead.
    m_stats->addWidget(make_stat_card(QStringLiteral("✅"), QStringLiteral("Aktiv"), QString(),
                                      QString::number(s.aktiv), QStringLiteral("success")), 1);
    m_stats->addWidget(make_stat_card(QStringLiteral("⏸️"), QStringLiteral("Inaktiv"), QString(),
                                      QString::number(s.inaktiv), QStringLiteral("warning")), 1);
    m_stats->addWidget(make_stat_card(QStringLiteral("🚪"), QStringLiteral("Ausgetreten"), QString(),
                                      QString::number(s.ausgetreten), QStringLiteral("danger")), 1);
    m_stats->addWidget(make_stat_card(QStringLiteral("💰"), QStringLiteral("Beiträge/Jahr"), QString(),
                                      format_eur(s.beitraegeAktiv), QStringLiteral("primary")), 1);
}

// Reads the texts back from the cards on screen, left to right, by the object name that
// make_stat_card() gives its value label. Renaming that label would make this list come back
// empty.
QStringList MitgliederPage::statValues() const {
    QStringList out;
    for (int i = 0; i < m_stats->count(); ++i)
        if (QWidget *w = m_stats->itemAt(i)->widget())
            if (auto *l = w->findChild<QLabel *>(QStringLiteral("statValue"))) out << l->text();
    return out;
}

// The filter narrows only the list; the statistics are read without it, so the cards stay the same
// whichever filter button is chosen.
void MitgliederPage::reload() {
    fillStats();
    QList<MitgliedZeile> rows;
    db_connection([&](Connection &c) { rows = mitglieder_liste(c, m_filter); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    // Both lists grow in step, so that entry i of each belongs to the same member. selectedId()
    // and selectMember() rely on that pairing.
    for (const auto &m : rows) {
        cells << mitglied_zellen(m);
        ids << m.id;
    }
    // The rows have to be in place before the loop below, which sets tags and colours by row index
    // and expects the order of the rows just read.
    m_model->setRows(cells, ids);
    for (int i = 0; i < rows.size(); ++i) {
        m_model->setRowTag(i, rows[i].status);
        m_model->setRowColors(i, QColor(), status_tint(status_tone(rows[i].status)));
    }
    // Only exactly one member takes the singular; an empty list reads "0 Mitglieder".
    m_count->setText(rows.size() == 1 ? QStringLiteral("1 Mitglied") : QStringLiteral("%1 Mitglieder").arg(rows.size()));
}

// The filter is stored before reload(), which reads it from m_filter. Checking the button matters
// when the call comes from code; after a click it is checked already.
void MitgliederPage::setFilter(MitgliedFilter f) {
    m_filter = f;
    if (QAbstractButton *b = m_filterGroup->button(static_cast<int>(f))) b->setChecked(true);
    reload();
}

QPushButton *MitgliederPage::filterButton(MitgliedFilter f) const {
    return qobject_cast<QPushButton *>(m_filterGroup->button(static_cast<int>(f)));
}

// Returns the id of the first selected row, or 0 for no selection. Callers must stop on 0, since
// MitgliedDialog takes that id to mean a new member.
qint64 MitgliederPage::selectedId() const {
    const QList<int> rows = selected_rows(m_view);
    return rows.isEmpty() ? 0 : m_model->rowId(rows.first()).toLongLong();
}

// Searches the loaded rows one by one, so a member hidden by the filter is not found and the
// present selection stays as it was.
bool MitgliederPage::selectMember(qint64 id) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->rowId(r).toLongLong() == id) {
            m_view->setCurrentIndex(m_model->index(r, 0));
            // Makes the whole row the sole selection, whatever moving the current index has
            // selected, so that a following selectedId() returns this member.
            m_view->selectionModel()->select(m_model->index(r, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    return false;
}

void MitgliederPage::newMitglied() {
    MitgliedDialog dlg(this, services().user(), 0);
    if (mitglieder_ui::run_dialog(dlg)) {
        reload();
        // The id is known only after saving, hence savedId(). If the current filter leaves the new
        // member out, nothing is selected and the result is ignored.
        selectMember(dlg.savedId());
    }
}

// Reached from the button as well as from activating a row. After a successful save the list is
// rebuilt and the same member selected again, so the user keeps their place.
void MitgliederPage::editSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Mitglied auswählen."));
        return;
    }
    MitgliedDialog dlg(this, services().user(), id);
    // Must come before run_dialog(): when the member could not be loaded, the constructor has
    // stopped early and the dialog has no widgets.
    if (!dlg.valid()) return;
    if (mitglieder_ui::run_dialog(dlg)) {
        reload();
        selectMember(id);
    }
}

void MitgliederPage::austrittSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Mitglied auswählen."));
        return;
    }
    if (!books::ask_yes_no(this, QStringLiteral("Austritt"),
                           QStringLiteral("Mitglied als ausgetreten markieren?\n(Datum wird auf heute gesetzt)")))
        return;
    // The list is read again only if the change went through; after a failure the table still
    // shows what is stored.
    if (guarded(this, [&] { mitglied_austritt(services().user(), id); })) reload();
}

void MitgliederPage::dsgvoSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Mitglied auswählen."));
        return;
    }
    if (show_delete_mitglied_dialog(this, id, services().user())) reload();
}

void MitgliederPage::rechnungSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Mitglied auswählen."));
        return;
    }
    NeueRechnungDialog dlg(this, services().user(), id);
    if (!dlg.valid()) return;
    // The outcome is not needed, because this page shows no invoices and so has nothing to reload.
    mitglieder_ui::run_dialog(dlg);
}

// --- the member dialog ---------------------------------------------------

MitgliedDialog::MitgliedDialog(QWidget *parent, const UserRecord &user, qint64 id)
    : QDialog(parent), m_user(user), m_id(id) {
    // For a new member this stays default-constructed and still goes through fill(), so both modes
    // share one path into the widgets.
    MitgliedInput prefill;
    if (id) {
        std::optional<MitgliedDaten> m;
        db_connection([&](Connection &c) { m = lade_mitglied(c, id); });
        // Leaves before any widget is created, so all public field pointers remain null. In this
        // state input(), fill() and save() must not be called; callers check valid() first.
        if (!m) {
            m_valid = false;
            return;
        }
        prefill = mitglied_input_aus(*m);
    }
    const QString title = id ? QStringLiteral("Mitglied bearbeiten") : QStringLiteral("Neues Mitglied");
    setWindowTitle(title);
    setModal(true);
    setFixedSize(600, 620);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(QStringLiteral("👤  ") + title, 45, 14));

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget;
    body->setProperty("transparent", true);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(20, 12, 20, 12);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 120);
    grid->setColumnStretch(2, 1);
    // Next free grid row, shared by the helpers below through their reference captures. label()
    // uses it without advancing, and the field that follows places itself in the same row and then
    // counts up.
    int r = 0;
    auto label = [&](const QString &text) {
        auto *l = make_label(text + QStringLiteral(":"), 11);
        l->setFixedWidth(120);
        grid->addWidget(l, r, 0);
    };
    auto entry = [&](const QString &text, int width, const QString &placeholder) {
        label(text);
        auto *e = new QLineEdit;
        e->setFixedWidth(width);
        e->setPlaceholderText(placeholder);
        grid->addWidget(e, r++, 1, Qt::AlignLeft);
        return e;
    };
    auto date = [&](const QString &text) {
        label(text);
        auto *d = new DatePicker(nullptr, 150, 32, 12);
        // The keyboard path runs through the entries; the calendar is for the mouse.
        d->calendarButton()->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(d, r++, 1, Qt::AlignLeft);
        return d;
    };
    anrede = entry(QStringLiteral("Anrede"), 100, QStringLiteral("Herr/Frau/..."));
    titel = entry(QStringLiteral("Titel"), 100, QStringLiteral("Mag./Dr./..."));
    vorname = entry(QStringLiteral("Vorname *"), 200, QString());
    nachname = entry(QStringLiteral("Nachname *"), 200, QString());
    email = entry(QStringLiteral("E-Mail"), 300, QStringLiteral("name@beispiel.at"));
    telefon = entry(QStringLiteral("Telefon"), 200, QStringLiteral("+43 ..."));
    adresse = entry(QStringLiteral("Adresse"), 350, QStringLiteral("Straße Nr."));
    plz = entry(QStringLiteral("PLZ"), 80, QString());
    ort = entry(QStringLiteral("Ort"), 200, QString());
    geburtsdatum = date(QStringLiteral("Geburtsdatum"));
    eintrittsdatum = date(QStringLiteral("Eintrittsdatum"));
    funktion = entry(QStringLiteral("Funktion"), 200, QStringLiteral("Obmann/Kassier/Mitglied/..."));
    beitrag = entry(QStringLiteral("Mitgliedsbeitrag €"), 100, QStringLiteral("0,00"));
    label(QStringLiteral("Status"));
    status = new QComboBox;
    // These texts are data as well as display: input() passes the chosen one on as the status, and
    // status_tone() compares against the same spelling.
    status->addItems({QStringLiteral("aktiv"), QStringLiteral("inaktiv"), QStringLiteral("ausgetreten")});
    status->setFixedWidth(150);
    grid->addWidget(status, r++, 1, Qt::AlignLeft);
    label(QStringLiteral("Notiz"));
    notiz = new QPlainTextEdit;
    notiz->setFixedHeight(60);
    // Tab moves on to the next widget instead of typing a tab character, which keeps the whole
    // form usable by keyboard.
    notiz->setTabChangesFocus(true);
    grid->addWidget(notiz, r++, 1, 1, 2);
    // The fifteen fields fill rows 0 to 14, so r is 15 here. Stretching this empty row takes up
    // spare height and keeps the fields together at the top.
    grid->setRowStretch(r, 1);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    // The dialog closes only after a successful save; otherwise it stays open with the entries
    // intact for another try.
    saveButton = make_button(QStringLiteral("💾  Speichern"), QStringLiteral("success"), 14, true, 40, [this] {
        if (save()) accept();
    });
    saveButton->setDefault(true);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addWidget(saveButton);
    v->addLayout(row);

    // Comes after all fields are built, since fill() writes to each of them without a null check.
    fill(prefill);
    vorname->setFocus();
}

// Hands over the texts as typed, the fee included, with no trimming, parsing or checking here. A
// new field must be added here and in fill(), or it would be lost between loading and saving.
MitgliedInput MitgliedDialog::input() const {
    MitgliedInput in;
    in.anrede = anrede->text();
    in.titel = titel->text();
    in.vorname = vorname->text();
    in.nachname = nachname->text();
    in.email = email->text();
    in.telefon = telefon->text();
    in.adresse = adresse->text();
    in.plz = plz->text();
    in.ort = ort->text();
    in.geburtsdatum = geburtsdatum->get();
    in.eintrittsdatum = eintrittsdatum->get();
    in.funktion = funktion->text();
    in.beitrag = beitrag->text();
    in.status = status->currentText();
    in.notiz = notiz->toPlainText();
    return in;
}

void MitgliedDialog::fill(const MitgliedInput &in) {
    anrede->setText(in.anrede);
    titel->setText(in.titel);
    vorname->setText(in.vorname);
    nachname->setText(in.nachname);
    email->setText(in.email);
    telefon->setText(in.telefon);
    adresse->setText(in.adresse);
    plz->setText(in.plz);
    ort->setText(in.ort);
    geburtsdatum->set(in.geburtsdatum);
    eintrittsdatum->set(in.eintrittsdatum);
    funktion->setText(in.funktion);
    beitrag->setText(in.beitrag);
    // findText() gives -1 for a status not in the list, such as the empty one; index 0, "aktiv",
    // is then shown.
    const int si = status->findText(in.status);
    status->setCurrentIndex(si < 0 ? 0 : si);
    notiz->setPlainText(in.notiz);
}

// Passes m_id on, 0 for a new member, and keeps the id that comes back for savedId(). If saving
// throws, the assignment is skipped and m_savedId keeps its former value.
bool MitgliedDialog::save() {
    const MitgliedInput in = input();
    return guarded(this, [&] { m_savedId = save_mitglied(m_user, in, m_id).id; });
}

} // namespace velmora
