/*
 * Shows the handbook's HTML pages from the program's resources, with a contents list and a word
 * search beside them. The section ids tie it together: an id names the page's file, sits in its
 * list row and is what a page key is turned into. List clicks, Enter in the search and outside
 * callers go through zeige, which loads the page. A link inside a page changes the browser first,
 * and quelleGewechselt then brings m_abschnitt and the list row into line. Typing only filters the
 * list.
 */
#include "help/handbuch_dialog.h"

#include "help/ueber_dialog.h"
#include "kit/widgets.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {
namespace {

// The browser takes this URL form, while klartext opens the same files through QFile's ":/" form;
// both must name the same folder.
const QString kBasis = QStringLiteral("qrc:/velmora/handbuch/");

QUrl url_of(const QString &id) { return QUrl(kBasis + id + QStringLiteral(".html")); }

/// The plain text of a section, for the search over all of them.
const QString &klartext(const QString &id) {
    // Pages are parsed on first use and kept until the program ends. The returned reference points
    // into this hash, where a later insert may move the entry, so use it before asking for another
    // section.
    static QHash<QString, QString> cache;
    auto it = cache.find(id);
    if (it == cache.end()) {
        QFile f(QStringLiteral(":/velmora/handbuch/") + id + QStringLiteral(".html"));
        QString text;
        if (f.open(QIODevice::ReadOnly)) {
            QTextDocument doc;
            // Going through a document drops the tags and decodes entities, so the search sees the
            // words a reader sees.
            doc.setHtml(QString::fromUtf8(f.readAll()));
            text = doc.toPlainText();
        }
        // A page that cannot be opened is kept as empty text: it is not tried again, and only its
        // title can then match a search.
        it = cache.insert(id, text);
    }
    return *it;
}

} // namespace

// The order also decides where weiterSuchen goes next. "start" has to stay in the list, being the
// fallback of handbuch_abschnitt_fuer.
const QList<HandbuchAbschnitt> &handbuch_abschnitte() {
    static const QList<HandbuchAbschnitt> a{
        {QStringLiteral("start"), QStringLiteral("Willkommen")},
        {QStringLiteral("erste_schritte"), QStringLiteral("Erste Schritte")},
        {QStringLiteral("dashboard"), QStringLiteral("Dashboard")},
        {QStringLiteral("buchung"), QStringLiteral("Neue Buchung")},
        {QStringLiteral("journal"), QStringLiteral("Buchungen (Journal)")},
        {QStringLiteral("suche"), QStringLiteral("Suche")},
        {QStringLiteral("umbuchung"), QStringLiteral("Umbuchung")},
        {QStringLiteral("ea_rechnung"), QStringLiteral("E/A-Rechnung")},
        {QStringLiteral("vermoegen"), QStringLiteral("Vermögensübersicht")},
        {QStringLiteral("kassabuch"), QStringLiteral("Kassabuch und Bankbuch")},
        {QStringLiteral("pruefbericht"), QStringLiteral("Prüfbericht")},
        {QStringLiteral("stichprobe"), QStringLiteral("Stichprobe")},
        {QStringLiteral("fakturierung"), QStringLiteral("Fakturierung")},
        {QStringLiteral("spenden"), QStringLiteral("Spendenbestätigung")},
        {QStringLiteral("prae"), QStringLiteral("PRAE-Verwaltung")},
        {QStringLiteral("steuer"), QStringLiteral("Steuer-Übersicht")},
        {QStringLiteral("mitglieder"), QStringLiteral("Mitglieder")},
        {QStringLiteral("projekte"), QStringLiteral("Projekte")},
        {QStringLiteral("wissen"), QStringLiteral("Vereinspflichten und Vereinswissen")},
        {QStringLiteral("konten"), QStringLiteral("Kontenrahmen")},
        {QStringLiteral("audit"), QStringLiteral("Änderungsprotokoll")},
        {QStringLiteral("benutzer"), QStringLiteral("Benutzer")},
        {QStringLiteral("einstellungen"), QStringLiteral("Einstellungen")},
        {QStringLiteral("jahresabschluss"), QStringLiteral("Jahresabschluss")},
        {QStringLiteral("umzug"), QStringLiteral("Auf einen neuen Computer umziehen")},
        {QStringLiteral("kette"), QStringLiteral("Hash-Kette und Fingerabdruck")},
        {QStringLiteral("tastatur"), QStringLiteral("Tastenkürzel")},
    };
    return a;
}

QString handbuch_abschnitt_fuer(const QString &pageKey) {
    // pages that share a section
    static const QHash<QString, QString> geteilt{
        {QStringLiteral("bankbuch"), QStringLiteral("kassabuch")},
        {QStringLiteral("pflichten"), QStringLiteral("wissen")},
        {QStringLiteral("vereinswissen"), QStringLiteral("wissen")},
    };
    // A key without an entry above stands for itself: "bankbuch" becomes "kassabuch", "journal"
    // stays "journal". The loop then lets through only ids that have a section.
    const QString id = geteilt.value(pageKey, pageKey);
    for (const HandbuchAbschnitt &a : handbuch_abschnitte())
        if (a.id == id)
            return id;
    return QStringLiteral("start");
}

HandbuchDialog::HandbuchDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Handbuch – VelmoraVerein"));
    setModal(false);
    resize(980, 640);
    auto *v = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(make_label(QStringLiteral("Suchen:"), 12));
    m_suche = new QLineEdit;
    m_suche->setPlaceholderText(QStringLiteral("Wort im Handbuch (Enter: nächste Fundstelle)"));
    m_suche->setClearButtonEnabled(true);
    m_suche->setMinimumWidth(320);
    bar->addWidget(m_suche, 1);
    m_meldung = make_label(QString(), 11, false, QStringLiteral("grey"));
    bar->addWidget(m_meldung);
    auto *ueber = make_button(QStringLiteral("ℹ️ Über VelmoraVerein"), QStringLiteral("outline"), 11, false, 30,
                              [this] { show_ueber_dialog(this); });
    bar->addWidget(ueber);
    v->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal);
    m_inhalt = new QListWidget;
    m_inhalt->setMinimumWidth(240);
    // The rows are filled before the signals are connected below, so filling them loads no page.
    for (const HandbuchAbschnitt &a : handbuch_abschnitte()) {
        auto *item = new QListWidgetItem(a.titel, m_inhalt);
        item->setData(Qt::UserRole, a.id);
    }
    m_browser = new QTextBrowser;
    m_browser->setOpenExternalLinks(true);
    // A default style sheet applies only to HTML loaded after it is set, so this comes before the
    // first zeige.
    m_browser->document()->setDefaultStyleSheet(
        QStringLiteral("h1 { font-size: x-large; } h2 { font-size: large; margin-top: 14px; } "
                       "li { margin-bottom: 4px; } p { margin-bottom: 8px; }"));
    split->addWidget(m_inhalt);
    split->addWidget(m_browser);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 700});
    v->addWidget(split, 1);

    // Hiding keeps the dialog as a child of its window, where show_handbuch finds it again with
    // its section and search text.
    auto *close = make_button(QStringLiteral("Schließen"), QStringLiteral("outline"), 12, false, 32, [this] { hide(); });
    auto *foot = new QHBoxLayout;
    foot->addStretch();
    foot->addWidget(close);
    v->addLayout(foot);

    // The item is null when the list loses its current row. The comparison stops a row that merely
    // follows the page shown from loading it again.
    connect(m_inhalt, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item && item->data(Qt::UserRole).toString() != m_abschnitt)
            zeige(item->data(Qt::UserRole).toString());
    });
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] { quelleGewechselt(); });
    connect(m_suche, &QLineEdit::textChanged, this, [this](const QString &t) { filtern(t); });
    connect(m_suche, &QLineEdit::returnPressed, this, [this] { weiterSuchen(); });
    // m_abschnitt is still empty here, so zeige does not return early and the first page is
    // loaded.
    zeige(QStringLiteral("start"));
}

void HandbuchDialog::zeige(const QString &abschnitt) {
    const QString id = handbuch_abschnitt_fuer(abschnitt);
    if (id == m_abschnitt)
        return;
    // Set before the source changes, because setSource emits sourceChanged, which runs
    // quelleGewechselt while this method is still at work.
    m_abschnitt = id;
    m_browser->setSource(url_of(id));
    quelleGewechselt();
}

void HandbuchDialog::quelleGewechselt() {
    // a link followed inside the handbook selects its section in the list
    QString file = m_browser->source().fileName();
    // sizeof counts the closing zero byte, hence the minus one: five characters go, and
    // "kassabuch.html" becomes "kassabuch". With no file name the result is empty and the section
    // stays as it was.
    file.chop(int(sizeof(".html") - 1));
    if (!file.isEmpty())
        m_abschnitt = handbuch_abschnitt_fuer(file);
    for (int i = 0; i < m_inhalt->count(); ++i)
        if (m_inhalt->item(i)->data(Qt::UserRole).toString() == m_abschnitt) {
            // The row only mirrors the page already shown, so the list must not report it as a new
            // choice.
            const QSignalBlocker block(m_inhalt);
            m_inhalt->setCurrentRow(i);
        }
    if (!m_suche->text().trimmed().isEmpty())
        m_browser->find(m_suche->text().trimmed()); // the first hit on the new page
}

QStringList HandbuchDialog::sichtbareAbschnitte() const {
    QStringList ids;
    for (int i = 0; i < m_inhalt->count(); ++i)
        if (!m_inhalt->item(i)->isHidden())
            ids << m_inhalt->item(i)->data(Qt::UserRole).toString();
    return ids;
}

void HandbuchDialog::filtern(const QString &text) {
    const QString wort = text.trimmed();
    int treffer = 0;
    for (int i = 0; i < m_inhalt->count(); ++i) {
        QListWidgetItem *item = m_inhalt->item(i);
        // The title is checked first, so a page's text is loaded only when its title lacks the
        // word. An empty word matches every row and brings the whole list back.
        const bool passt = wort.isEmpty() || item->text().contains(wort, Qt::CaseInsensitive) ||
                           klartext(item->data(Qt::UserRole).toString()).contains(wort, Qt::CaseInsensitive);
        item->setHidden(!passt);
        treffer += passt ? 1 : 0;
    }
    if (wort.isEmpty())
        m_meldung->clear();
    else if (treffer == 0)
        m_meldung->setText(QStringLiteral("Nicht gefunden."));
    else
        m_meldung->setText(treffer == 1 ? QStringLiteral("1 Abschnitt") : QStringLiteral("%1 Abschnitte").arg(treffer));
}

void HandbuchDialog::weiterSuchen() {
    const QString wort = m_suche->text().trimmed();
    if (wort.isEmpty())
        return;
    if (m_browser->find(wort))
        return;
    // on to the next section that holds the word, after the one shown
    const QStringList ids = sichtbareAbschnitte();
    // Also keeps the remainder below from dividing by zero.
    if (ids.isEmpty())
        return;
    // A shown section that the filter has hidden gives -1, so the next one is row 0. With three
    // visible sections and the last one shown, (2 + 1) % 3 wraps to the first.
    const int at = int(ids.indexOf(m_abschnitt));
    const QString next = ids.value((at + 1) % int(ids.size()));
    if (next == m_abschnitt) { // the only one: from its top again
        m_browser->moveCursor(QTextCursor::Start);
        m_browser->find(wort);
        return;
    }
    zeige(next);
}

HandbuchDialog *show_handbuch(QWidget *window, const QString &pageKey) {
    // Only direct children count, so a handbook belonging to another window nested deeper is not
    // picked up.
    auto *dlg = window ? window->findChild<HandbuchDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!dlg)
        dlg = new HandbuchDialog(window);
    dlg->zeige(pageKey);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

} // namespace velmora
