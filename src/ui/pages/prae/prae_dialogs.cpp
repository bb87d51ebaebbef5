/*
 * Builds the modal dialogs for PRAE payments and their recipients: a payment form, a recipient
 * form and a list that opens the recipient form. Both forms load an existing record when given an
 * id other than 0, collect their widgets into a plain input struct through input(), and leave
 * checking and storing to the core functions. Saving closes a form only on success, so a refused
 * entry stays on screen to be corrected. The list reads its rows from the database again after a
 * change. Nested dialogs run through one replaceable runner, so they can be driven without a real
 * event loop.
 */
#include "pages/prae/prae_dialogs.h"

#include "app_style.h"
#include "buchhaltung/betrag.h"
#include "buchhaltung/buchungen.h"
#include "config/logging.h"
#include "db/connection.h"
#include "db/formats.h"
#include "kit/table.h"
#include "kit/widgets.h"
#include "mitglieder/mitglieder.h"
#include "pages/books/ui_common.h"
#include "util/errors.h"
#include "util/heute.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeView>
#include <QVBoxLayout>

namespace velmora {

using books::ask_yes_no;
using books::show_error;
using books::show_info;
using books::show_warning;

namespace {

// Holds the one replaceable runner for the whole program. It starts empty, which run_prae_dialog()
// takes as the sign to use exec().
PraeDialogRunner &runner() {
    static PraeDialogRunner r;
    return r;
}

/// A button in the sidebar colours (no palette role of its own in the kit).
QPushButton *sidebar_button(const QString &text, int px, int height, std::function<void()> fn) {
    // make_button() needs some role, so "primary" is passed and its colours are then overridden by
    // the style sheet set below.
    QPushButton *b = make_button(text, QStringLiteral("primary"), px, false, height, std::move(fn));
    const Theme t = current_theme();
    // arg() fills the colours in before focus_frame_rule() is appended, so a percent sign in that
    // rule could not be taken for a placeholder. A style sheet set here replaces the button's own
    // one, which is why the focus frame has to be added again.
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;padding:0 14px;}"
                       "QPushButton:hover{background:%2;}")
            .arg(theme_color(QStringLiteral("sidebar_bg"), t),
                 theme_color(QStringLiteral("sidebar_hover"), t)) +
        focus_frame_rule(t));
    return b;
}

// Shared by both forms. The text goes in through the constructor, before a caller can connect
// signals, so prefilling never counts as an edit by the user.
QLineEdit *entry(int width, const QString &placeholder, const QString &text = {}) {
    auto *e = new QLineEdit(text);
    e->setFixedWidth(width);
    e->setPlaceholderText(placeholder);
    set_kit_font(e, 12);
    return e;
}

/// Field errors come as warnings, limit errors as errors (core's titles).
void show_refusal(QWidget *parent, const InputError &e) {
    // The choice hangs on the exact title text: if core renames "Fehler", field errors turn up as
    // errors instead of warnings.
    if (e.title() == QStringLiteral("Fehler"))
        show_warning(parent, e.title(), e.message());
    else
        show_error(parent, e.title(), e.message());
}

/// A stored amount for editing: two decimals ("120,00"), or all of them when
/// it was entered with more, so that saving unchanged keeps it as it is.
QString amount_text(double betrag) {
    // Counts the digits after the point. With "12.345" that is 6 - 2 - 1 = 3, more than two, so
    // the exact text is kept and shown as "12,345". With "12.5" it is 4 - 2 - 1 = 1, so the
    // two-decimal form is used.
    const QString exact = decimal_text(betrag);
    const QString text = exact.size() - exact.indexOf(u'.') - 1 > 2 ? exact : amount_2dp(betrag);
    return QString(text).replace(u'.', u',');
}

// Only for table cells; the edit forms show an empty field as empty, so the dash never gets saved
// as a value.
QString dash(const QString &s) {
    return s.isEmpty() ? QStringLiteral("–") : s;
}

} // namespace

// The runner stays in place until it is replaced; passing an empty function brings exec() back.
void set_prae_dialog_runner(PraeDialogRunner r) {
    runner() = std::move(r);
}

// True means the dialog was accepted. Callers refresh their list on that answer, so a custom
// runner has to return true only when the record was really saved.
bool run_prae_dialog(QDialog &dialog) {
    return runner() ? runner()(dialog) : dialog.exec() == QDialog::Accepted;
}

// ------------------------------------------------------------------ payment

PRAEAuszahlungDialog::PRAEAuszahlungDialog(QWidget *parent, const UserRecord &user, qint64 auszId)
    : QDialog(parent), m_user(user), m_id(auszId) {
    // Stays default-constructed for a new payment, so the fields below can read from it in both
    // cases.
    PraeAuszahlung a;
    if (auszId) {
        a = db_connection([&](Connection &c) { return load_prae_auszahlung(c, auszId); });
        // An id of 0 after loading means that no such payment exists. The constructor then stops
        // with m_valid false and the widget pointers unset, so neither input() nor the dialog
        // itself may be used. The message hangs on the parent because this dialog is never shown.
        if (a.id == 0) {
            show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Auszahlung nicht gefunden."));
            m_valid = false;
            return;
        }
    }
    const bool edit = auszId != 0;
    setWindowTitle(edit ? QStringLiteral("PRAE-Auszahlung bearbeiten")
                        : QStringLiteral("Neue PRAE-Auszahlung"));
    setModal(true);
    setFixedSize(550, 590);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(edit ? QStringLiteral("✏️  PRAE-Auszahlung bearbeiten")
                                      : QStringLiteral("➕  Neue PRAE-Auszahlung"),
                                 50, 14));
    auto *form = new QGridLayout;
    form->setContentsMargins(20, 8, 20, 0);
    form->setVerticalSpacing(4);
    int r = 0;
    // Puts the label in the current row without moving on; the widget added after it advances r.
    // Rows without a label, such as the quick amounts, just leave column 0 empty. A new field
    // therefore needs label() first and r++ exactly once.
    auto label = [&](const QString &text) {
        form->addWidget(make_label(text, 12, true), r, 0, Qt::AlignLeft);
    };

    label(QStringLiteral("Empfänger *"));
    empfaenger = new QComboBox;
    empfaenger->setFixedWidth(400);
    set_kit_font(empfaenger, 12);
    form->addWidget(empfaenger, r++, 1, Qt::AlignLeft);
    // Selects the stored recipient while no signal is connected yet. The live check reads fields
    // that are created further down, so it must not run at this point.
    fillRecipients(a);

    label(QStringLiteral("Datum *"));
    // A new payment starts with today's date, in the same day-first form that the placeholder
    // shows.
    datum = entry(120, QStringLiteral("TT.MM.JJJJ"),
                  edit ? format_datum(a.datum) : heute().toString(QStringLiteral("dd.MM.yyyy")));
    form->addWidget(datum, r++, 1, Qt::AlignLeft);

    label(QStringLiteral("Einsatztage *"));
    tage = entry(60, QString(), edit ? QString::number(a.einsatztage) : QStringLiteral("1"));
    auto *tageRow = new QHBoxLayout;
    tageRow->addWidget(tage);
    tageRow->addWidget(make_label(QStringLiteral("(max. 120 €/Tag)"), 11, false, QStringLiteral("grey")));
    tageRow->addStretch();
    form->addLayout(tageRow, r++, 1);

    label(QStringLiteral("Betrag € *"));
    betrag = entry(100, QStringLiteral("0,00"), edit ? amount_text(a.betrag) : QString());
    auto *betragRow = new QHBoxLayout;
    betragRow->addWidget(betrag);
    betragRow->addWidget(make_label(QStringLiteral("(max. 720 €/Monat)"), 11, false, QStringLiteral("grey")));
    betragRow->addStretch();
    form->addLayout(betragRow, r++, 1);

    auto *quick = new QHBoxLayout;
    // A click replaces the amount instead of adding to it: after 50 and then 75 the field reads
    // "75". The number of days is left alone.
    for (int amount : {50, 75, 100, 120}) {
        auto *b = new QPushButton(QStringLiteral("€ %1").arg(amount));
        b->setFixedSize(60, 28);
        b->setStyleSheet(
            QStringLiteral("QPushButton{background:#e8edda;color:%1;border:none;border-radius:6px;padding:0;}"
                           "QPushButton:hover{background:#d4ddc4;}")
                .arg(readable_fill(QColor(theme_color(QStringLiteral("primary"), Theme::Light)), QColor(QStringLiteral("#d4ddc4"))).name()) +
            focus_frame_rule(current_theme()));
        // setText() does not emit textEdited, so the check line has to be refreshed by hand here.
        connect(b, &QPushButton::clicked, this, [this, amount] {
            betrag->setText(QString::number(amount));
            _validate_live();
        });
        quickButtons << b;
        quick->addWidget(b);
    }
    quick->addStretch();
    form->addLayout(quick, r++, 1);

    label(QStringLiteral("Tätigkeit"));
    taetigkeit = entry(400, QStringLiteral("z.B. Trainer, Schiedsrichter, Betreuer"), a.taetigkeit);
    form->addWidget(taetigkeit, r++, 1, Qt::AlignLeft);
    label(QStringLiteral("Veranstaltung"));
    veranstaltung = entry(400, QStringLiteral("z.B. Meisterschaftsspiel, Training"), a.veranstaltung);
    form->addWidget(veranstaltung, r++, 1, Qt::AlignLeft);
    label(QStringLiteral("Notiz"));
    notiz = new QPlainTextEdit(a.notiz);
    notiz->setFixedSize(400, 50);
    // Tab moves on to the next field, as in the single-line entries, instead of putting a tab
    // character into the note.
    notiz->setTabChangesFocus(true);
    form->addWidget(notiz, r++, 1, Qt::AlignLeft);

    // the payout reaches the books unless the treasurer books it by hand;
    // a payment saved before without a booking keeps it that way
    alsAusgabe = new QCheckBox(QStringLiteral("als Ausgabe buchen"));
    alsAusgabe->setChecked(!edit || a.buchung_id > 0);
    set_kit_font(alsAusgabe, 12);
    auto *ausgabeRow = new QHBoxLayout;
    ausgabeRow->addWidget(alsAusgabe);
    ausgabeRow->addWidget(make_label(QStringLiteral("(auf Konto 5450)"), 11,
                                     false, QStringLiteral("grey")));
    ausgabeRow->addStretch();
    form->addLayout(ausgabeRow, r++, 1);
    label(QStringLiteral("Zahlungsart"));
    zahlungsart = new QComboBox;
    zahlungsart->setFixedWidth(160);
    set_kit_font(zahlungsart, 12);
    for (const Auswahl &z : db_connection([](Connection &c) { return zahlungsart_auswahl(c); }))
        zahlungsart->addItem(z.name, z.id);
    {
        // An edited payment looks for its stored payment type by id, while one without a type
        // falls back to the entry named "Kassa". If nothing matches, findData() and findText()
        // give -1 and the box keeps the entry it already shows.
        const int i = a.zahlungsart_id > 0 ? zahlungsart->findData(a.zahlungsart_id) : zahlungsart->findText(QStringLiteral("Kassa"));
        if (i >= 0) zahlungsart->setCurrentIndex(i);
    }
    // toggled fires only on a change, so the starting state has to be set once by hand. A disabled
    // box still has a current entry, and input() passes its id along together with the unticked
    // als_ausgabe.
    zahlungsart->setEnabled(alsAusgabe->isChecked());
    connect(alsAusgabe, &QCheckBox::toggled, zahlungsart, &QWidget::setEnabled);
    form->addWidget(zahlungsart, r++, 1, Qt::AlignLeft);
    v->addLayout(form);

    checkLine = make_label(QString(), 11);
    checkLine->setWordWrap(true);
    checkLine->setFixedWidth(450);
    checkLine->setContentsMargins(20, 4, 0, 0);
    v->addWidget(checkLine);
    v->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    // Closes only when _save() reports success. After a refusal or a "no" to the warning the form
    // stays open with its entries.
    saveButton = make_button(QStringLiteral("💾  Speichern"), QStringLiteral("success"), 14, true, 42, [this] {
        if (_save()) accept();
    });
    buttons->addWidget(saveButton);
    buttons->addWidget(make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 13, false, 42,
                                   [this] { reject(); }));
    v->addLayout(buttons);

    // textEdited reacts to typing only, not to setText(). These connections come after all fields
    // and the check line exist, because _validate_live() reads the whole form.
    for (QLineEdit *e : {datum, tage, betrag})
        connect(e, &QLineEdit::textEdited, this, [this] { _validate_live(); });
    connect(empfaenger, &QComboBox::currentIndexChanged, this, [this] { _validate_live(); });
    // An existing payment shows its check result at once. A new one starts with an empty line, so
    // an untouched form does not greet the user with complaints.
    if (edit) _validate_live();
    // Return in a field saves; without this the first quick amount would
    // take it (set here, once the button is inside the dialog)
    saveButton->setDefault(true);
}

// Fills the box with active recipients, their ids stored as item data, and selects the one of the
// payment being edited. A default-constructed payment with id 0 means a new one, for which the
// first entry stays selected.
void PRAEAuszahlungDialog::fillRecipients(const PraeAuszahlung &editing) {
    const QList<PraeEmpfaenger> list = db_connection([](Connection &c) { return aktive_prae_empfaenger(c); });
    // equal names get their number, so that the entries can be told apart
    QMap<QString, int> seen;
    // The names are counted in a pass of their own, because the first of two equal names needs its
    // number as well. If ids 3 and 8 share a name, the entries end in "(Nr. 3)" and "(Nr. 8)"; a
    // name that occurs once stays plain.
    for (const PraeEmpfaenger &e : list)
        ++seen[e.name()];
    for (const PraeEmpfaenger &e : list)
        empfaenger->addItem(seen.value(e.name()) > 1 ? QStringLiteral("%1 (Nr. %2)").arg(e.name()).arg(e.id)
                                                     : e.name(),
                            e.id);
    // a deactivated recipient stays with the payment it has
    if (editing.id && empfaenger->findData(editing.empfaenger_id) < 0)
        empfaenger->insertItem(0, QStringLiteral("%1 (deaktiviert)").arg(editing.empfaenger),
                               editing.empfaenger_id);
    // The placeholder carries id 0, so a form without recipients hands recipient id 0 to the check
    // and to the save.
    if (empfaenger->count() == 0)
        empfaenger->addItem(QStringLiteral("– Keine Empfänger vorhanden –"), qint64(0));
    // Has to follow the insertion above: by now the stored recipient is in the list even when
    // deactivated, so the lookup finds it.
    if (editing.id) empfaenger->setCurrentIndex(empfaenger->findData(editing.empfaenger_id));
}

// Passes date, days and amount on as typed, without parsing, so the live check and the save judge
// exactly the same text. Id 0 stands for a new payment. Needs a fully built dialog, since the
// widgets are read unchecked.
PraeAuszahlungInput PRAEAuszahlungDialog::input() const {
    PraeAuszahlungInput in;
    in.id = m_id;
    in.empfaenger_id = empfaenger->currentData().toLongLong();
    in.datum = datum->text();
    in.einsatztage = tage->text();
    in.betrag = betrag->text();
    in.taetigkeit = taetigkeit->text();
    in.veranstaltung = veranstaltung->text();
    in.notiz = notiz->toPlainText();
    in.als_ausgabe = alsAusgabe->isChecked();
    in.zahlungsart_id = zahlungsart->currentData().toLongLong();
    return in;
}

// Runs on each edit, so it never opens a message box. When the check throws, l keeps its default
// values and replaces the previous result, so no outdated verdict stays beside the changed input.
void PRAEAuszahlungDialog::_validate_live() {
    PraeCheckLine l;
    try {
        l = prae_check_line(input());
    } catch (const std::exception &e) {
        // the line only informs; saving reports the failure in full
        log_warning(QStringLiteral("PRAE-Prüfung nicht möglich: %1").arg(error_text(e)));
    }
    checkLine->setText(l.text);
    // The tone goes into a style property, which lets the style sheet pick the colour instead of
    // fixing one here.
    set_style_prop(checkLine, "tone", l.tone);
}

// Saves in up to two rounds. The first call does not force anything; if it comes back unsaved with
// warnings, the user decides, and only a "yes" leads to the second call, which saves despite them.
// True means the payment was stored and the message shown.
bool PRAEAuszahlungDialog::_save() {
    // Read once, so the second round stores the very values the user was warned about.
    const PraeAuszahlungInput in = input();
    try {
        PraeSpeicherErgebnis r = save_prae_auszahlung(m_user, in, false);
        if (!r.gespeichert) {
            if (!ask_yes_no(this, QStringLiteral("Warnung"),
                            r.warnungen.join(u'\n') + QStringLiteral("\n\nTrotzdem speichern?")))
                return false;
            // Overwrites the first result, so the message below comes from the call that really
            // saved. An exception from this round ends in the same handlers as one from the first.
            r = save_prae_auszahlung(m_user, in, true);
        }
        show_info(this, QStringLiteral("Gespeichert"), r.meldung);
        // Both handlers below fall through to the final return false. InputError is listed first
        // because handlers are tried in order and it carries a title of its own for the message.
        return true;
    } catch (const InputError &e) {
        show_refusal(this, e);
    } catch (const std::exception &e) {
        show_error(this, QStringLiteral("Fehler"), error_text(e));
    }
    return false;
}

// ---------------------------------------------------------------- recipient

PRAEEmpfaengerEditDialog::PRAEEmpfaengerEditDialog(QWidget *parent, const UserRecord &user, qint64 empfId)
    : QDialog(parent), m_user(user), m_id(empfId) {
    PraeEmpfaenger e;
    if (empfId) {
        e = db_connection([&](Connection &c) { return load_prae_empfaenger(c, empfId); });
        // Works as in the payment form: an unknown id leaves the dialog invalid and without
        // widgets, so valid() has to be asked before it is run.
        if (e.id == 0) {
            show_error(parent, QStringLiteral("Fehler"), QStringLiteral("Empfänger nicht gefunden."));
            m_valid = false;
            return;
        }
    }
    const bool edit = empfId != 0;
    setWindowTitle(edit ? QStringLiteral("Empfänger bearbeiten") : QStringLiteral("Neuer Empfänger"));
    setModal(true);
    setFixedSize(500, 540);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(edit ? QStringLiteral("✏️  Empfänger bearbeiten")
                                      : QStringLiteral("➕  Neuer Empfänger"),
                                 45, 13));
    auto *form = new QVBoxLayout;
    form->setContentsMargins(20, 6, 20, 0);
    form->setSpacing(2);
    // Adds a caption with its entry below and returns the entry, so the order of the calls is the
    // order on screen and the Tab order.
    auto field = [&](const QString &label, const QString &placeholder, const QString &text) {
        form->addWidget(make_label(label, 11, true));
        QLineEdit *le = entry(350, placeholder, text);
        form->addWidget(le);
        return le;
    };
    vorname = field(QStringLiteral("Vorname *"), QStringLiteral("Max"), e.vorname);
    nachname = field(QStringLiteral("Nachname *"), QStringLiteral("Mustermann"), e.nachname);
    geburtsdatum =
        field(QStringLiteral("Geburtsdatum"), QStringLiteral("TT.MM.JJJJ"), format_datum(e.geburtsdatum));
    svnr = field(QStringLiteral("Sozialversicherungsnummer"), QStringLiteral("1234 TTMMJJ"), e.svnr);
    funktion = field(QStringLiteral("Funktion"), QStringLiteral("z.B. Trainer, Schiedsrichter, Betreuer"),
                     e.funktion);
    adresse = field(QStringLiteral("Adresse"), QStringLiteral("Straße Nr."), e.adresse);
    auto *ortRow = new QHBoxLayout;
    plz = entry(80, QStringLiteral("PLZ"), e.plz);
    ort = entry(265, QStringLiteral("Ort"), e.ort);
    ortRow->addWidget(plz);
    ortRow->addWidget(ort);
    ortRow->addStretch();
    form->addLayout(ortRow);
    // the member this recipient is: the member's GDPR deletion reaches the
    // recipient's records through it
    form->addWidget(make_label(QStringLiteral("Mitglied (für DSGVO-Auskunft und -Löschung)"), 11, true));
    mitglied = new QComboBox;
    mitglied->setFixedWidth(350);
    // Id 0 stands for "no member" and is always the first entry, which the fallback to index 0
    // below relies on.
    mitglied->addItem(QStringLiteral("– kein Mitglied –"), qint64(0));
    const QList<MitgliedZeile> mitglieder =
        db_connection([](Connection &c) { return mitglieder_liste(c, MitgliedFilter::Alle); });
    for (const MitgliedZeile &m : mitglieder)
        mitglied->addItem(QStringLiteral("%1 – %2").arg(m.mitgliedsnr, mitglied_listenname(m)), m.id);
    // findData() gives -1 when the stored member is not in the list; the box then shows "kein
    // Mitglied" instead of a blank selection.
    const int gewaehlt = mitglied->findData(e.mitglied_id);
    mitglied->setCurrentIndex(gewaehlt >= 0 ? gewaehlt : 0);
    form->addWidget(mitglied);
    aktiv = new QCheckBox(QStringLiteral("Aktiv (kann PRAE-Auszahlungen erhalten)"));
    // A new recipient starts active, since the payment form offers only active ones for new
    // payments.
    aktiv->setChecked(edit ? e.aktiv : true);
    set_kit_font(aktiv, 12);
    form->addSpacing(6);
    form->addWidget(aktiv);
    v->addLayout(form);
    v->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addWidget(
        make_button(QStringLiteral("💾  Speichern"), QStringLiteral("success"), 13, true, 40, [this] {
            if (_save()) accept();
        }));
    buttons->addWidget(make_button(QStringLiteral("Abbrechen"), QStringLiteral("text_muted"), 12, false, 40,
                                   [this] { reject(); }));
    v->addLayout(buttons);
}

// Texts go out as typed. Checking names, date and insurance number is left to
// save_prae_empfaenger(), which answers a refusal with an InputError.
PraeEmpfaengerInput PRAEEmpfaengerEditDialog::input() const {
    PraeEmpfaengerInput in;
    in.id = m_id;
    in.vorname = vorname->text();
    in.nachname = nachname->text();
    in.geburtsdatum = geburtsdatum->text();
    in.svnr = svnr->text();
    in.funktion = funktion->text();
    in.adresse = adresse->text();
    in.plz = plz->text();
    in.ort = ort->text();
    in.aktiv = aktiv->isChecked();
    in.mitglied_id = mitglied->currentData().toLongLong();
    return in;
}

// Unlike the payment form there is no question and no second round: the call either stores the
// recipient or throws. The confirmation is built from the same input that was saved, and is
// reached only after the call has returned normally.
bool PRAEEmpfaengerEditDialog::_save() {
    const PraeEmpfaengerInput in = input();
    try {
        save_prae_empfaenger(m_user, in);
        show_info(this, QStringLiteral("Gespeichert"), prae_empfaenger_meldung(in));
        return true;
    } catch (const InputError &e) {
        show_refusal(this, e);
    } catch (const std::exception &e) {
        show_error(this, QStringLiteral("Fehler"), error_text(e));
    }
    return false;
}

// ----------------------------------------------------------- recipient list

PRAEEmpfaengerDialog::PRAEEmpfaengerDialog(QWidget *parent, const UserRecord &user)
    : QDialog(parent), m_user(user) {
    setWindowTitle(QStringLiteral("PRAE-Empfänger verwalten"));
    setModal(true);
    resize(800, 550);
    setMinimumSize(700, 450);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 12);
    v->addWidget(make_header_bar(QStringLiteral("👥  PRAE-Empfänger verwalten"), 50, 14));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(16, 8, 16, 0);
    auto *row = new QHBoxLayout;
    row->addWidget(make_button(QStringLiteral("➕  Neuer Empfänger"), QStringLiteral("primary"), 13, false, 36,
                               [this] { _new(); }));
    row->addWidget(
        sidebar_button(QStringLiteral("✏️  Bearbeiten"), 12, 36, [this] { _edit_selected(); }));
    row->addWidget(make_button(QStringLiteral("🗑️  Deaktivieren"), QStringLiteral("danger"), 12, false,
                               36, [this] { _deactivate_selected(); }));
    row->addStretch();
    inner->addLayout(row);
    // The column order here has to match the cells that _refresh() puts into a row: name,
    // function, date of birth, address, active. A new column needs a new cell at the same
    // position.
    TreeHandle t = _make_tree(this,
                              {{"name", "Name", 180, Qt::AlignLeft},
                               {"funktion", "Funktion", 150, Qt::AlignLeft},
                               {"geburtsdatum", "Geburtsdatum", 100, Qt::AlignHCenter},
                               {"adresse", "Adresse", 250, Qt::AlignLeft},
                               {"aktiv", "Aktiv", 60, Qt::AlignHCenter}},
                              15);
    view = t.view;
    model = t.model;
    inner->addWidget(t.frame, 1);
    auto *close = new QHBoxLayout;
    close->addStretch();
    close->addWidget(make_button(QStringLiteral("Schließen"), QStringLiteral("text_muted"), 12, false, 36,
                                 [this] { accept(); }));
    inner->addLayout(close);
    v->addLayout(inner, 1);
    // Return on a row edits it, as a double click does (and goes no further,
    // to a button of the dialog)
    connect(view, &QTreeView::doubleClicked, this, [this] { _edit_selected(); });
    on_return(view, [this] { _edit_selected(); });
    select_current_on_focus(view);
    // Comes last because it writes into the model that was taken from the tree handle above.
    _refresh();
}

// Reads the whole list and replaces all rows, inactive recipients included, which show a dash in
// the last column. rows and ids are filled in step, so that the id at a position belongs to the
// row at that position; selectedId() depends on this.
void PRAEEmpfaengerDialog::_refresh() {
    const QList<PraeEmpfaenger> list = db_connection([this](Connection &c) { return list_prae_empfaenger(m_user, c); });
    QList<QStringList> rows;
    QList<QVariant> ids;
    for (const PraeEmpfaenger &e : list) {
        rows << QStringList{e.name(), dash(e.funktion), dash(format_datum(e.geburtsdatum)),
                            dash(e.adresszeile()), e.aktiv ? QStringLiteral("✓") : QStringLiteral("–")};
        ids << e.id;
    }
    model->setRows(rows, ids);
}

// Gives the database id of the first selected row, or 0 for no selection. Callers treat 0 as
// "nothing chosen", which works because a stored recipient does not have that id.
qint64 PRAEEmpfaengerDialog::selectedId() const {
    const QList<int> rows = selected_rows(view);
    return rows.isEmpty() ? 0 : model->rowId(rows.first()).toLongLong();
}

// Id 0 skips the loading step, the only one that can make the form invalid, so valid() need not be
// asked here.
void PRAEEmpfaengerDialog::_new() {
    PRAEEmpfaengerEditDialog dlg(this, m_user, 0);
    if (run_prae_dialog(dlg)) _refresh();
}

void PRAEEmpfaengerDialog::_edit_selected() {
    const qint64 id = selectedId();
    // Reached by button, Return or double click, so an empty selection is possible and gets a hint
    // instead of a form for a new recipient, which id 0 would open.
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte einen Empfänger auswählen."));
        return;
    }
    PRAEEmpfaengerEditDialog dlg(this, m_user, id);
    // valid() has to come first: if the recipient has vanished since the list was read, the
    // constructor has already shown the error and the form has no widgets to run with. A cancelled
    // form changes nothing, so the list is not read again.
    if (dlg.valid() && run_prae_dialog(dlg)) _refresh();
}

void PRAEEmpfaengerDialog::_deactivate_selected() {
    // The id is taken before the question is asked, so the answer applies to the row that was
    // selected at the click.
    const qint64 id = selectedId();
    if (!id) {
        show_warning(this, QStringLiteral("Hinweis"), QStringLiteral("Bitte einen Empfänger auswählen."));
        return;
    }
    if (!ask_yes_no(
            this, QStringLiteral("Deaktivieren"),
            QStringLiteral("Empfänger deaktivieren?\n\nDer Empfänger wird nicht gelöscht, kann aber keine "
                           "neuen Auszahlungen erhalten.")))
        return;
    // The list is read again only when guarded() returns true. The recipient then stays in it with
    // a dash under "Aktiv", and can be made active again through the edit form.
    if (books::guarded(this, [&] { deactivate_prae_empfaenger(m_user, id); })) _refresh();
}

} // namespace velmora
