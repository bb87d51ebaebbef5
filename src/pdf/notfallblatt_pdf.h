#pragma once

#include <QString>

namespace velmora {

/// The "Notfallblatt": one A4 page with the association, the date, the
/// recovery key as text and as a QR code (the key's 39 characters, nothing
/// else), what it is for and where to keep it. Written owner-only. Throws
/// VereinError when it cannot be written.
void export_notfallblatt_pdf(const QString &path, const QString &vereinsname, const QString &datum,
                             const QString &recoveryKey);

} // namespace velmora
