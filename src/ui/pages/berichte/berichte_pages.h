#pragma once

// The report pages: statement, asset overview, cash and bank book, audit
// report and random sample. They take their figures and texts from core
// and only show and export them.

#include "berichte/kassabuch.h"
#include "berichte/stichprobe.h"
#include "berichte/vermoegen.h"
#include "kit/table.h"
#include "pages/page.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class WjChooser;

/// Registers the five report pages (six keys).
void register_report_pages();

/// The common frame: title, bar with the chooser, preview box.
class TextReportPage : public Page {
    Q_OBJECT
public:
    TextReportPage(PageServices &services, QWidget *parent);
    QPlainTextEdit *preview() const { return m_preview; }
    WjChooser *chooser() const { return m_chooser; }
    /// The button with this text in the bar, or null.
    QPushButton *button(const QString &text) const;
    /// Ctrl+P prints where the bar has "🖨️ Drucken".
    bool printable() const override { return button(QStringLiteral("🖨️ Drucken")) != nullptr; }

protected:
    void buildFrame(const QString &title, const QString &subtitle);
    QPushButton *addButton(const QString &text, const QString &kind, int px, int width, std::function<void()> fn);
    void showText(const QStringList &lines);
    /// "PDF-Export fehlgeschlagen:\n…" and the like.
    void failed(const QString &prefix, const std::exception &e);

    WjChooser *m_chooser = nullptr;
    QPlainTextEdit *m_preview = nullptr;
    QFrame *m_bar = nullptr;
    QList<QPushButton *> m_buttons;
};

class EaRechnungPage : public TextReportPage {
    Q_OBJECT
public:
    EaRechnungPage(PageServices &services, QWidget *parent = nullptr);
    void generate();
    void exportPdf();
    void print() override;
};

class VermoegenPage : public TextReportPage {
    Q_OBJECT
public:
    VermoegenPage(PageServices &services, QWidget *parent = nullptr);
    void generate();
    void exportPdf();
    void exportCsv();
    void print() override;

private:
    QString reportText() const;
    Vermoegen m_shown; // the figures behind the preview
};

class PruefberichtPage : public TextReportPage {
    Q_OBJECT
public:
    PruefberichtPage(PageServices &services, QWidget *parent = nullptr);
    void generate();
    void exportPdf();
    void print() override;
};

/// The cash book ("Kassa") or the bank book ("Bank").
class BuchPage : public Page {
    Q_OBJECT
public:
    BuchPage(PageServices &services, const QString &zahlart, QWidget *parent = nullptr);
    void load();
    void exportPdf();
    void exportCsv();
    void print() override;
    bool printable() const override { return true; }
    WjChooser *chooser() const { return m_chooser; }
    TableModel *model() const;
    QLabel *saldoLabel() const { return m_saldo; }
    /// The rows on screen with the chosen year's period (the export's view).
    Buch shownBook() const;

private:
    QString m_zahlart;
    WjChooser *m_chooser = nullptr;
    TreeHandle m_tree;
    QLabel *m_saldo = nullptr;
    Buch m_book;
};

class StichprobePage : public Page {
    Q_OBJECT
public:
    StichprobePage(PageServices &services, QWidget *parent = nullptr);
    ~StichprobePage() override;
    void draw();
    /// The samples of the chosen year drawn earlier and not yet marked, as
    /// cards to mark (shown when the page opens and when the year changes).
    void showOpen();
    void markOk(int index);
    void markFehler(int index);
    WjChooser *chooser() const { return m_chooser; }
    QLabel *summary() const { return m_summary; }
    const QList<GezogeneBuchung> &drawn() const { return m_drawn; }
    QFrame *card(int index) const { return m_cards.value(index); }
    QWidget *resultArea() const { return m_result; }

private:
    void clearCards();
    void showCards(const QList<GezogeneBuchung> &karten, const QString &ueberschrift);
    WjChooser *m_chooser = nullptr;
    QWidget *m_result = nullptr;
    QVBoxLayout *m_resultLayout = nullptr;
    QLabel *m_summary = nullptr;
    QList<GezogeneBuchung> m_drawn;
    QList<QFrame *> m_cards;
};

} // namespace velmora
