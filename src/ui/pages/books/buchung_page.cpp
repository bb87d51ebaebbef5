/*
 * Two entry forms: one books an income or expense with its receipts, the other moves an amount
 * between two accounts. Both load their account lists and the next receipt number from the
 * database, map the visible account label to its id, and on saving pass the field contents to the
 * booking code inside guarded(). The first form also collects receipts before the booking exists:
 * drops and pastes wait in m_pending until _save_buchung() has an id to attach them to. When
 * saving fails, the input stays in place for another try.
 */
#include "pages/books/buchung_page.h"

#include "buchhaltung/belegnr.h"
#include "config/constants.h"
#include "buchhaltung/belege.h"
#include "buchhaltung/buchungen.h"
#include "db/connection.h"
#include "kit/date_picker.h"
#include "kit/file_drop.h"
#include "kit/smart_combo.h"
#include "kit/widgets.h"
#include "pages/books/belege_dialog.h"
#include "pages/books/ui_common.h"
#include "util/heute.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora::books {
// The order matters: the widgets come first, then the data that fills them, and last the drop
// handlers and event filters, because findChildren() finds only widgets that already exist.
BuchungPage::BuchungPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("➕  Neue Buchung"), 24, true));

    QFrame *card = make_card(inner, 16);
    QGridLayout *g = make_form_grid();
    qobject_cast<QVBoxLayout *>(card->layout())->addLayout(g);

    g->addWidget(make_label(QStringLiteral("Was?"), 14, true), 0, 0);
    auto *artRow = new QHBoxLayout;
    artRow->setSpacing(30);
    einnahme = new QRadioButton(QStringLiteral("💰 Einnahme"));
    ausgabe = new QRadioButton(QStringLiteral("💸 Ausgabe"));
    set_kit_font(einnahme, 14, true);
    set_kit_font(ausgabe, 14, true);
    auto *group = new QButtonGroup(this);
    group->addButton(einnahme);
    group->addButton(ausgabe);
    ausgabe->setChecked(true);
    // One connection is enough: the group lets only one of the two buttons be checked, so a switch
    // in either direction toggles einnahme.
    connect(einnahme, &QRadioButton::toggled, this, [this] { _upd_kdd(); });
    artRow->addWidget(einnahme);
    artRow->addWidget(ausgabe);
    artRow->addStretch();
    g->addLayout(artRow, 0, 1);

    g->addWidget(make_label(QStringLiteral("Betrag €"), 14, true), 1, 0);
    auto *betragRow = new QHBoxLayout;
    betrag = new QLineEdit;
    betrag->setPlaceholderText(QStringLiteral("0,00"));
    betrag->setFixedSize(180, 40);
    set_kit_font(betrag, 16, true);
    betragRow->addWidget(betrag);
    betragRow->addSpacing(20);
    betragRow->addWidget(make_label(QStringLiteral("Datum"), 13));
    betragRow->addSpacing(6);
    datum = new DatePicker(nullptr, 170, 36, 13, QStringLiteral("TT.MM.JJJJ"), heute());
    betragRow->addWidget(datum);
    betragRow->addStretch();
    g->addLayout(betragRow, 1, 1);

    g->addWidget(make_label(QStringLiteral("Kategorie"), 13, true), 2, 0);
    konto = new SmartCombo(nullptr, 500, 36, QStringLiteral("Konto suchen (Nr. oder Name)..."), 13);
    g->addWidget(konto, 2, 1, Qt::AlignLeft);

    g->addWidget(make_label(QStringLiteral("Wofür?"), 13, true), 3, 0);
    wofuer = new QLineEdit;
    wofuer->setPlaceholderText(QStringLiteral("z.B. Getränkeeinkauf Vereinsfest"));
    wofuer->setFixedSize(500, 36);
    set_kit_font(wofuer, 13);
    g->addWidget(wofuer, 3, 1, Qt::AlignLeft);

    g->addWidget(make_label(QStringLiteral("Bezahlt mit"), 13), 4, 0);
    zahlungsart = new QComboBox;
    zahlungsart->setFixedSize(160, 36); // one height with the fields above
    g->addWidget(zahlungsart, 4, 1, Qt::AlignLeft);
    v->addWidget(card);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(make_button(QStringLiteral("💾  Speichern"), QStringLiteral("primary"), 16, true, 48,
                                   [this] { _save_buchung(false); }));
    buttons->addWidget(make_button(QStringLiteral("💾📎  Speichern + Beleg anhängen"), QStringLiteral("primary"), 14, true, 48,
                                   [this] { _save_buchung(true); }));
    buttons->addStretch();
    v->addLayout(buttons);
    auto *belegRow = new QHBoxLayout;
    belegeZeile = make_label(QString(), 11, false, QStringLiteral("grey"));
    belegRow->addWidget(belegeZeile);
    // Empties the list without deleting a file; a pasted picture stays in the page's temporary
    // folder.
    belegeVerwerfen = make_button(QStringLiteral("✕"), QStringLiteral("flat"), 11, false, 24, [this] {
        m_pending.clear();
        showPending();
    });
    belegeVerwerfen->setToolTip(QStringLiteral("Vorgemerkte Belege nicht anhängen"));
    belegeVerwerfen->setFixedWidth(28);
    belegRow->addWidget(belegeVerwerfen);
    belegRow->addStretch();
    v->addLayout(belegRow);
    // With nothing pending yet, this sets the hint text and hides the ✕ button.
    showPending();

    optionenToggle = make_button(QStringLiteral("▶  Weitere Optionen (Beleg-Nr., Projekt, Notiz)"), QStringLiteral("flat"), 11,
                                 false, 28);
    v->addWidget(optionenToggle, 0, Qt::AlignLeft);
    optionen = make_card(inner, 14);
    QGridLayout *og = make_form_grid();
    qobject_cast<QVBoxLayout *>(optionen->layout())->addLayout(og);
    og->addWidget(make_label(QStringLiteral("Beleg-Nr.:"), 12), 0, 0);
    auto *nrRow = new QHBoxLayout;
    belegnr = new QLineEdit;
    belegnr->setFixedWidth(180);
    nrRow->addWidget(belegnr);
    nrRow->addWidget(make_label(QStringLiteral("(automatisch vergeben)"), 10, false, QStringLiteral("grey")));
    nrRow->addStretch();
    og->addLayout(nrRow, 0, 1);
    og->addWidget(make_label(QStringLiteral("Projekt:"), 12), 1, 0);
    projekt = new QComboBox;
    projekt->setFixedWidth(300);
    og->addWidget(projekt, 1, 1, Qt::AlignLeft);
    og->addWidget(make_label(QStringLiteral("Notiz:"), 12), 2, 0);
    notiz = new QTextEdit;
    notiz->setFixedSize(500, 50);
    // Without this, Tab would insert a tab character and the keyboard could not leave the note
    // with it.
    notiz->setTabChangesFocus(true);
    og->addWidget(notiz, 2, 1, Qt::AlignLeft);
    auto *koestRow = new QHBoxLayout;
    koest = new QCheckBox(QStringLiteral("  KöSt-befreit (§§ 34–47 BAO)"));
    set_kit_font(koest, 12);
    koestRow->addWidget(koest);
    koestRow->addWidget(make_label(QStringLiteral("   (Standard aus Einstellungen – pro Buchung änderbar)"), 10, false,
                                   QStringLiteral("text_muted")));
    koestRow->addStretch();
    og->addLayout(koestRow, 3, 0, 1, 3);
    optionen->hide();
    v->addWidget(optionen);
    connect(optionenToggle, &QPushButton::clicked, this, [this] {
        // isHidden() reports the explicit hide() state. isVisible() would also be false while the
        // page itself is not on screen.
        const bool show = optionen->isHidden();
        optionen->setVisible(show);
        optionenToggle->setText(show ? QStringLiteral("▼  Weitere Optionen ausblenden")
                                     : QStringLiteral("▶  Weitere Optionen (Beleg-Nr., Projekt, Notiz)"));
    });
    v->addStretch();

    db_connection([&](Connection &c) {
        // the rows' ids ride along as item data
        for (const Auswahl &z : zahlungsart_auswahl(c))
            zahlungsart->addItem(z.name, z.id);
        // Id 0 stands for no project. The entry comes first so that index 0, which _clr_buchung()
        // selects, leads back to it.
        projekt->addItem(KEIN_PROJEKT, qint64(0));
        for (const Auswahl &p : aktive_projekt_auswahl(c))
            projekt->addItem(p.name, p.id);
        // Only a proposal: the field can be edited, and _save_buchung() takes whatever it holds.
        belegnr->setText(naechste_belegnr(c));
        koest->setChecked(koest_befreit_default(c));
    });
    // Needed once by hand, because preselecting Ausgabe does not toggle einnahme and so konto is
    // still empty.
    _upd_kdd();

    // Return leads from the amount to the purpose, and Return there saves, so a booking whose
    // other defaults fit is done with two fields.
    connect(betrag, &QLineEdit::returnPressed, this, [this] { wofuer->setFocus(); });
    connect(wofuer, &QLineEdit::returnPressed, this, [this] { _save_buchung(false); });
    bind_keyboard_shortcuts(this, {{QKeySequence(Qt::CTRL | Qt::Key_S), [this] { _save_buchung(false); }}});
    // receipts dropped anywhere on the form, text fields included, and
    // Ctrl+V with files or a picture on the clipboard
    const auto dropped = [this](const QStringList &files, const QPoint &) { addBelege(files); };
    accept_file_drops(this, dropped);
    // Line edits take drops of their own, so the page's handler might not see a file dropped on
    // one. The search is recursive and also reaches line edits nested inside other widgets.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        accept_file_drops(e, dropped);
    // A QTextEdit receives its drag and drop events on the viewport, so the handler has to sit
    // there and not on notiz.
    accept_file_drops(notiz->viewport(), dropped);
    // Key events go to the focused widget first, so eventFilter() must watch the children to see
    // Ctrl+V before a text field does. A widget added after this loop would not be covered.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    svc.safeAfter(100, [this] { betrag->setFocus(); });
}

// Defined here, where QTemporaryDir is a complete type, as destroying m_pasted requires. Its
// destructor removes the folder with the pasted pictures.
BuchungPage::~BuchungPage() = default;

// Rebuilds the line from m_pending, so it has to follow each change of that list. Only file names
// are shown, without folders: two files might read "a.pdf, b.png".
void BuchungPage::showPending() {
    QStringList names;
    for (const QString &f : std::as_const(m_pending))
        names << QFileInfo(f).fileName();
    belegeZeile->setText(names.isEmpty() ? QStringLiteral("📎 Belegdateien hierher ziehen oder mit Strg+V einfügen")
                                         : QStringLiteral("📎 Wird beim Speichern angehängt: %1").arg(names.join(QStringLiteral(", "))));
    belegeVerwerfen->setVisible(!names.isEmpty());
}

// Queues files for the next save; none is copied yet. The check runs at once, so an unusable file
// is reported while the user still has it at hand, and the rest of the batch goes in regardless.
void BuchungPage::addBelege(const QStringList &files) {
    for (const QString &f : files) {
        const QString fehler = beleg_quelle_fehler(f);
        if (!fehler.isEmpty()) {
            show_error(this, QStringLiteral("Fehler"), QStringLiteral("Beleg konnte nicht kopiert werden:\n%1").arg(fehler));
            continue;
        }
        // A file dropped twice is queued once. The whole path is compared, so files of the same
        // name from two folders both stay.
        if (!m_pending.contains(f))
            m_pending << f;
    }
    showPending();
}

// The result tells eventFilter() whether the paste is used up. It is also true after a failure,
// because the user has then seen an error box and the key must not go on to the text field.
bool BuchungPage::pasteBelege() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    const QStringList files = local_files(data);
    // Files win over a picture when the clipboard offers both, so the original file is attached
    // and not a PNG copy.
    if (!files.isEmpty()) {
        addBelege(files);
        return true;
    }
    // With neither files nor a picture, false passes the key on and text is pasted as usual.
    if (!data || !data->hasImage())
        return false;
    // a screenshot or a scan straight from another program: kept as PNG
    // until the booking is saved
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // Created with the first pasted picture and then kept, because m_pending holds paths into this
    // folder until the booking is saved.
    if (!m_pasted)
        m_pasted = std::make_unique<QTemporaryDir>();
    // The time down to the millisecond keeps successive pastes apart; one at 14:07:09.042 ends in
    // "_140709_042.png".
    const QString path = QDir(m_pasted->path())
                             .filePath(QStringLiteral("Eingefügtes_Bild_%1.png")
                                           .arg(jetzt().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"))));
    // QSaveFile writes to a temporary file and puts it under path only on commit(), so a
    // half-written PNG never shows up there.
    QSaveFile out(path);
    // The tests run left to right and stop at the first failure, so nothing is opened without a
    // valid folder and picture, and commit() comes only after a complete save.
    if (!m_pasted->isValid() || image.isNull() || !out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") ||
        !out.commit()) {
        show_error(this, QStringLiteral("Fehler"), QStringLiteral("Das eingefügte Bild konnte nicht gespeichert werden."));
        return true;
    }
    addBelege({path});
    return true;
}

bool BuchungPage::eventFilter(QObject *watched, QEvent *event) {
    // pasteBelege() runs only for a key press that matches the platform's paste shortcut, since &&
    // stops earlier otherwise. Returning true swallows the key, so the focused field does not
    // paste as well.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) &&
        pasteBelege())
        return true;
    return Page::eventFilter(watched, event);
}

// The word serves both as the filter for the account list and as the booking's kind, so the list
// on offer fits what is saved.
QString BuchungPage::art() const { return einnahme->isChecked() ? QStringLiteral("Einnahme") : QStringLiteral("Ausgabe"); }

// Reloads the accounts for the chosen kind. m_km is cleared first, so that a label from the other
// kind no longer resolves to an id.
void BuchungPage::_upd_kdd() {
    QStringList labels;
    m_km.clear();
    db_connection([&](Connection &c) {
        for (const auto &k : ea_konto_choices(c, art())) {
            labels << k.label;
            m_km.insert(k.label, k.id);
        }
    });
    konto->set_values(labels);
    // Selects the first account. value(0) gives an empty string for an empty list, where an index
    // access would be out of range.
    konto->set(labels.value(0));
}

// Collects the fields, asks about the cash box, saves, and then attaches receipts. False means
// that nothing was saved, either after an error or because the user declined; the form then keeps
// its contents.
bool BuchungPage::_save_buchung(bool attach) {
    BuchungInput in;
    in.art = art();
    in.datumIso = datum->get_iso();
    in.datumText = datum->get();
    in.kontoId = m_km.value(konto->get(), 0); // typed text that is no entry names no account
    in.betrag = betrag->text();
    in.belegnr = belegnr->text();
    in.beschreibung = wofuer->text();
    in.zahlungsartId = zahlungsart->currentData().toLongLong();
    in.projektId = projekt->currentData().toLongLong();
    in.notiz = notiz->toPlainText();
    in.koestBefreit = koest->isChecked();
    // a cash box below zero means a booking is missing: ask before saving
    std::optional<KassaImMinus> minus;
    // A failed check stops the save as well. If it succeeds and minus is still empty, there is
    // nothing to ask.
    if (!guarded(this, [&] { db_connection([&](Connection &c) { minus = kassa_im_minus(c, in); }); }))
        return false;
    if (minus && !ask_yes_no(this, QStringLiteral("Kassa im Minus"), kassa_im_minus_frage(*minus)))
        return false;
    GespeicherteBuchung b;
    // The booking must be stored before any receipt, since attaching needs b.id.
    if (!guarded(this, [&] { b = save_buchung(services().user(), in); }))
        return false;
    // Pending files are attached with either save button; attach only decides whether the picker
    // opens too. Two pending files and one picked make n = 3 if all succeed.
    if (attach || !m_pending.isEmpty()) {
        int n = attach_files(this, services().user(), b.id, m_pending);
        // Emptied whatever the count was, so that no file is carried over to the next booking.
        m_pending.clear();
        showPending();
        if (attach)
            n += _attach_belege(this, services().user(), b.id);
        services().showSaveFeedback(buchung_feedback_belege(b, n));
    } else {
        services().showSaveFeedback(buchung_feedback(b));
    }
    _clr_buchung();
    return true;
}

// Prepares the form for the next booking after a successful save. Kind, account and payment type
// keep their selection, like the date, which suits a run of similar bookings.
void BuchungPage::_clr_buchung() {
    // the date stays: receipts caught up in January share last year's days
    wofuer->clear();
    betrag->clear();
    notiz->clear();
    belegnr->clear();
    projekt->setCurrentIndex(0);
    // The number shown before belongs to the booking just saved, so a new one is fetched. The tax
    // box returns to the default, so an exception made for one booking does not carry over.
    db_connection([&](Connection &c) {
        belegnr->setText(naechste_belegnr(c));
        koest->setChecked(koest_befreit_default(c));
    });
    // ready for the next booking from the keyboard
    betrag->setFocus();
}

UmbuchungPage::UmbuchungPage(PageServices &svc, QWidget *parent) : Page(svc, parent) {
    QWidget *inner = nullptr;
    QVBoxLayout *v = page_layout(this, inner);
    v->addWidget(make_label(QStringLiteral("🔄  Umbuchung"), 24, true));
    v->addWidget(make_label(QStringLiteral("Geld zwischen Konten verschieben (Kassa→Bank, Rücklagen etc.)"), 13, false,
                            QStringLiteral("grey")));

    auto *help = new QFrame(inner);
    // The #umHelp selector limits background and border to this frame; without it the labels
    // inside would inherit them. It takes effect through the object name set below.
    help->setStyleSheet(QStringLiteral("QFrame#umHelp{background:#f5f5f0;border:1px solid #d4ddc4;border-radius:10px;}"));
    help->setObjectName(QStringLiteral("umHelp"));
    auto *hv = new QVBoxLayout(help);
    hv->setContentsMargins(14, 10, 14, 10);
    hv->addWidget(make_label(QStringLiteral("📘  So funktioniert eine Umbuchung (Soll/Haben)"), 13, true, QStringLiteral("primary")));
    const QStringList lines{
        "Eine Umbuchung verschiebt Geld zwischen Konten, ohne dass eine echte Einnahme oder",
        "Ausgabe entsteht. Buchhaltungstechnisch funktioniert das so:",
        "",
        "  Soll-Konto (Empfänger):   Das Konto, auf das der Betrag ZUGEBUCHT wird.",
        "  Haben-Konto (Absender):   Das Konto, von dem der Betrag ABGEBUCHT wird.",
        "",
        "Beispiele:",
        "  • Bargeld zur Bank bringen:        Soll: Bank (1100)    →  Haben: Kassa (1000)",
        "  • Rücklage bilden:                 Soll: Rücklage (2200) →  Haben: Bank (1100)",
        "  • Rücklage auflösen:               Soll: Bank (1100)    →  Haben: Rücklage (2200)",
        "  • Geld vom Sparkonto holen:         Soll: Girokonto (1100) → Haben: Sparkonto (1110)",
        "",
        "Merkhilfe: \"Von Haben nach Soll\" – das Geld geht VOM Haben-Konto ZUM Soll-Konto.",
        "",
        "Zwischen Kassa bzw. Bank und einem anderen Geld- oder Aktivkonto (Sparkonto, Sportgeräte …)",
        "erscheint die Umbuchung im Kassabuch bzw. Bankbuch und ändert den Kassen- bzw. Bankstand;",
        "sie ist weder Einnahme noch Ausgabe. Eine Rücklage (Passivkonto) widmet Geld nur zu.",
    };
    auto *text = make_label_rgb(lines.join(u'\n'), 11, false, QStringLiteral("#333333"));
    // The examples are lined up with spaces, which needs a fixed-width font. The style hint finds
    // a substitute where no family called "Monospace" is installed.
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    text->setFont(mono);
    text->setAlignment(Qt::AlignLeft);
    hv->addWidget(text);
    v->addWidget(help);

    QFrame *card = make_card(inner, 16);
    QGridLayout *g = make_form_grid();
    qobject_cast<QVBoxLayout *>(card->layout())->addLayout(g);
    auto row = [&](int r, const QString &label, QWidget *w) { add_form_row(g, r, label, w, 0, 13, true); };
    datum = new QLineEdit(heute().toString(QStringLiteral("dd.MM.yyyy")));
    datum->setFixedWidth(160);
    set_kit_font(datum, 13);
    row(0, QStringLiteral("Datum:"), datum);
    QStringList labels;
    QString nr;
    // One read serves both account fields: they share the labels, and m_konten turns a label from
    // either into its id.
    db_connection([&](Connection &c) {
        for (const auto &k : um_konto_choices(c)) {
            labels << k.label;
            m_konten.insert(k.label, k.id);
        }
        nr = naechste_belegnr(c, QStringLiteral("UM"));
    });
    von = new SmartCombo(nullptr, 620, FORM_HEIGHT, QStringLiteral("Konto suchen..."), 12, labels);
    an = new SmartCombo(nullptr, 620, FORM_HEIGHT, QStringLiteral("Konto suchen..."), 12, labels);
    // Presets the commonest case from the help text, cash taken to the bank: the first label
    // starting with 1000 becomes the source and the first with 1100 the target. Without a match
    // the field is left as it was created.
    for (const QString &l : labels)
        if (l.startsWith(QStringLiteral("1000"))) {
            von->set(l);
            break;
        }
    for (const QString &l : labels)
        if (l.startsWith(QStringLiteral("1100"))) {
            an->set(l);
            break;
        }
    // the help above: the amount goes from the Haben account to the Soll account
    row(1, QStringLiteral("Von Konto (Haben):"), von);
    row(2, QStringLiteral("An Konto (Soll):"), an);
    betrag = new QLineEdit;
    betrag->setFixedWidth(180);
    set_kit_font(betrag, 13);
    row(3, QStringLiteral("Betrag (€):"), betrag);
    beschreibung = new QLineEdit;
    beschreibung->setFixedWidth(620);
    set_kit_font(beschreibung, 13);
    row(4, QStringLiteral("Beschreibung:"), beschreibung);
    belegnr = new QLineEdit(nr);
    belegnr->setFixedWidth(200);
    set_kit_font(belegnr, 13);
    row(5, QStringLiteral("Beleg-Nr.:"), belegnr);
    v->addWidget(card);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(make_button(QStringLiteral("💾  Umbuchung speichern"), QStringLiteral("primary"), 14, true, 42,
                                   [this] { save_um(false); }));
    buttons->addWidget(make_button(QStringLiteral("💾📎  Speichern + Beleg"), QStringLiteral("primary"), 14, true, 42,
                                   [this] { save_um(true); }));
    buttons->addStretch();
    v->addLayout(buttons);
    v->addStretch();

    // the keyboard as on the booking page: the date first, Return in a text
    // field saves, Ctrl+S anywhere on the page
    setInitialFocus(datum);
    for (QLineEdit *e : {datum, betrag, beschreibung, belegnr})
        connect(e, &QLineEdit::returnPressed, this, [this] { save_um(false); });
    bind_keyboard_shortcuts(this, {{QKeySequence(Qt::CTRL | Qt::Key_S), [this] { save_um(false); }}});
}

// Returns false with all fields untouched if saving fails. After a success it clears only what
// differs from one transfer to the next, so date and accounts stay.
bool UmbuchungPage::save_um(bool attach) {
    // The values are matched to the struct by position: the Haben account comes before the Soll
    // account. Swapping the two ids would still compile but would reverse the transfer. A typed
    // account that is not in the list gives id 0.
    UmbuchungInput in{datum->text(), m_konten.value(von->get(), 0), m_konten.value(an->get(), 0), betrag->text(),
                      beschreibung->text(), belegnr->text()};
    GespeicherteBuchung b;
    if (!guarded(this, [&] { b = save_umbuchung(services().user(), in); }))
        return false;
    // The transfer is already stored when the picker opens, so cancelling there leaves it in place
    // with n = 0.
    if (attach) {
        const int n = _attach_belege(this, services().user(), b.id);
        services().showSaveFeedback(umbuchung_feedback_belege(b, n));
    } else {
        services().showSaveFeedback(umbuchung_feedback(b));
    }
    beschreibung->clear();
    betrag->clear();
    // Uses the same "UM" argument as the constructor, so the next proposal is formed like the
    // first.
    db_connection([&](Connection &c) { belegnr->setText(naechste_belegnr(c, QStringLiteral("UM"))); });
    return true;
}

} // namespace velmora::books
