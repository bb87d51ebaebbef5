/*
 * Wraps a progress dialog for work that calls melde before each step; the dialog's events are
 * handled only inside those calls.
 */
#include "kit/progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace velmora {

Fortschritt::Fortschritt(QWidget *parent, const QString &title, const QString &objectName)
    : m_dialog(std::make_unique<QProgressDialog>(QStringLiteral("Wird vorbereitet …"), QStringLiteral("Abbrechen"), 0, 1,
                                                 parent)) {
    m_dialog->setObjectName(objectName);
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    // Reaching the maximum neither resets nor closes the window; schliessen does that.
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
}

// Defined here because deleting the dialog needs the full QProgressDialog type, which the header
// only declares.
Fortschritt::~Fortschritt() = default;

bool Fortschritt::melde(int schritt, int schritte, const QString &text) {
    m_dialog->setMaximum(schritte);
    m_dialog->setLabelText(text);
    // Counts finished steps: step 3 of 5 shows 2.
    m_dialog->setValue(schritt - 1); // once shown, this keeps the window answering
    // before that, paints and timers only: nothing else may start meanwhile
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return !m_dialog->wasCanceled();
}

void Fortschritt::schliessen() { m_dialog->close(); }

} // namespace velmora
