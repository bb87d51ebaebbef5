/*
 * Shows the chart of accounts as a filtered table and lets users with the edit right create,
 * change, switch on or off and delete accounts. load() turns the filter fields into a query and
 * refills the table; the actions start from the selected row's id and reload only after a success.
 * Creating and editing share one dialog, in which id 0 means a new account. A process-wide hook
 * can take the place of running that dialog modally.
 */
#include "pages/books/konten_page.h"

#include "buchhaltung/konten.h"
#include "db/connection.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/ui_common.h"
#include "verwaltung/rechte.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::books {
namespace {
// The static is created on first use, so a hook can be set at any point of start-up. Returning a
// reference lets the setter assign to the same object that _dlg_konto_bearbeiten() tests.
std::function<bool(KontoDialog &)> &dialog_hook() {
    static std::function<bool(KontoDialog &)> h;
    return h;
}
} // namespace

// Applies to every later dialog in the process, whichever page opens it. Passing an empty function
// brings back the normal exec().
void set_konto_dialog_hook(std::function<bool(KontoDialog &)> hook) { dialog_hook() = std::move(hook); }

KontenPage::KontenPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    // Read once, when the page is built: a right changed later has no effect on the buttons of an
    // open page.
    m_mayEdit = has_recht(svc.user(), Recht::KontenBearbeiten);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    PageFrame pf = make_page_frame(this, 20);
    outer->addWidget(pf.scroll);
    QVBoxLayout *v = pf.layout;
    v->addWidget(make_label(QStringLiteral("📂  Kontenrahmen"), 24, true));
    v->addWidget(make_label(QStringLiteral("Konten anzeigen, bearbeiten, aktivieren/deaktivieren und anlegen"), 13, false,
                            QStringLiteral("grey")));

    QFrame *bar = make_filter_bar(pf.inner);
    auto *h = qobject_cast<QHBoxLayout *>(bar->layout());
    h->addWidget(make_label(QStringLiteral("Typ:"), 12));
    m_typ = new QComboBox;
    m_typ->addItems({"Alle", "Aktiv", "Passiv", "Einnahme", "Ausgabe"});
    m_typ->setFixedWidth(110);
    h->addWidget(m_typ);
    h->addWidget(make_label(QStringLiteral("Suche:"), 12));
    m_suche = new QLineEdit;
    m_suche->setPlaceholderText(QStringLiteral("Nr. oder Bezeichnung..."));
    m_suche->setFixedWidth(180);
    connect(m_suche, &QLineEdit::returnPressed, this, [this] { load(); });
    h->addWidget(m_suche);
    m_inaktive = new QCheckBox(QStringLiteral("Inaktive anzeigen"));
    // Set before the connection below. The other way round, toggled would call load() while
    // m_model and m_count do not exist yet.
    m_inaktive->setChecked(true);
    connect(m_inaktive, &QCheckBox::toggled, this, [this] { load(); });
    h->addWidget(m_inaktive);
    h->addWidget(make_small_btn(QStringLiteral("🔄 Filtern"), [this] { load(); }));
    h->addStretch();
    v->addWidget(bar);

    TreeHandle t = _make_tree(pf.inner,
                              {{"kontonr", "Nr.", 80, Qt::AlignLeft},
                               {"bezeichnung", "Bezeichnung", 300, Qt::AlignLeft},
                               {"typ", "Typ", 80, Qt::AlignHCenter},
                               {"kategorie", "Kategorie", 180, Qt::AlignLeft},
                               {"aktiv", "Status", 80, Qt::AlignHCenter}},
                              18);
    m_count = place_table(v, t, m_view, m_model);

    // Without the edit right the table is read-only: no buttons are made and activating a row is
    // not connected to editSelected().
    if (m_mayEdit) {
        auto *row = new QHBoxLayout;
        row->addWidget(make_button(QStringLiteral("➕ Neues Konto"), QStringLiteral("primary"), 12, false, 32, [this] { newKonto(); }));
        auto *edit = make_button(QStringLiteral("✏️ Bearbeiten"), QStringLiteral("primary"), 12, false, 32, [this] { editSelected(); });
        edit->setStyleSheet(QStringLiteral("QPushButton{background:#1A1A1A;color:white;border-radius:6px;padding:0 12px;}"
                                           "QPushButton:hover{background:#2D2D2D;}"));
        row->addWidget(edit);
        row->addWidget(make_button(QStringLiteral("🔄 Aktiv/Inaktiv"), QStringLiteral("warning"), 12, false, 32,
                                   [this] { toggleSelected(); }));
        row->addWidget(make_button(QStringLiteral("🗑️ Löschen"), QStringLiteral("danger"), 12, false, 32, [this] { deleteSelected(); }));
        row->addStretch();
        v->addLayout(row);
        connect(m_view, &QTreeView::activated, this, [this] { editSelected(); });
        select_current_on_focus(m_view);
    }
    v->addStretch();
    load();
}

void KontenPage::load() {
    KontoFilter f;
    // The type box has no connection of its own; its choice is picked up here when the button,
    // Return in the search field or the checkbox triggers a load.
    f.typ = m_typ->currentText();
    f.suche = m_suche->text();
    f.inaktiveAnzeigen = m_inaktive->isChecked();
    QList<KontoRow> rows;
    db_connection([&](Connection &c) { rows = list_konten(c, f); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    for (const auto &k : rows) {
        cells << QStringList{k.kontonr, k.bezeichnung, k.typ, k.kategorie, k.statusText()};
        ids << k.id;
    }
    m_model->setRows(cells, ids);
    // Colours are set by row number, so this has to follow setRows() and use rows in the same
    // order.
    for (int i = 0; i < rows.size(); ++i)
        if (!rows[i].aktiv)
            m_model->setRowColors(i, QColor(QStringLiteral("#aaaaaa")));
    m_count->setText(konten_count_line(rows));
}

qint64 KontenPage::selectedId() const {
    const QList<int> rows = selected_rows(m_view);
    // 0 stands for "nothing selected". KontoDialog takes the same 0 as "new account", so callers
    // must test the result before passing it on.
    return rows.isEmpty() ? 0 : m_model->rowId(rows.first()).toLongLong();
}

void KontenPage::toggleSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Konto auswählen."));
        return;
    }
    // A refused change leaves the table and its selection as they are; only a success reads the
    // accounts again.
    if (guarded(this, [&] { toggle_konto_aktiv(services().user(), id); }))
        load();
}

void KontenPage::deleteSelected() {
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte ein Konto auswählen."));
        return;
    }
    KontoRow k;
    int n = 0;
    // Account and booking count are read over one connection; both are needed for the texts below.
    db_connection([&](Connection &c) {
        k = load_konto(c, id);
        n = count_konto_buchungen(c, id);
    });
    // An account with bookings is refused before the user is asked anything. With n = 3 the
    // refusal appears and neither the question nor delete_konto() is reached.
    if (n > 0) {
        show_error(this, QStringLiteral("Nicht möglich"), konto_delete_refusal(k, n));
        return;
    }
    if (!ask_yes_no(this, QStringLiteral("Konto löschen"), konto_delete_question(k)))
        return;
    if (guarded(this, [&] { delete_konto(services().user(), id); }))
        load();
}

void KontenPage::editSelected() {
    const qint64 id = selectedId();
    // Without this test an empty selection would open the form for a new account, because id 0
    // means just that to the dialog.
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"),
                     QStringLiteral("Bitte ein Konto auswählen (Doppelklick oder Auswahl + Button)."));
        return;
    }
    _dlg_konto_bearbeiten(this, services().user(), id, [this] { load(); });
}

void KontenPage::newKonto() { _dlg_konto_bearbeiten(this, services().user(), 0, [this] { load(); }); }

KontoDialog::KontoDialog(QWidget *parent, const UserRecord &user, qint64 kontoId)
    : QDialog(parent), m_user(user), m_id(kontoId) {
    // For a new account this row keeps its defaults, so the same code below fills the fields in
    // both cases.
    KontoRow k;
    if (kontoId) {
        db_connection([&](Connection &c) { k = load_konto(c, kontoId); });
        // The id no longer leads to an account. The constructor stops before any field is created,
        // so callers must check valid() before they run the dialog or call save().
        if (k.id == 0) {
            m_valid = false;
            return;
        }
    }
    const bool edit = kontoId != 0;
    setWindowTitle(edit ? QStringLiteral("Konto bearbeiten") : QStringLiteral("Neues Konto anlegen"));
    resize(560, 380);
    setModal(true);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(QStringLiteral("📂  ") + (edit ? QStringLiteral("Konto bearbeiten") : QStringLiteral("Neues Konto")),
                                 45, 14));
    auto *form = new QGridLayout;
    form->setContentsMargins(20, 12, 20, 0);
    auto addRow = [&](int r, const QString &label, QWidget *w) {
        form->addWidget(make_label(label, 13), r, 0);
        form->addWidget(w, r, 1, Qt::AlignLeft);
    };
    nr = new QLineEdit(k.kontonr);
    nr->setFixedWidth(150);
    nr->setEnabled(!edit);
    addRow(0, QStringLiteral("Konto-Nr. *:"), nr);
    name = new QLineEdit(k.bezeichnung);
    name->setFixedWidth(350);
    addRow(1, QStringLiteral("Bezeichnung *:"), name);
    typ = new QComboBox;
    typ->addItems(konto_typen());
    // In a box that is not editable, setCurrentText() ignores a text missing from the list; the
    // first entry would then stay selected, so konto_typen() has to contain the stored type.
    typ->setCurrentText(edit ? k.typ : QStringLiteral("Einnahme"));
    typ->setFixedWidth(200);
    typ->setEnabled(!edit);
    addRow(2, QStringLiteral("Typ:"), typ);
    kategorie = new QLineEdit(k.kategorie);
    kategorie->setFixedWidth(300);
    addRow(3, QStringLiteral("Kategorie:"), kategorie);
    v->addLayout(form);
    if (edit) {
        auto *note = make_label(QStringLiteral("ℹ️ Konto-Nr. und Typ sind nicht änderbar (BAO §131)"), 10, false,
                                QStringLiteral("text_muted"));
        note->setContentsMargins(20, 0, 0, 0);
        v->addWidget(note);
        // Created only when editing. For a new account the pointer stays null, which save() relies
        // on.
        aktiv = new QCheckBox(QStringLiteral("Konto aktiv (sichtbar in Buchungsformularen)"));
        aktiv->setChecked(k.aktiv);
        set_kit_font(aktiv, 12);
        aktiv->setContentsMargins(20, 0, 0, 0);
        v->addWidget(aktiv);
    }
    v->addStretch();
    // The dialog closes only if saving worked; otherwise it stays open with everything typed so
    // far.
    auto *btn = make_button(QStringLiteral("💾  Speichern"), QStringLiteral("primary"), 14, true, 40, [this] {
        if (save())
            accept();
    });
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->addWidget(btn);
    v->addLayout(row);
}

bool KontoDialog::save() {
    KontoInput in;
    in.id = m_id;
    // Disabled widgets still return their content, so when editing, the unchanged number and type
    // are passed along too.
    in.kontonr = nr->text();
    in.bezeichnung = name->text();
    in.typ = typ->currentText();
    in.kategorie = kategorie->text();
    // No checkbox means a new account, and that starts out active.
    in.aktiv = aktiv ? aktiv->isChecked() : true;
    return guarded(this, [&] { save_konto(m_user, in); });
}

void _dlg_konto_bearbeiten(QWidget *parent, const UserRecord &user, qint64 kontoId, std::function<void()> done) {
    KontoDialog dlg(parent, user, kontoId);
    if (!dlg.valid())
        return;
    // A hook decides the result alone and exec() is not called. Cancelling gives Rejected, so
    // done, which reloads the table, is skipped.
    const bool ok = dialog_hook() ? dialog_hook()(dlg) : dlg.exec() == QDialog::Accepted;
    if (ok && done)
        done();
}

} // namespace velmora::books
