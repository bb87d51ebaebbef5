/*
 * Seals and opens a short secret through DPAPI. Both directions pass the input as a DATA_BLOB,
 * copy the block Windows allocates into a QByteArray and release that block with LocalFree; a
 * refused call becomes a VereinError.
 */
#include "crypto/dpapi_win.h"

#include "util/errors.h"

#include <windows.h>

#include <dpapi.h>

namespace velmora {
namespace {

QString last_error_hex() {
    // Padded to eight digits: error 5 gives "00000005".
    return QStringLiteral("%1").arg(GetLastError(), 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QByteArray dpapi_protect(const QByteArray &plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Velmora-Key", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw VereinError(
            QStringLiteral("DPAPI CryptProtectData fehlgeschlagen (0x%1)").arg(last_error_hex()));
    const QByteArray blob(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    LocalFree(out.pbData);
    return blob;
}

QByteArray dpapi_unprotect(const QByteArray &blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()),
                 reinterpret_cast<BYTE *>(const_cast<char *>(blob.constData()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw VereinError(
            QStringLiteral("DPAPI CryptUnprotectData fehlgeschlagen (0x%1)").arg(last_error_hex()));
    const QByteArray plain(reinterpret_cast<const char *>(out.pbData), static_cast<qsizetype>(out.cbData));
    // The block holds the secret in plain, so it is wiped before the heap gets it back; the
    // returned copy is the caller's to wipe.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

} // namespace velmora
