#pragma once

// The donation page: the association data for confirmations, the single
// confirmation (filled or blank), the collective annual confirmation and
// the sponsorship confirmation. It gathers what is typed and hands it to
// core, which checks, and to the pdf writers.

#include "pages/page.h"

#include <QDate>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace velmora {

class DatePicker;
struct Aussteller;

/// Registers the page under the key "spenden".
void register_spenden_page();

class SpendenPage : public Page {
    Q_OBJECT
public:
    SpendenPage(PageServices &services, QWidget *parent = nullptr);

    void saveVereinsdaten();
    void createEinzel();
    void createEinzelBlanko();
    void createSammel();
    void createWerbe();
    void createWerbeBlanko();

    /// The date printed as issue date (today unless a test sets it).
    void setHeute(const QDate &d) { m_heute = d; }

    // the fields, for tests
    QFrame *soWarnung() const { return m_soWarnung; }
    QFrame *uidWarnung() const { return m_uidWarnung; }
    QLineEdit *vereinsadresse() const { return m_adresse; }
    QLineEdit *soNummer() const { return m_so; }
    QLineEdit *spenderName() const { return m_name; }
    QLineEdit *spenderAdresse() const { return m_spenderAdresse; }
    DatePicker *gebdatum() const { return m_geb; }
    QLineEdit *betrag() const { return m_betrag; }
    DatePicker *spendendatum() const { return m_datum; }
    QLineEdit *zweck() const { return m_zweck; }
    QRadioButton *sachspende() const { return m_sach; }
    QLineEdit *sammelName() const { return m_sName; }
    DatePicker *sammelGebdatum() const { return m_sGeb; }
    QLineEdit *sammelAdresse() const { return m_sAdresse; }
    QComboBox *sammelJahr() const { return m_sJahr; }
    QLineEdit *firma() const { return m_firma; }
    QLineEdit *firmaAdresse() const { return m_firmaAdresse; }
    QLineEdit *uid() const { return m_uid; }
    QLineEdit *ansprechpartner() const { return m_kontakt; }
    QComboBox *werbeleistung() const { return m_leistung; }
    QPlainTextEdit *beschreibung() const { return m_beschreibung; }
    DatePicker *zeitraumVon() const { return m_von; }
    DatePicker *zeitraumBis() const { return m_bis; }
    QLineEdit *netto() const { return m_netto; }
    QComboBox *ustSatz() const { return m_ust; }

private:
    void buildVereinCard(QWidget *inner, QVBoxLayout *v, const Aussteller &gespeichert);
    void buildEinzelCard(QWidget *inner, QVBoxLayout *v);
    void buildSammelCard(QWidget *inner, QVBoxLayout *v);
    void buildWerbeSection(QWidget *inner, QVBoxLayout *v);
    void buildHinweise(QWidget *inner, QVBoxLayout *v);

    /// The association data of every export: the name as read when the page
    /// was built, address and SO number as they stand in the card.
    Aussteller verein() const;
    /// File dialog, writing through core, the box and opening the file.
    void ausstellen(const QString &dokument, const QString &vorschlag, bool blanko, const QString &auditText,
                    const std::function<void(const QString &)> &write,
                    const std::function<QString(const QString &)> &info);
    void fehler(const std::exception &e);

    QString m_vereinsname;
    QDate m_heute;
    QFrame *m_soWarnung = nullptr;
    QFrame *m_uidWarnung = nullptr;
    QLineEdit *m_adresse = nullptr, *m_so = nullptr;
    QLineEdit *m_name = nullptr, *m_spenderAdresse = nullptr, *m_betrag = nullptr, *m_zweck = nullptr;
    DatePicker *m_geb = nullptr, *m_datum = nullptr;
    QRadioButton *m_geld = nullptr, *m_sach = nullptr;
    QLineEdit *m_sName = nullptr, *m_sAdresse = nullptr;
    DatePicker *m_sGeb = nullptr;
    QComboBox *m_sJahr = nullptr;
    QLineEdit *m_firma = nullptr, *m_firmaAdresse = nullptr, *m_uid = nullptr, *m_kontakt = nullptr, *m_netto = nullptr;
    QComboBox *m_leistung = nullptr, *m_ust = nullptr;
    QPlainTextEdit *m_beschreibung = nullptr;
    DatePicker *m_von = nullptr, *m_bis = nullptr;
};

} // namespace velmora
