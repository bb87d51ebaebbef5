#pragma once

#include "pages/page.h"

#include <QHash>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace velmora {
class DatePicker;
class SmartCombo;
} // namespace velmora

namespace velmora::books {

/// "➕  Neue Buchung": one income or expense booking at a time, built for
/// the keyboard (amount → Return → "Wofür?" → Return saves; Ctrl+S saves).
class BuchungPage : public Page {
    Q_OBJECT
public:
    BuchungPage(PageServices &services, QWidget *parent = nullptr);
    void _upd_kdd();
    /// Validates and saves; with `attach` the picker follows. True when saved.
    bool _save_buchung(bool attach = false);
    void _clr_buchung();
    QString art() const;

    QRadioButton *einnahme = nullptr;
    QRadioButton *ausgabe = nullptr;
    QLineEdit *betrag = nullptr;
    DatePicker *datum = nullptr;
    SmartCombo *konto = nullptr;
    QLineEdit *wofuer = nullptr;
    QComboBox *zahlungsart = nullptr;
    QPushButton *optionenToggle = nullptr;
    QFrame *optionen = nullptr;
    QLineEdit *belegnr = nullptr;
    QComboBox *projekt = nullptr;
    QTextEdit *notiz = nullptr;
    QCheckBox *koest = nullptr;

private:
    QHash<QString, qint64> m_km; // account label → account id of the current kind
};

/// "🔄  Umbuchung": a transfer between two accounts.
class UmbuchungPage : public Page {
    Q_OBJECT
public:
    UmbuchungPage(PageServices &services, QWidget *parent = nullptr);
    bool save_um(bool attach = false);

    QLineEdit *datum = nullptr;
    SmartCombo *von = nullptr;
    SmartCombo *an = nullptr;
    QLineEdit *betrag = nullptr;
    QLineEdit *beschreibung = nullptr;
    QLineEdit *belegnr = nullptr;

private:
    QHash<QString, qint64> m_konten; // account label → account id
};

} // namespace velmora::books
