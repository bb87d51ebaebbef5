#pragma once

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace velmora {

/// The progress window of long work that runs on the GUI thread (an
/// export, a batch of invoices): it appears after half a second, shows the
/// step it is on and offers "Abbrechen". The work asks `melde` at each step
/// and stops when it says false.
class Fortschritt {
  public:
    Fortschritt(QWidget *parent, const QString &title, const QString &objectName);
    ~Fortschritt();
    Fortschritt(const Fortschritt &) = delete;
    Fortschritt &operator=(const Fortschritt &) = delete;

    /// Shows step `schritt` of `schritte` (1-based) with its line; false
    /// once "Abbrechen" was pressed.
    bool melde(int schritt, int schritte, const QString &text);
    void schliessen();

  private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace velmora
