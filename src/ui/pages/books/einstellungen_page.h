#pragma once

#include "pages/page.h"
#include "verwaltung/einstellungen.h"

#include <QMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora::books {

/// The backup card's actions (the backup module plugs them in).
struct BackupActions {
    std::function<void(QWidget *parent, const UserRecord &user)> jetztSichern;
    std::function<void(QWidget *parent, const UserRecord &user)> wiederherstellen;
    std::function<void(QWidget *parent, const UserRecord &user)> pruefen;
    std::function<void(QWidget *parent, const UserRecord &user)> notfallblatt;
};
void set_backup_actions(BackupActions actions);

/// "⚙️  Einstellungen": every card but the data export, by role.
class EinstellungenPage : public Page {
    Q_OBJECT
public:
    EinstellungenPage(PageServices &services, QWidget *parent = nullptr);

    void _save_stammdaten();
    void _browse_statuten();
    void _open_statuten();
    void save_wj();
    void save_steuer();
    void aza();
    void save_menu();
    void reset_menu();
    void storno();
    void save_opening();
    void reset_eula();

    QMap<QString, QLineEdit *> stammdaten;
    QLineEdit *statutenPfad = nullptr;
    QLineEdit *wjTag = nullptr;
    QComboBox *wjMonat = nullptr;
    QCheckBox *kleinunternehmer = nullptr;
    QCheckBox *koestBefreit = nullptr;
    QLineEdit *neueZahlungsart = nullptr; // Admin, Kassier
    QMap<QString, QCheckBox *> menu;
    QLineEdit *stornoNr = nullptr;        // Admin, Kassier
    QLineEdit *kassa = nullptr;           // Admin, Kassier
    QLineEdit *bank = nullptr;
    QLabel *eroeffnungHinweis = nullptr;
    QPushButton *eulaReset = nullptr;     // Admin
    // the save buttons of the settings that go into the books and the
    // documents: only for who may change them (Admin, Kassier); everyone
    // else sees the values read-only with readOnlyHinweis above them
    QPushButton *saveStammdatenButton = nullptr;
    QPushButton *saveWjButton = nullptr;
    QPushButton *saveSteuerButton = nullptr;
    QPushButton *jetztSichernButton = nullptr;
    QLabel *readOnlyHinweis = nullptr;
    QStringList cardTitles;
    QStringList infoLines;

private:
    /// What the page shows, read in one go when it is built.
    struct Stand {
        QMap<QString, QString> werte;
        QString tag, monat;
        SteuerFlags steuer;
        QStringList zahlungsarten, sichtbar, info;
        QString kassaPrefill, bankPrefill, eula;
        bool eroeffnungDa = false;
    };
    QFrame *card(const QString &title, int px);
    void build_stammdaten_card(const Stand &s);
    void build_wj_card(const Stand &s);
    void build_steuer_card(const Stand &s);
    void build_zahlungsarten_card(const Stand &s);
    void build_menu_card(const Stand &s);
    // This builder and the next two get no Stand; a card that is to show loaded values needs it as
    // a parameter, like the others.
    void build_storno_card();
    void build_export_card();
    void build_backup_card();
    void build_eroeffnung_card(const Stand &s);
    void build_info_card(const Stand &s);
    void build_rechtliches_card(const Stand &s);

    bool m_darfAendern = false;
    QWidget *m_inner = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

} // namespace velmora::books
