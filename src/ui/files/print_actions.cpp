/*
 * Prepares a QPrinter for a titled document, lets the user choose the target and runs the caller's
 * paint function on it. Cancelling returns false silently; an unavailable printer or an exception
 * from painting is logged, shown with a hint at the PDF export, and also returns false.
 */
#include "files/print_actions.h"

#include "config/logging.h"
#include "kit/desktop.h"
#include "util/errors.h"

#include <QDir>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

namespace velmora::ui {
namespace {

/// A file name out of a document title ("Kassabuch 2026" → Kassabuch_2026.pdf).
QString file_name_for(const QString &title) {
    // Each run of other characters becomes one underscore: "Bericht 2026/27" gives
    // Bericht_2026_27.pdf. The Unicode option keeps umlauts as letters. Only an empty title falls
    // back to Druck.
    QString name = title;
    name.replace(QRegularExpression(QStringLiteral("[^\\w.-]+"), QRegularExpression::UseUnicodePropertiesOption),
                 QStringLiteral("_"));
    return (name.isEmpty() ? QStringLiteral("Druck") : name) + QStringLiteral(".pdf");
}

} // namespace

bool print_document(QWidget *parent, const QString &title, const std::function<void(const pdf::Target &)> &paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("VelmoraVerein"));
    printer.setFullPage(true); // the document draws its own margins
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (desktop().printerNames().isEmpty()) {
        desktop().message(parent, MsgKind::Info, QStringLiteral("Drucken"),
                          QStringLiteral("Auf diesem Computer ist kein Drucker eingerichtet.\n\n"
                                         "Im folgenden Fenster können Sie den Bericht stattdessen in eine PDF-Datei "
                                         "drucken. Für einen Ausdruck auf Papier richten Sie bitte zuerst in den "
                                         "Einstellungen des Systems einen Drucker ein."));
        // Set before the dialog, so that it opens with PDF output to the home directory already
        // chosen.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir::home().filePath(file_name_for(title)));
    }
    if (!desktop().choosePrinter(parent, printer))
        return false;
    // Read only now, because the dialog may have changed the format or the printer.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString name = toFile ? printer.outputFileName() : printer.printerName();
    const QString hint = QStringLiteral("\n\nSie können den Bericht als PDF exportieren und aus dem PDF-Programm drucken.");
    if (!printer.isValid()) {
        log_error(QStringLiteral("Drucken fehlgeschlagen: Drucker „%1“ nicht verfügbar").arg(name));
        desktop().message(parent, MsgKind::Error, QStringLiteral("Drucken nicht möglich"),
                          QStringLiteral("Der Drucker „%1“ ist nicht verfügbar.").arg(name) + hint);
        return false;
    }
    try {
        // The temporary Target lives until paint returns and must not be kept beyond that.
        paint(pdf::Target(&printer, name));
    } catch (const std::exception &e) {
        log_error(QStringLiteral("Drucken fehlgeschlagen: %1").arg(error_text(e)));
        desktop().message(parent, MsgKind::Error, QStringLiteral("Drucken nicht möglich"),
                          QStringLiteral("Der Bericht konnte nicht gedruckt werden:\n%1").arg(error_text(e)) + hint);
        return false;
    }
    log_info(QStringLiteral("Druckauftrag gesendet: %1 an „%2“").arg(title, name));
    return true;
}

} // namespace velmora::ui
