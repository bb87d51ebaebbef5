#pragma once

#include <QDialog>

namespace velmora {

/// "Über VelmoraVerein": version, the libraries with their licences, and
/// where the data and the key are kept on this computer.
class UeberDialog : public QDialog {
    Q_OBJECT
  public:
    explicit UeberDialog(QWidget *parent = nullptr);
    /// The texts shown, line by line (tests).
    QStringList zeilen() const { return m_zeilen; }

  private:
    QStringList m_zeilen;
};

/// Opens the dialog modally.
void show_ueber_dialog(QWidget *parent);

} // namespace velmora
