#pragma once

#include "pages/page.h"

class QComboBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QTreeView;

namespace velmora {
class TableModel;
}

namespace velmora::books {

/// "👥  Benutzerverwaltung" (Admin only).
class BenutzerPage : public Page {
    Q_OBJECT
public:
    BenutzerPage(PageServices &services, QWidget *parent = nullptr);
    void load();
    void anlegen();
    void zuruecksetzen();
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *anzeige = nullptr;
    QLineEdit *passwort = nullptr;
    QComboBox *rolle = nullptr;
    QLineEdit *resetName = nullptr;
    QLineEdit *resetPasswort = nullptr;
};

/// "📜  Änderungsprotokoll (§131 BAO)" (Admin, Kassier).
class AuditPage : public Page {
    Q_OBJECT
public:
    AuditPage(PageServices &services, QWidget *parent = nullptr);
    void load();
    /// Checks the hash chain and shows the result.
    void pruefen();
    QComboBox *aktion = nullptr;
    QLineEdit *suche = nullptr;
    QPushButton *pruefButton = nullptr;
    QTreeView *view = nullptr;
    TableModel *model = nullptr;
    QLabel *count = nullptr;
};

/// Registers the pages of this module with the page host.
void register_books_pages();

} // namespace velmora::books
