#pragma once

// Windows only: the Data Protection API binds a secret to the Windows user.

#include <QByteArray>

namespace velmora {

/// CryptProtectData with the description "Velmora-Key", no entropy, no UI.
/// Throws VereinError("DPAPI CryptProtectData fehlgeschlagen (0x…)").
QByteArray dpapi_protect(const QByteArray &plain);
/// CryptUnprotectData, no UI. Throws VereinError.
QByteArray dpapi_unprotect(const QByteArray &blob);

} // namespace velmora
