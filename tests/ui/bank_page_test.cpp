// The "🏦  Kontoauszug" page, driven from the keyboard.

#include "db/connection.h"
#include "fake_desktop.h"
#include "fake_page_services.h"
#include "kit/table.h"
#include "mitglieder/rechnungen.h"
#include "pages/bank/bank_page.h"
#include "temp_data_dir.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace; the macros open that namespace when Qt is built with one. Without it a failed
// comparison would not print the text readably.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace velmora;
using velmora::bank_ui::KontoauszugPage;

namespace {

QString fixture(const char *name) { return QStringLiteral(VELMORA_SOURCE_DIR "/tests/data/bank/") + QString::fromLatin1(name); }

// Starts each test with the club's IBAN stored and one invoice over a single item of 120 for Maria
// Huber. The IBAN decides whether a statement counts as the club's own, and the invoice is what an
// incoming payment can be matched to.
class BankPageTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        Connection c;
        c.exec("INSERT OR REPLACE INTO config (key, value) VALUES ('vereins_iban', 'AT483200000012345678')");
        c.commit();
        RechnungInput in;
        in.kundeName = "Maria Huber";
        in.datum = "01.06.2026";
        in.positionen = {PositionInput{"Mitgliedsbeitrag", "1", "Stk", "120"}};
        save_rechnung(test::user_of("Kassier"), in, QDate(2026, 6, 1));
    }
    static qint64 zahl(const QString &sql) {
        Connection c;
        return c.scalar(sql).toLongLong();
    }
    QPushButton *knopf(QWidget *page, const QString &anfang) {
        // Matching the start of the label lets a test name a button by its icon alone. The first
        // match wins; null means there is none, so callers assert before using it.
        for (auto *b : page->findChildren<QPushButton *>())
            if (b->text().startsWith(anfang)) return b;
        return nullptr;
    }
    static QString zelle(KontoauszugPage *p, int row, const char *key) { return p->model()->cell(row, QString::fromLatin1(key)); }
    // Members are destroyed in reverse order: svc goes first and takes its host and pages along
    // while the fake desktop is still installed. The data directory in the base class outlives
    // both.
    test::FakeDesktop desk;
    test::FakePageServices svc{QStringLiteral("Kassier")};
};

} // namespace

TEST_F(BankPageTest, ImportConfirmSetAsideAndChangeByKeyboard) {
    auto *p = qobject_cast<KontoauszugPage *>(svc.buildPage("kontoauszug"));
    ASSERT_TRUE(p);
    svc.host()->show();
    EXPECT_EQ(p->abstimmungText(), "Noch kein Kontoauszug mit Schlusssaldo eingelesen.");
    // the import button, pressed with the space bar
    desk.files = {fixture("camt053_v02_stuzza.xml")};
    QPushButton *einlesen = knopf(p, "📂");
    ASSERT_TRUE(einlesen);
    einlesen->setFocus();
    QTest::keyClick(einlesen, Qt::Key_Space);
    // The fake file dialog answers at once, so the whole import has run inside the key click and
    // its result box can be checked without waiting.
    ASSERT_EQ(desk.boxes.size(), 1);
    // Nothing is in the bank book yet, so the deviation is the full closing balance: 1.112,55 −
    // 0,00 = 1.112,55 €.
    EXPECT_EQ(desk.boxes[0].text, "Kontoauszug (camt.053.001.02): 2 neue Zeilen, 0 bereits bekannt.\n"
                                  "Nicht übernommen, weil von der Bank noch nicht gebucht: 1 Eintrag.\n"
                                  "Bankbuch weicht um 1.112,55 € vom Kontoauszug ab (Kontoauszug 11.06.2026: 1.112,55 €, "
                                  "Bankbuch: 0,00 €).\nOffen: 2 Zeilen.");
    ASSERT_EQ(p->model()->rowCount(), 2);
    EXPECT_EQ(zelle(p, 0, "vorschlag"), "✔ Rechnung RE-2026-0001 bezahlen");
    EXPECT_EQ(zelle(p, 1, "vorschlag"), "✔ Buchung auf 5170 Bankspesen / Kontoführung");
    // Return confirms the current line: the invoice is paid on the line's date
    p->view()->setFocus();
    p->view()->setCurrentIndex(p->model()->index(0, 0));
    QTest::keyClick(p->view(), Qt::Key_Return);
    EXPECT_EQ(svc.feedback.last(), "✅ Zeile 1: Rechnung RE-2026-0001 bezahlt, Buchung RE-2026-0001");
    // The join succeeds only when the invoice is linked to its booking. The date must be that of
    // the statement line, 11 June, neither the invoice date (1 June) nor the test clock's today
    // (15 June).
    EXPECT_EQ(zahl("SELECT COUNT(*) FROM rechnungen r JOIN buchungen b ON b.id = r.buchung_id WHERE r.status = 'bezahlt' "
                   "AND b.datum = '2026-06-11'"),
              1);
    // The paid line leaves the list, so the charge becomes row 0. The key presses below set no
    // current line themselves and rely on the view having moved to it.
    ASSERT_EQ(p->model()->rowCount(), 1);
    // Z sets the charge line aside with the reason typed
    desk.text = "Beleg der Bank fehlt";
    QTest::keyClick(p->view(), Qt::Key_Z);
    // A line set aside stays in the list with its reason, which is why F2 can still book it in the
    // next step.
    EXPECT_EQ(zelle(p, 0, "status"), "zurückgestellt (Beleg der Bank fehlt)");
    // F2 books it on the account typed instead
    desk.text = "5170";
    QTest::keyClick(p->view(), Qt::Key_F2);
    EXPECT_EQ(svc.feedback.last(), "✅ Zeile 2: Buchung 2026-0001");
    EXPECT_EQ(p->model()->rowCount(), 0);
    // Both lines are now in the bank book, which stands at 112,55 €. The rest of the deviation,
    // 1.112,55 − 112,55 = 1.000,00 €, comes from no line of this file.
    EXPECT_EQ(p->abstimmungText(), "Bankbuch weicht um 1.000,00 € vom Kontoauszug ab (Kontoauszug 11.06.2026: "
                                   "1.112,55 €, Bankbuch: 112,55 €).");
    // the same file again, dropped onto the page, adds nothing
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(fixture("camt053_v02_stuzza.xml"))});
    // The event keeps only a pointer to the mime data, so mime has to live until the event has
    // been handled.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // event() is protected in QWidget but public in QObject; the cast makes the call possible, and
    // virtual dispatch still reaches the page.
    static_cast<QObject *>(p)->event(&drop); // as the window hands a drop to the page
    // Both lines have been booked and have left the list, yet they still count as known.
    EXPECT_TRUE(desk.boxes.last().text.startsWith("Kontoauszug (camt.053.001.02): 0 neue Zeilen, 2 bereits bekannt."));
}

TEST_F(BankPageTest, HostileFilesAndAnotherAccountWriteNothing) {
    auto *p = qobject_cast<KontoauszugPage *>(svc.buildPage("kontoauszug"));
    ASSERT_TRUE(p);
    // Statement lines and audit entries are added into one number, so a stray row in either table
    // shows up in the comparison further down.
    const qint64 vorher = zahl("SELECT (SELECT COUNT(*) FROM bank_zeilen) + (SELECT COUNT(*) FROM audit_log)");
    QTemporaryDir d;
    const struct {
        const char *name;
        // Contents with zero bytes are given an explicit length, since a plain C string would end
        // at the first one. The UTF-16 literal is split after \xFE because the following B is a
        // hex digit and would be read as part of the escape.
        QByteArray inhalt;
        // Only the start of the message is compared.
        const char *meldung;
    } faelle[] = {
        {"lachen.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><Document>&b;</Document>",
         "Die Datei enthält eine DTD oder Entitäten."},
        {"extern.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Document>&x;</Document>",
         "Die Datei enthält eine DTD oder Entitäten."},
        {"betrag.csv", "AT851400000012345678;Text;13.06.2026;13.06.2026;+1e400;EUR\n", "Zeile 1: Betrag '+1e400'"},
        {"utf16.csv", QByteArray("\xFF\xFE" "B\0u\0c", 7), "Die Datei gibt UTF-16 an"},
        {"leer.csv", "", "Die Datei ist leer."},
        {"bild.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Die Datei enthält Binärdaten"},
    };
    for (const auto &f : faelle) {
        QFile datei(d.filePath(f.name));
        ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
        datei.write(f.inhalt);
        // Closing writes the buffered bytes out before the page opens the file by name.
        datei.close();
        p->importieren(datei.fileName());
        ASSERT_FALSE(desk.boxes.isEmpty()) << f.name;
        EXPECT_EQ(desk.boxes.last().kind, MsgKind::Error) << f.name;
        EXPECT_TRUE(desk.boxes.last().text.startsWith(QString::fromUtf8(f.meldung))) << desk.boxes.last().text.toStdString();
    }
    // another account asks first; "Nein" imports nothing
    desk.answer = false;
    p->importieren(fixture("bawag.csv"));
    EXPECT_EQ(desk.boxes.last().kind, MsgKind::Question);
    EXPECT_EQ(desk.boxes.last().text, "Der Kontoauszug ist für das Konto AT851400000012345678, nicht für das Vereinskonto "
                                      "AT483200000012345678.\n\nTrotzdem importieren?");
    // This one comparison covers the six rejected files as well as the declined question.
    EXPECT_EQ(zahl("SELECT (SELECT COUNT(*) FROM bank_zeilen) + (SELECT COUNT(*) FROM audit_log)"), vorher);
    desk.answer = true;
    p->importieren(fixture("bawag.csv"));
    // Both lines come in as new, so the declined attempt did not mark them as already known.
    EXPECT_EQ(p->model()->rowCount(), 2);
}

TEST_F(BankPageTest, RulesAreTypedInAndOnlyAdminAndKassierSeeThePage) {
    auto *p = qobject_cast<KontoauszugPage *>(svc.buildPage("kontoauszug"));
    ASSERT_TRUE(p);
    svc.host()->show();
    QTest::keyClicks(p->regelName, "Miete");
    QTest::keyClicks(p->regelText, "Miete");
    QTest::keyClicks(p->regelKonto, "5000");
    // Return in the account field submits the whole rule, as a button press would.
    QTest::keyClick(p->regelKonto, Qt::Key_Return);
    ASSERT_EQ(p->regelView()->model()->rowCount(), 1);
    EXPECT_EQ(p->regelView()->model()->index(0, 2).data().toString(), "Wenn Text enthält „Miete“ → 5000 Miete / Pacht");
    EXPECT_TRUE(p->regelName->text().isEmpty());
    // a rule without a condition is refused and the fields keep their text
    QTest::keyClicks(p->regelName, "Leer");
    QTest::keyClicks(p->regelKonto, "5000");
    // Name and account are filled in but are no condition. That the rule is refused also shows
    // that the condition text of the first rule was cleared after saving.
    QTest::keyClick(p->regelKonto, Qt::Key_Return);
    EXPECT_EQ(desk.boxes.last().text, "Eine Regel braucht mindestens eine Bedingung.");
    EXPECT_EQ(p->regelName->text(), "Leer");
    for (const char *rolle : {"Obmann", "Rechnungspruefer", "Mitglied"}) {
        test::FakePageServices andere{QString::fromLatin1(rolle)};
        // The role check sits in the factory itself, which returns null instead of a page. It is
        // called directly here, with no host, because there is nothing to place in one.
        EXPECT_EQ(page_factory("kontoauszug")(andere, nullptr), nullptr) << rolle;
    }
}
