#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace velmora {

/// One section of the handbook: its resource page and its title.
struct HandbuchAbschnitt {
    QString id;
    QString titel;
};

/// The sections in the order of the contents list.
const QList<HandbuchAbschnitt> &handbuch_abschnitte();
/// The section that explains the page with this navigation key; the
/// welcome page for a key without one.
QString handbuch_abschnitt_fuer(const QString &pageKey);

/// The handbook: contents on the left, the section on the right, a search
/// over all sections above. It stays open beside the main window.
class HandbuchDialog : public QDialog {
    Q_OBJECT
  public:
    explicit HandbuchDialog(QWidget *parent = nullptr);

    /// Shows a section by its id (the welcome page for an unknown one).
    void zeige(const QString &abschnitt);
    /// The id of the section shown.
    QString abschnitt() const { return m_abschnitt; }

    QLineEdit *suchfeld() const { return m_suche; }
    QListWidget *inhalt() const { return m_inhalt; }
    QTextBrowser *browser() const { return m_browser; }
    /// The ids of the sections the contents list shows (the search hides
    /// the others).
    QStringList sichtbareAbschnitte() const;

  private:
    void filtern(const QString &text);
    void weiterSuchen();
    void quelleGewechselt();

    QLineEdit *m_suche = nullptr;
    QLabel *m_meldung = nullptr;
    QListWidget *m_inhalt = nullptr;
    QTextBrowser *m_browser = nullptr;
    QString m_abschnitt;
};

/// F1: the window's handbook at the section of the page in use; one
/// handbook per window, raised again when it is open already.
HandbuchDialog *show_handbuch(QWidget *window, const QString &pageKey);

} // namespace velmora
