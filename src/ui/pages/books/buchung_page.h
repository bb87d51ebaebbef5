#pragma once

#include "pages/page.h"

#include <QHash>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QTemporaryDir;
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
    ~BuchungPage() override;
    /// Files dropped onto the form or pasted (Ctrl+V): attached to the next
    /// booking saved, after the same checks as the picker.
    void addBelege(const QStringList &files);
    /// Ctrl+V with files or a picture on the clipboard; false when it holds
    /// neither (the field pastes its text as usual).
    bool pasteBelege();
    QStringList pendingBelege() const { return m_pending; }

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
    QLabel *belegeZeile = nullptr;
    QPushButton *belegeVerwerfen = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPending();
    QHash<QString, qint64> m_km; // account label → account id of the current kind
    QStringList m_pending;
    std::unique_ptr<QTemporaryDir> m_pasted; // pictures pasted from the clipboard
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
