#pragma once

// The invoice document: an A4 invoice with the content an Austrian invoice
// must carry, its own frame and footer, and the EPC payment QR code.

#include "mitglieder/rechnungen.h"
#include "security/login.h"

#include <QImage>
#include <QMap>
#include <QString>

namespace velmora {

/// The EPC QR payload (EPC069-12, version 002, UTF-8): eleven lines joined
/// by a line feed. BIC and IBAN without blanks in upper case, the BIC cut to
/// 11 characters, the name to 70, the purpose code to 4, the reference to
/// 140; the amount as "EUR" and two decimals with a decimal point. With a
/// structured creditor reference (ISO 11649) that goes into its field and
/// the text stays empty: EPC069-12 admits one of the two.
/// Refuses an invalid IBAN (InputError with the reason). Never longer than
/// EPC_MAX_BYTES: a longer one has its name and reference shortened, never
/// its IBAN or amount.
inline constexpr int EPC_MAX_BYTES = 331;
QString build_epc_qr_payload(const QString &beneficiary_name, const QString &iban, double amount,
                             const QString &bic = QString(), const QString &reference = QString(),
                             const QString &purpose = QString(), const QString &creditor_reference = QString());

/// The QR symbol of the payload (byte mode, UTF-8, level M, smallest
/// version), 6 pixels per module with a 1-module border, black on white.
/// A null image when no symbol can be made (the failure is logged).
QImage generate_epc_qr_image(const QString &payload);

/// Date for print: TT.MM.JJJJ; empty stays empty; no date stays as it is.
QString rechnung_fmt_datum(const QString &iso);
/// Amount for print: "€ 1.234,56".
QString rechnung_fmt_eur(double value);
/// Quantity for print: "1", "2,5", "1,25".
QString rechnung_fmt_menge(double value);

/// Writes the invoice PDF (written beside the target and renamed into
/// place). Throws VereinError when it cannot be written. `vereinsdaten` as
/// vereinsdaten_fuer_rechnung() gives them; an empty version leaves the
/// product line out.
void export_rechnung_pdf(const QString &filepath, const RechnungDaten &rechnung,
                         const QMap<QString, QString> &vereinsdaten, const QString &version);

/// The PDF action as the page and the CLI run it: loads the invoice and the
/// association data (rights checked), writes the PDF, copies it among the
/// receipt files and writes the audit entry. Throws InputError when the
/// invoice does not exist; a failed PDF is logged as "Rechnungs-PDF konnte
/// nicht erstellt werden: {e}" and passed on.
void rechnung_pdf_schreiben(const UserRecord &user, qint64 id, const QString &filepath, const QString &version);

} // namespace velmora
