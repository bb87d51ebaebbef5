/*
 * Builds three report pages that show a report as plain text for the fiscal year picked in a
 * chooser, with buttons to export and print it. A page's constructor calls buildFrame() first,
 * since that creates the bar, the chooser and the preview, then adds its buttons and ends with
 * generate(), so the page opens with a report in view. generate() reads the data through
 * db_connection(), turns it into lines and hands them to showText(). The E/A and Prüfbericht
 * exports work from the chooser's period at the time of the click, while the Vermögen page exports
 * what its last generate() left behind.
 */
#include "pages/berichte/berichte_pages.h"

#include "berichte/ea_rechnung.h"
#include "berichte/pruefbericht.h"
#include "berichte/vermoegen.h"
#include "berichte_pdf.h"
#include "config/logging.h"
#include "config/paths.h"
#include "files/exportziel.h"
#include "files/print_actions.h"
#include "db/formats.h"
#include "db/connection.h"
#include "kit/widgets.h"
#include "kit/wj_chooser.h"
#include "pages/berichte/report_ui.h"
#include "pdf_available.h"
#include "text_pdf.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

TextReportPage::TextReportPage(PageServices &services, QWidget *parent) : Page(services, parent) {}

// Stacks title, optional subtitle, button bar and preview from top to bottom. It sets m_bar,
// m_chooser and m_preview, which addButton(), showText() and the generate() methods use directly,
// so it has to run once, before any of them.
void TextReportPage::buildFrame(const QString &title, const QString &subtitle) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(5, 5, 5, 5);
    v->setSpacing(8);
    v->addWidget(make_label(title, 24, true));
    if (!subtitle.isEmpty())
        v->addWidget(make_label(subtitle, 13, false, QStringLiteral("grey")));
    m_bar = make_filter_bar(this);
    m_bar->setProperty("card", QStringLiteral("plain"));
    m_chooser = _wj_chooser(m_bar);
    // Maximum keeps the chooser from growing past its size hint; spare width in the bar goes to
    // the stretch the constructors add after their last button.
    m_chooser->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The cast is unchecked and holds only while make_filter_bar() gives its bar a QHBoxLayout;
    // addButton() and the constructors rely on the same.
    static_cast<QHBoxLayout *>(m_bar->layout())->addWidget(m_chooser);
    v->addWidget(m_bar);
    QFrame *area = nullptr;
    // The text box comes back as the return value and the frame around it through area. The frame
    // is what goes into the layout, with stretch 1 so that it takes the height left over.
    m_preview = make_preview_box(this, &area);
    v->addWidget(area, 1);
}

// Appends a button to the bar in call order and records it in m_buttons, which feeds both button()
// and the tab chain. A width of 0 leaves the button at its natural size; a positive one, such as
// 70 for the Vermögen page's PDF button, fixes it in pixels.
QPushButton *TextReportPage::addButton(const QString &text, const QString &kind, int px, int width,
                                       std::function<void()> fn) {
    QPushButton *b = make_button(text, kind, px, false, 30, std::move(fn), m_bar);
    if (width > 0)
        b->setFixedWidth(width);
    static_cast<QHBoxLayout *>(m_bar->layout())->addWidget(b);
    // Tab goes along the bar, then to the preview below it
    QWidget::setTabOrder(m_buttons.isEmpty() ? static_cast<QWidget *>(m_chooser->combo()) : m_buttons.last(), b);
    // Set again on each call so that the preview moves behind the newest button: after two calls
    // the chain runs chooser, first button, second button, preview.
    QWidget::setTabOrder(b, m_preview);
    m_buttons.append(b);
    return b;
}

// Compares the whole caption, emoji included. The result is null when the page has no such button,
// for example "🖨️ Drucken" on the E/A page while _pdf_available() is false.
QPushButton *TextReportPage::button(const QString &text) const {
    for (QPushButton *b : m_buttons)
        if (b->text() == text)
            return b;
    return nullptr;
}

// Replaces the whole preview. The lines go in as plain text, so a < or & in a name appears as it
// is and is not read as markup.
void TextReportPage::showText(const QStringList &lines) {
    m_preview->clear();
    m_preview->setPlainText(lines.join(u'\n'));
}

// Puts the prefix on the first line of the box and the exception's text below it. Callers return
// right after it, so no success message follows.
void TextReportPage::failed(const QString &prefix, const std::exception &e) {
    desktop().message(this, MsgKind::Error, QStringLiteral("Fehler"), prefix + u'\n' + error_text(e));
}

// ------------------------------------------------------------- E/A-Rechnung

EaRechnungPage::EaRechnungPage(PageServices &services, QWidget *parent) : TextReportPage(services, parent) {
    buildFrame(QStringLiteral("📊  Einnahmen-Ausgaben-Rechnung"), QString());
    addButton(QStringLiteral("📊 Erstellen"), QStringLiteral("primary"), 12, 0, [this] { generate(); });
    addButton(QStringLiteral("📥 BAO-Export"), QStringLiteral("primary"), 12, 0,
              [this] { _do_bao_export(this, m_chooser, this->services().user()); });
    // Printing draws through export_ea_rechnung_pdf() just like the export, so both buttons hang
    // on the one check.
    if (_pdf_available()) {
        addButton(QStringLiteral("📄 PDF-Export"), QStringLiteral("warning"), 12, 0, [this] { exportPdf(); });
        addButton(QStringLiteral("🖨️ Drucken"), QStringLiteral("text_muted"), 12, 0, [this] { print(); });
    }
    static_cast<QHBoxLayout *>(m_bar->layout())->addStretch();
    generate();
}

void EaRechnungPage::generate() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    const QString label = m_chooser->combo()->currentText();
    // The lambda captures the structured bindings von and bis, which standard C++ allows from
    // C++20 on.
    const EaRechnung r = db_connection([&](Connection &c) { return ea_rechnung(c, von, bis); });
    showText(ea_rechnung_text(r, services().vereinsname(), label));
}

// Takes the period from the chooser and not from the preview text, and passes it on so that the
// exporter works out the report for itself.
void EaRechnungPage::exportPdf() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    const QString path = desktop().saveFile(this, QStringLiteral("EA_Rechnung_%1_%2.pdf").arg(von, bis),
                                              QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    // An empty path ends the export silently: nothing is written and no message appears.
    if (path.isEmpty())
        return;
    try {
        export_ea_rechnung_pdf(path, services().vereinsname(), m_chooser->combo()->currentText(), von, bis);
    } catch (const std::exception &e) {
        // The failure goes to the log as well as to the box; the return below keeps the success
        // message and openFile() from running.
        log_error(QStringLiteral("PDF-Export fehlgeschlagen: %1").arg(error_text(e)));
        failed(QStringLiteral("PDF-Export fehlgeschlagen:"), e);
        return;
    }
    desktop().message(this, MsgKind::Info, QStringLiteral("PDF-Export"),
                        QStringLiteral("E/A-Rechnung als PDF exportiert:\n%1").arg(path));
    desktop().openFile(path, this);
}

void EaRechnungPage::print() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    const QString label = m_chooser->combo()->currentText();
    // The lambda refers to label, von and bis in this stack frame, so it relies on
    // print_document() calling it before returning.
    ui::print_document(this, QStringLiteral("Einnahmen-Ausgaben-Rechnung %1").arg(label), [&](const pdf::Target &t) {
        export_ea_rechnung_pdf(t, services().vereinsname(), label, von, bis);
    });
}

// ---------------------------------------------------------------- Vermögen

VermoegenPage::VermoegenPage(PageServices &services, QWidget *parent) : TextReportPage(services, parent) {
    buildFrame(QStringLiteral("🏛️  Vermögensübersicht (§21 VerG)"),
               QStringLiteral("Gegenüberstellung von Vermögen und Schulden zum Stichtag"));
    addButton(QStringLiteral("📊 Erstellen"), QStringLiteral("primary"), 12, 0, [this] { generate(); });
    // Offered without asking _pdf_available(), because exportPdf() copes with a text file being
    // written in place of the PDF.
    addButton(QStringLiteral("📄 PDF"), QStringLiteral("success"), 11, 70, [this] { exportPdf(); });
    addButton(QStringLiteral("📊 CSV"), QStringLiteral("warning"), 11, 70, [this] { exportCsv(); });
    addButton(QStringLiteral("🖨️ Drucken"), QStringLiteral("text_muted"), 11, 90, [this] { print(); });
    static_cast<QHBoxLayout *>(m_bar->layout())->addStretch();
    generate();
}

// The report is a snapshot at the closing date, so only the period's end is used. The result is
// kept in m_shown because exportPdf() and print() draw from it later.
void VermoegenPage::generate() {
    const QString bis = _get_wj_from_combo(m_chooser).second;
    m_shown = db_connection([&](Connection &c) { return vermoegen(c, bis); });
    showText(vermoegen_text(m_shown, services().vereinsname()));
}

// Guards the exports and the printing: a preview that is empty or holds only blanks brings up the
// hint and returns an empty string, on which the callers stop. The const_cast is there because the
// message box wants a non-const parent.
QString VermoegenPage::reportText() const {
    const QString t = m_preview->toPlainText().trimmed();
    if (t.isEmpty())
        desktop().message(const_cast<VermoegenPage *>(this), MsgKind::Warning, QStringLiteral("Hinweis"),
                            QStringLiteral("Bitte zuerst Bericht erstellen."));
    return t;
}

void VermoegenPage::exportPdf() {
    // Used here only to check that a report exists; the PDF itself is drawn from m_shown.
    const QString text = reportText();
    if (text.isEmpty())
        return;
    const QString bis = _get_wj_from_combo(m_chooser).second;
    const QString path = desktop().saveFile(this, QStringLiteral("Vermoegen_%1.pdf").arg(bis),
                                              QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    QString written;
    try {
        written = write_vermoegen_pdf(path, m_shown, services().vereinsname());
    } catch (const std::exception &e) {
        failed(QStringLiteral("PDF-Export fehlgeschlagen:"), e);
        return;
    }
    // write_vermoegen_pdf() returns the path it wrote. If that differs from the chosen one, the
    // output is a text file, and the message must name the real file.
    if (written == path)
        desktop().message(this, MsgKind::Info, QStringLiteral("PDF-Export"),
                            QStringLiteral("Vermögensübersicht als PDF exportiert:\n%1").arg(path));
    else
        desktop().message(this, MsgKind::Info, QStringLiteral("Export"),
                            QStringLiteral("Als Textdatei exportiert:\n%1").arg(written));
    desktop().openFile(written, this);
}

void VermoegenPage::exportCsv() {
    const QString text = reportText();
    if (text.isEmpty())
        return;
    const QString bis = _get_wj_from_combo(m_chooser).second;
    const QString path = desktop().saveFile(this, QStringLiteral("Vermoegen_%1.csv").arg(bis),
                                              QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    try {
        // the text report itself, with the platform's line ends
        QString body = text;
#ifdef Q_OS_WIN
        // The preview's text separates its lines with a bare \n, so this cannot double a \r.
        body.replace(u'\n', QStringLiteral("\r\n"));
#endif
        // The UTF-8 byte order mark in front lets spreadsheet programs such as Excel recognise the
        // encoding and show umlauts correctly.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + body.toUtf8();
        exportdatei_schreiben(path, bytes);
    } catch (const std::exception &e) {
        failed(QStringLiteral("Export fehlgeschlagen:"), e);
        return;
    }
    desktop().message(this, MsgKind::Info, QStringLiteral("Export"),
                        QStringLiteral("Vermögensübersicht exportiert:\n%1").arg(path));
    desktop().openFile(path, this);
}

void VermoegenPage::print() {
    const QString text = reportText();
    if (text.isEmpty())
        return;
    // The title's date comes from m_shown, the same record the pages are drawn from, so the two
    // agree even if the chooser has moved on since.
    ui::print_document(this, QStringLiteral("Vermögensübersicht per %1").arg(format_datum(m_shown.bis)),
                       [&](const pdf::Target &t) { write_vermoegen_pdf(t, m_shown, services().vereinsname()); });
}

// ------------------------------------------------------------- Prüfbericht

PruefberichtPage::PruefberichtPage(PageServices &services, QWidget *parent) : TextReportPage(services, parent) {
    buildFrame(QStringLiteral("📋  Rechnungsprüfer-Bericht"),
               QStringLiteral("Zusammenfassung für die Rechnungsprüfer des Vereins (§21 Abs. 2 VerG)"));
    addButton(QStringLiteral("📊 Erstellen"), QStringLiteral("primary"), 12, 0, [this] { generate(); });
    if (_pdf_available()) {
        addButton(QStringLiteral("📄 PDF-Export"), QStringLiteral("warning"), 12, 0, [this] { exportPdf(); });
        addButton(QStringLiteral("🖨️ Drucken"), QStringLiteral("text_muted"), 12, 0, [this] { print(); });
    }
    static_cast<QHBoxLayout *>(m_bar->layout())->addStretch();
    generate();
}

void PruefberichtPage::generate() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    // Both ends of the period are needed here, unlike in vermoegen(), which takes just the closing
    // date.
    const Pruefbericht p = db_connection([&](Connection &c) { return pruefbericht(c, von, bis); });
    showText(pruefbericht_text(p, services().vereinsname(), m_chooser->combo()->currentText()));
}

void PruefberichtPage::exportPdf() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    const QString path = desktop().saveFile(this, QStringLiteral("Pruefbericht_%1_%2.pdf").arg(von, bis),
                                              QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    try {
        // The exporter gets the period and not the figures on screen, since generate() keeps its
        // Pruefbericht only as a local.
        export_pruefbericht_pdf(path, services().vereinsname(), m_chooser->combo()->currentText(), von, bis);
    } catch (const std::exception &e) {
        // The text names the Prüfbericht so that the log entry can be told from that of the E/A
        // export.
        log_error(QStringLiteral("PDF-Export Prüfbericht fehlgeschlagen: %1").arg(error_text(e)));
        failed(QStringLiteral("PDF-Export fehlgeschlagen:"), e);
        return;
    }
    desktop().message(this, MsgKind::Info, QStringLiteral("PDF-Export"),
                        QStringLiteral("Prüfbericht als PDF exportiert:\n%1").arg(path));
    desktop().openFile(path, this);
}

void PruefberichtPage::print() {
    const auto [von, bis] = _get_wj_from_combo(m_chooser);
    // Read once together with the period, so the document title and the printed heading carry the
    // same label.
    const QString label = m_chooser->combo()->currentText();
    ui::print_document(this, QStringLiteral("Bericht für die Rechnungsprüfer %1").arg(label), [&](const pdf::Target &t) {
        export_pruefbericht_pdf(t, services().vereinsname(), label, von, bis);
    });
}

} // namespace velmora
