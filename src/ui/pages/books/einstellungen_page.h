#pragma once

#include "pages/page.h"

#include <QMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::books {

/// The backup card's actions (the backup module plugs them in).
struct BackupActions {
    std::function<void(QWidget *parent, const UserRecord &user)> jetztSichern;
    std::function<void(QWidget *parent, const UserRecord &user)> wiederherstellen;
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
    QStringList cardTitles;
    QStringList infoLines;
};

} // namespace velmora::books
