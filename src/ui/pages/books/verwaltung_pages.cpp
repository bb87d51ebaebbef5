/*
 * Builds the user administration and the audit log pages and registers the pages of the books area
 * by key. Both pages create their widgets in the constructor and finish with load(), which reads
 * rows through db_connection and hands the model two parallel lists, cells and ids. Actions that
 * change users go through guarded, so refused input ends in a box and leaves the fields as typed.
 * register_books_pages stores factories only; a page is built when its factory is called.
 */
#include "pages/books/verwaltung_pages.h"

#include "app/navigation.h"
#include "db/connection.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "pages/books/buchung_page.h"
#include "pages/books/einstellungen_page.h"
#include "pages/books/journal_page.h"
#include "pages/books/konten_page.h"
#include "pages/books/ui_common.h"
#include "verwaltung/audit_view.h"
#include "verwaltung/benutzer.h"
#include "verwaltung/rechte.h"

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


// The field is created without a parent and gets one through the row's layout once that belongs to
// a widget.
QLineEdit *entry(QHBoxLayout *row, int width, const QString &hint, bool masked = false) {
    auto *e = new QLineEdit;
    e->setFixedWidth(width);
    e->setPlaceholderText(hint);
    set_kit_font(e, 12);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    row->addWidget(e);
    return e;
}

} // namespace

BenutzerPage::BenutzerPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("👥  Benutzerverwaltung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Benutzer und Rollen verwalten (Admin, Kassier, Obmann, Rechnungsprüfer, Mitglied)"), 13,
                            false, QStringLiteral("grey")));
    TreeHandle t = _make_tree(inner,
                              {{"id", "ID", 60, Qt::AlignLeft},
                               {"benutzername", "Benutzername", 200, Qt::AlignLeft},
                               {"anzeigename", "Anzeigename", 280, Qt::AlignLeft},
                               {"rolle", "Rolle", 180, Qt::AlignLeft},
                               {"aktiv", "Aktiv", 70, Qt::AlignHCenter}},
                              14);
    view = t.view;
    model = t.model;
    v->addWidget(t.frame);

    QFrame *c1 = make_card(inner, 14);
    // The cast relies on make_card installing a QVBoxLayout; another layout type would make it
    // null.
    qobject_cast<QVBoxLayout *>(c1->layout())->addWidget(make_label(QStringLiteral("Neuer Benutzer:"), 14, true));
    auto *r1 = new QHBoxLayout;
    r1->setSpacing(5);
    name = entry(r1, 180, QStringLiteral("Benutzername"));
    anzeige = entry(r1, 220, QStringLiteral("Anzeigename"));
    passwort = entry(r1, 180, QStringLiteral("Passwort"), true);
    rolle = new QComboBox;
    // An entry shows rolle_anzeige() but carries the role key as its data. anlegen() reads the
    // data, so the shown wording can change without changing what is passed on.
    for (const QString &r : ALL_ROLES())
        rolle->addItem(rolle_anzeige(r), r);
    // Mitglied is preselected; looking it up by its data keeps this independent of the order of
    // ALL_ROLES().
    rolle->setCurrentIndex(rolle->findData(QStringLiteral("Mitglied")));
    rolle->setFixedWidth(150);
    r1->addWidget(rolle);
    r1->addWidget(make_button(QStringLiteral("➕ Anlegen"), QStringLiteral("primary"), 12, false, 32, [this] { anlegen(); }));
    r1->addStretch();
    qobject_cast<QVBoxLayout *>(c1->layout())->addLayout(r1);
    v->addWidget(c1);

    QFrame *c2 = make_card(inner, 14);
    qobject_cast<QVBoxLayout *>(c2->layout())->addWidget(make_label(QStringLiteral("Passwort zurücksetzen:"), 14, true));
    auto *r2 = new QHBoxLayout;
    r2->setSpacing(5);
    resetName = entry(r2, 180, QStringLiteral("Benutzername"));
    resetPasswort = entry(r2, 220, QStringLiteral("Neues Passwort"), true);
    r2->addWidget(make_button(QStringLiteral("🔑 Zurücksetzen"), QStringLiteral("primary"), 12, false, 32, [this] { zuruecksetzen(); }));
    // Return in a field does what the button of its row does
    for (QLineEdit *e : {name, anzeige, passwort})
        connect(e, &QLineEdit::returnPressed, this, [this] { anlegen(); });
    for (QLineEdit *e : {resetName, resetPasswort})
        connect(e, &QLineEdit::returnPressed, this, [this] { zuruecksetzen(); });
    r2->addStretch();
    qobject_cast<QVBoxLayout *>(c2->layout())->addLayout(r2);
    v->addWidget(c2);
    v->addStretch();
    // Comes last because load() writes into model, which is set above.
    load();
}

void BenutzerPage::load() {
    QList<BenutzerZeile> rows;
    db_connection([&](Connection &c) { rows = list_benutzer(services().user(), c); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    // Row n of cells and entry n of ids belong together, so both are appended in the same pass.
    for (const auto &r : rows) {
        cells << r.cells();
        ids << r.id;
    }
    model->setRows(cells, ids);
}

void BenutzerPage::anlegen() {
    QString info;
    // The texts are passed on as typed. When the call throws, the early return keeps all fields,
    // so the input can be corrected and sent again.
    if (!guarded(this, [&] {
            info = create_benutzer(services().user(), name->text(), anzeige->text(), passwort->text(), rolle->currentData().toString());
        }))
        return;
    // Only the text fields are emptied; the chosen role stays for the next user.
    name->clear();
    anzeige->clear();
    passwort->clear();
    // Reloading before the box lets the new user show in the list while the message is still open.
    load();
    show_info(this, QStringLiteral("OK"), info);
}

void BenutzerPage::zuruecksetzen() {
    QString info;
    if (!guarded(this, [&] { info = reset_passwort(services().user(), resetName->text(), resetPasswort->text()); }))
        return;
    // An empty text ends here without a box and leaves both fields filled.
    if (info.isEmpty())
        return;
    resetName->clear();
    resetPasswort->clear();
    show_info(this, QStringLiteral("OK"), info);
}

AuditPage::AuditPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("📜  Änderungsprotokoll (§131 BAO)"), 24, true));
    v->addWidget(make_label(QStringLiteral("Lückenlose Protokollierung aller Änderungen – nicht lösch- oder änderbar"), 13, false,
                            QStringLiteral("grey")));
    QLabel *grenze = make_label(hash_kette_grenze_text(), 12, false, QStringLiteral("grey"));
    grenze->setWordWrap(true);
    v->addWidget(grenze);
    QFrame *bar = make_filter_bar(inner);
    // Relies on make_filter_bar installing a QHBoxLayout, as the widgets are added through it.
    auto *h = qobject_cast<QHBoxLayout *>(bar->layout());
    h->addWidget(make_label(QStringLiteral("Aktion:"), 12));
    aktion = new QComboBox;
    aktion->addItems(audit_filter_aktionen());
    aktion->setFixedWidth(120);
    h->addWidget(aktion);
    h->addWidget(make_label(QStringLiteral("Suche:"), 12));
    suche = new QLineEdit;
    suche->setFixedWidth(180);
    // Typing or choosing an action does not query by itself; load() runs on Return, on the button
    // and once at the end of the constructor.
    connect(suche, &QLineEdit::returnPressed, this, [this] { load(); });
    h->addWidget(suche);
    h->addWidget(make_button(QStringLiteral("🔄 Laden"), QStringLiteral("outline"), 12, false, 30, [this] { load(); }));
    h->addStretch();
    pruefButton = make_button(QStringLiteral("🔗 Hash-Kette prüfen"), QStringLiteral("outline"), 12, false, 30,
                              [this] { pruefen(); });
    h->addWidget(pruefButton);
    v->addWidget(bar);
    TreeHandle t = _make_tree(inner,
                              {{"id", "ID", 60, Qt::AlignLeft},
                               {"zeitpunkt", "Zeitpunkt", 170, Qt::AlignLeft},
                               {"benutzer", "Benutzer", 130, Qt::AlignLeft},
                               {"aktion", "Aktion", 90, Qt::AlignHCenter},
                               {"tabelle", "Tabelle", 100, Qt::AlignLeft},
                               {"datensatz", "DS-ID", 65, Qt::AlignLeft},
                               {"details", "Details", 500, Qt::AlignLeft}},
                              22);
    // Sets view, model and count, which load() uses, so it has to come before the call below.
    count = place_table(v, t, view, model);
    v->addStretch();
    load();
}

void AuditPage::load() {
    // Cleared before the query, so an exception there leaves an empty table and not rows that do
    // not match the filter.
    model->clear();
    QList<AuditZeile> rows;
    db_connection([&](Connection &c) { rows = audit_rows(services().user(), c, aktion->currentText(), suche->text()); });
    QList<QStringList> cells;
    QList<QVariant> ids;
    for (const auto &r : rows) {
        cells << r.cells();
        ids << r.id;
    }
    model->setRows(cells, ids);
    count->setText(audit_count_line(static_cast<int>(rows.size())));
}

void AuditPage::pruefen() {
    KettenPruefung r;
    // Only the check itself runs inside the try. A failure to carry it out is shown under the
    // title "Fehler", so a technical problem does not read as a broken chain.
    try {
        r = pruefe_hash_kette(services().user());
    } catch (const std::exception &e) {
        show_error(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // Three outcomes: intact gives an information box, Gebrochen an error with the added sentence
    // that the books were changed, and another status a warning with only its own text, without
    // claiming a change.
    if (r.intakt())
        show_info(this, QStringLiteral("Hash-Kette"), r.text());
    else if (r.status == KettenPruefung::Status::Gebrochen)
        show_error(this, QStringLiteral("Hash-Kette unterbrochen"),
                   r.text() + QStringLiteral("\n\nDie Bücher wurden außerhalb des Programms verändert."));
    else
        show_warning(this, QStringLiteral("Hash-Kette"), r.text());
}

void register_books_pages() {
    auto reg = [](const QString &key, std::function<Page *(PageServices &, QWidget *)> make) {
        // The host checks the role before it builds; the check here keeps a
        // page from being built for a role that may not open it.
        register_page(key, [key, make](PageServices &s, QWidget *parent) -> Page * {
            // The role is read when the page is requested, not at registration, so the factory
            // follows the user of the services it is given. A caller has to expect nullptr.
            if (!role_may_open(s.user().rolle, key))
                return nullptr;
            return make(s, parent);
        });
    };
    // The key serves both as the page's name and as the question to role_may_open, so renaming one
    // affects the role check too.
    reg(QStringLiteral("konten"), [](PageServices &s, QWidget *p) { return new KontenPage(s, p); });
    reg(QStringLiteral("buchung"), [](PageServices &s, QWidget *p) { return new BuchungPage(s, p); });
    reg(QStringLiteral("umbuchung"), [](PageServices &s, QWidget *p) { return new UmbuchungPage(s, p); });
    reg(QStringLiteral("projekte"), [](PageServices &s, QWidget *p) { return new ProjektePage(s, p); });
    reg(QStringLiteral("journal"), [](PageServices &s, QWidget *p) { return new JournalPage(s, p); });
    reg(QStringLiteral("suche"), [](PageServices &s, QWidget *p) { return new SuchePage(s, p); });
    reg(QStringLiteral("einstellungen"), [](PageServices &s, QWidget *p) { return new EinstellungenPage(s, p); });
    reg(QStringLiteral("benutzer"), [](PageServices &s, QWidget *p) { return new BenutzerPage(s, p); });
    reg(QStringLiteral("audit"), [](PageServices &s, QWidget *p) { return new AuditPage(s, p); });
}

} // namespace velmora::books
