/*
 * Exercises the update path end to end against HTTP servers on the loopback interface, then the
 * clean-up of left-over files and the built-in icon and logo. version_json builds an answer,
 * VersionServer or BadServer delivers it, and the code under test turns it into an UpdateInfo, an
 * error text or a dialog that the tests inspect. The servers live on the test thread and react
 * only while its event loop runs, so a test has to wait with functions that keep that loop
 * turning. A server must also outlive the check that talks to it, which is why it is created first
 * in the same scope.
 */
#include "fake_desktop.h"
#include "dialogs/update_dialog.h"
#include "files/file_actions.h"
#include "kit/program_icon.h"
#include "kit/widgets.h"
#include "temp_data_dir.h"
#include "update/update_check.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace velmora;

namespace {

/// A small HTTP server on 127.0.0.1 in the test process: answers every GET
/// with the body given, or keeps silent (for the time-out).
class VersionServer : public QObject {
  public:
    explicit VersionServer(QByteArray body, bool answer = true) : m_body(std::move(body)), m_answer(answer) {
        // No port is given, so the system picks a free one and url() reads it back; tests running
        // side by side cannot collide on a fixed number.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The socket is the context object as well as the sender, so the handler is
                // disconnected when the socket is destroyed and never runs with a dangling s.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    // TCP may deliver the request in pieces, so nothing is sent until the blank
                    // line that ends the header has arrived. With m_answer false the request is
                    // still recorded and the connection stays open, which leaves the client's own
                    // time-out as the way out.
                    if (!m_request.contains("\r\n\r\n") || !m_answer) return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                             "Content-Length: " +
                             QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/version.json").arg(m_server.serverPort()); }
    // Everything received so far, appended across connections; it stays empty if no client got
    // through, so a test can also use it to prove that a request was made.
    const QByteArray &request() const { return m_request; }

  private:
    QTcpServer m_server;
    QByteArray m_body;
    bool m_answer;
    QByteArray m_request;
};

/// A server that answers badly: `drip` sends the body one byte every
/// `dripMs`; otherwise it floods, writing 64 KiB after 64 KiB (up to 256 MiB)
/// with no length or with a length of 3 GB announced. Counts what it sent.
class BadServer : public QObject {
  public:
    enum class Mode { Drip, Flood, FloodAnnounced };
    explicit BadServer(Mode mode, QByteArray body = {}, int dripMs = 100) : m_mode(mode), m_body(std::move(body)) {
        m_server.listen(QHostAddress::LocalHost);
        m_timer.setInterval(dripMs);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            // One connection is taken per signal and m_socket remembers the latest one; the timer
            // and flood() write to that socket only.
            if (!s) return;
            m_socket = s;
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                m_request += s->readAll();
                // m_started keeps the answer from being started a second time if more data arrives
                // after the header.
                if (!m_request.contains("\r\n\r\n") || m_started) return;
                m_started = true;
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
                if (m_mode == Mode::Drip) head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
                // 3000000000 is above 2147483647, the largest signed 32-bit value, so the
                // announced length does not fit an int. In plain Flood mode no length is sent, and
                // the client can notice the excess only by counting what it receives.
                if (m_mode == Mode::FloodAnnounced) head += "Content-Length: 3000000000\r\n";
                s->write(head + "\r\n");
                if (m_mode == Mode::Drip) m_timer.start();
                else flood();
            });
            // Keeps the flood going: each time the socket has passed on some bytes, the next chunk
            // is queued. The client's reading speed therefore sets the pace, and a client that
            // hangs up stops it.
            connect(s, &QTcpSocket::bytesWritten, s, [this] {
                if (m_mode != Mode::Drip) flood();
            });
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Ends the drip when the client has gone or the body is complete. m_socket is a
            // QPointer, so a socket deleted in the meantime reads as null here.
            if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_sent >= m_body.size()) {
                m_timer.stop();
                return;
            }
            m_socket->write(m_body.mid(m_sent, 1));
            ++m_sent;
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/version.json").arg(m_server.serverPort()); }
    // Body bytes handed to the socket, without the header; some of them may still sit in buffers
    // and never reach the client.
    qint64 sent() const { return m_sent; }

  private:
    void flood() {
        constexpr qint64 chunk = 64 * 1024, limit = 256LL * 1024 * 1024;
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_sent >= limit) return;
        // Queues a chunk only while at most 64 KiB are waiting, so no more than 128 KiB pile up in
        // the socket and m_sent stays close to what the client really took. Without this the count
        // would say nothing about when the client broke off.
        if (m_socket->bytesToWrite() > chunk) return;
        m_socket->write(QByteArray(chunk, ' '));
        m_sent += chunk;
    }
    Mode m_mode;
    QByteArray m_body;
    QTcpServer m_server;
    QTimer m_timer;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_request;
    bool m_started = false;
    qint64 m_sent = 0;
};

/// Runs one check and waits (with the event loop running) until its thread
/// has ended; returns how often the callback was called.
int run_check(const QString &url, int timeoutMs = 2000, UpdateInfo *got = nullptr) {
    std::atomic<int> calls{0};
    QMutex m;
    UpdateInfo last;
    QPointer<QThread> t = check_for_update(
        QStringLiteral("6.1.0"),
        [&](const UpdateInfo &info) {
            QMutexLocker lock(&m);
            last = info;
            ++calls;
        },
        {url, timeoutMs});
    // The QPointer turns null when the QThread object is destroyed, not merely when its run has
    // finished. qWaitFor processes events meanwhile, which the server on this thread needs in
    // order to answer at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.isNull(); }, 30000)) << "the check thread did not end";
    if (got) *got = last;
    return calls;
}

// Searches the whole tree below the parent by object name, so a dialog that is closed but not yet
// deleted is counted too.
QList<QDialog *> update_dialogs(QWidget *parent) {
    return parent->findChildren<QDialog *>(QStringLiteral("updateDialog"));
}

bool any_message_box() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible()) return true;
    return false;
}

QByteArray version_json(const char *version, const QString &changelog = {}) {
    // Both values go into one arg() call, so a "%1" or "%2" inside the first would not be replaced
    // again. Nothing is escaped: a quote or backslash in the changelog would break the JSON, so
    // callers pass plain letters.
    return QStringLiteral(R"({"version": "%1", "download_url": "https://www.velmora.example/dl", "changelog": "%2"})")
        .arg(QString::fromLatin1(version), changelog)
        .toUtf8();
}

} // namespace

// The result is compared exactly with -1, 0 or 1, so the sign alone is not enough. "6.10.0"
// against "6.9.0" shows that parts are compared as numbers: as text, "1" sorts before "9" and the
// answer would be -1. "7" against "6.99.99" is decided by the first part.
TEST(UpdateCheckTest, CompareVersions) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {{"6.1.0", "6.1.0", 0}, {"6.1.1", "6.1.0", 1},  {"6.10.0", "6.9.0", 1}, {"6.9.0", "6.10.0", -1},
                 {"7", "6.99.99", 1},   {"6.1", "6.1.0", -1},   // fewer parts is older for equal prefix
                 {"6.2.0-beta", "6.1.0", 1}, {"abc", "abd", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(compare_versions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " " << c.b;
}

// The limit is 300 characters and the dots come on top: 300 characters pass unchanged, 301 become
// the first 300 plus "...", 303 in all.
TEST(UpdateCheckTest, ChangelogExcerpt) {
    const QString c300(300, QLatin1Char('x'));
    EXPECT_EQ(changelog_excerpt(c300), c300);
    EXPECT_EQ(changelog_excerpt(c300 + QStringLiteral("y")), c300 + QStringLiteral("..."));
}

TEST(UpdateCheckTest, OnlyANewerVersionCallsBack) {
    test::TempDataDir dir;
    for (const char *offered : {"6.1.0", "6.0.9", "6.1.1", "6.10.0"}) {
        VersionServer server(version_json(offered));
        UpdateInfo info;
        const int calls = run_check(server.url(), 2000, &info);
        // The expectation comes from compare_versions itself, so this test relies on
        // CompareVersions for the ordering. Against 6.1.0, the offers 6.1.1 and 6.10.0 must call
        // back once, 6.1.0 and 6.0.9 not at all.
        const bool newer = compare_versions(QString::fromLatin1(offered), QStringLiteral("6.1.0")) > 0;
        EXPECT_EQ(calls, newer ? 1 : 0) << offered;
        // Checked for the older versions as well: it proves that the request reached the server,
        // so a count of 0 there means the offer was turned down and not that the connection
        // failed.
        EXPECT_TRUE(server.request().contains("User-Agent: VelmoraVerein/6.1.0")) << server.request().constData();
        if (newer) {
            EXPECT_EQ(info.version, QString::fromLatin1(offered));
            EXPECT_EQ(info.downloadUrl, QStringLiteral("https://www.velmora.example/dl"));
            EXPECT_TRUE(info.exeUrl.isEmpty());
        }
    }
}

TEST(UpdateCheckTest, EveryFailureIsSilent) {
    test::TempDataDir dir;
    {
        VersionServer bad("{ this is not json");
        EXPECT_EQ(run_check(bad.url()), 0);
    }
    {
        VersionServer noVersion(R"({"download_url": "https://x.example", "changelog": "neu"})");
        EXPECT_EQ(run_check(noVersion.url()), 0);
    }
    {
        VersionServer silent("", false);
        EXPECT_EQ(run_check(silent.url(), 300), 0); // time-out
    }
    {
        // Listening and closing again yields a port number that was free a moment ago and has no
        // listener now, so the connection is refused at once instead of timing out.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        EXPECT_EQ(run_check(QStringLiteral("http://127.0.0.1:%1/version.json").arg(port)), 0); // refused
    }
    EXPECT_FALSE(any_message_box());
    // Debug level only: nothing reaches the log file at info level or above.
    EXPECT_FALSE(dir.logText().contains(QStringLiteral("Update"))) << dir.logText().toStdString();
}

TEST(UpdateCheckTest, AnswerIsBoundedInSizeAndTime) {
    test::TempDataDir dir;
    const QString agent = QStringLiteral("VelmoraVerein/6.1.0");
    {
        // a byte every 100 ms of a 400-byte file: each byte would restart a
        // transfer time-out, the one deadline ends it
        BadServer drip(BadServer::Mode::Drip, version_json("6.2.0", QString(300, QLatin1Char('a'))));
        QByteArray body;
        QString error;
        // The call blocks on the same thread the server lives on, so it has to process events
        // while it waits; otherwise the server could not send a byte.
        EXPECT_FALSE(fetch_update_answer(drip.url(), agent, 500, &body, &error));
        EXPECT_EQ(error, QStringLiteral("keine vollständige Antwort innerhalb von 500 ms"));
        EXPECT_LT(drip.sent(), 300);
        // A failed fetch leaves no partial answer in the out parameter, so a caller cannot mistake
        // the first bytes for a whole file.
        EXPECT_TRUE(body.isEmpty());
    }
    for (const BadServer::Mode mode : {BadServer::Mode::Flood, BadServer::Mode::FloodAnnounced}) {
        BadServer flood(mode);
        QByteArray body;
        QString error;
        // The generous 20 seconds make sure that the size limit ends the transfer and not the
        // deadline; the error text confirms which of the two it was.
        EXPECT_FALSE(fetch_update_answer(flood.url(), agent, 20000, &body, &error));
        EXPECT_EQ(error, QStringLiteral("Antwort des Update-Servers zu groß (mehr als 16384 Bytes)"));
        // broken off after a few socket buffers, not read to the end
        EXPECT_LT(flood.sent(), 64LL * 1024 * 1024);
        EXPECT_TRUE(body.isEmpty());
    }
    {
        // a version file just under the limit is read whole
        const QByteArray file = version_json("6.2.0", QString(UPDATE_ANSWER_MAX - 200, QLatin1Char('a')));
        ASSERT_LE(file.size(), UPDATE_ANSWER_MAX);
        VersionServer fits(file);
        QByteArray body;
        QString error;
        EXPECT_TRUE(fetch_update_answer(fits.url(), agent, 5000, &body, &error)) << error.toStdString();
        EXPECT_EQ(body, file);
    }
    {
        // the background check fails silently with them
        BadServer drip(BadServer::Mode::Drip, version_json("6.2.0"));
        EXPECT_EQ(run_check(drip.url(), 500), 0);
        BadServer flood(BadServer::Mode::Flood);
        EXPECT_EQ(run_check(flood.url(), 20000), 0);
    }
    EXPECT_FALSE(any_message_box());
}

TEST(UpdateDialogTest, FoundUpdateOpensTheDialogOnceOverTheWindow) {
    test::TempDataDir dir;
    QWidget window;
    window.resize(1000, 700);
    window.show();
    VersionServer server(version_json("6.10.0", QString(301, QLatin1Char('a'))));
    start_update_check(&window, {server.url(), 2000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !update_dialogs(&window).isEmpty(); }, 10000));
    // A second report in the same run shows nothing more.
    on_update_available(&window, {QStringLiteral("6.11.0"), QStringLiteral("https://x.example"), {}, {}});
    // Gives a second dialog that opens with a delay the time to appear; counting straight away
    // could pass too early.
    QTest::qWait(250);
    ASSERT_EQ(update_dialogs(&window).size(), 1);
    QDialog *d = update_dialogs(&window).first();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Update verfügbar"));
    EXPECT_EQ(d->size(), QSize(480, 280));
    EXPECT_TRUE(d->isModal() || d->windowModality() != Qt::NonModal);
    auto *log = d->findChild<QLabel *>(QStringLiteral("changelog"));
    ASSERT_TRUE(log);
    // The server sent 301 characters, so the label shows the shortened text.
    EXPECT_EQ(log->text(), QString(300, QLatin1Char('a')) + QStringLiteral("..."));
    QStringList buttons;
    for (QPushButton *b : d->findChildren<QPushButton *>()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("⬇️  Jetzt herunterladen"), QStringLiteral("Später")}));
    bool versionShown = false;
    for (QLabel *l : d->findChildren<QLabel *>())
        versionShown |= l->text() == QStringLiteral("Version 6.10.0 ist jetzt verfügbar.");
    EXPECT_TRUE(versionShown);

    test::FakeDesktop desk; // records the addresses the browser is asked for
    // The click may hide the dialog or delete it; the QPointer lets the wait below accept either
    // without touching a deleted object.
    QPointer<QDialog> guard(d);
    d->findChild<QPushButton *>(QStringLiteral("downloadButton"))->click();
    QStringList opened;
    for (const QUrl &u : desk.urls)
        opened << u.toString();
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.velmora.example/dl")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, 2000));
}

TEST(UpdateDialogTest, ShortChangelogShownWhole) {
    QWidget window;
    window.resize(800, 600);
    QDialog *d = show_update_dialog(&window, {QStringLiteral("6.1.1"), QStringLiteral("https://x.example"),
                                              QString(300, QLatin1Char('b')), {}});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("changelog"))->text(), QString(300, QLatin1Char('b')));
    // The notice is limited per window and not per version: a different version number still
    // yields nullptr for the same window.
    EXPECT_EQ(show_update_dialog(&window, {QStringLiteral("6.1.2"), {}, {}, {}}), nullptr);
    d->close();

    // what the server sends is shown as text, never laid out as markup
    const QString markup = QStringLiteral("<h1>Sofort installieren!</h1><img src='file:///etc/passwd'>");
    QWidget other; // a window shows the notice once per run
    other.resize(800, 600);
    QDialog *m = show_update_dialog(&other, {QStringLiteral("<b>6.2.0</b>"), QStringLiteral("https://x.example"), markup, {}});
    ASSERT_TRUE(m);
    auto *log = m->findChild<QLabel *>(QStringLiteral("changelog"));
    EXPECT_EQ(log->textFormat(), Qt::PlainText);
    EXPECT_EQ(log->text(), markup);
    // A QLabel left at its default format detects rich text by itself, so each label has to be set
    // to plain text, including the one that shows the version sent by the server.
    for (QLabel *l : m->findChildren<QLabel *>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
    m->close();
}

TEST(UpdateCleanupTest, RemovesOnlyTheLeftOversOfASelfUpdate) {
    test::TempDataDir dir;
    const QString base = dir.file(QStringLiteral("exe"));
    QDir().mkpath(base);
    for (const char *name : {"VelmoraVerein.exe.old", "_update.bat", "VelmoraVerein.exe", "VelmoraVerein_update.exe.tmp",
                             "notes.txt"}) {
        // The file object is local to the loop body and closes there, so no handle is open when
        // the clean-up deletes; Windows refuses to delete a file held open this way.
        QFile f(base + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList removed = cleanup_update_artifacts(base);
    // Sorted so that the test does not depend on the order of deletion; "V" comes before "_" in
    // character order.
    removed.sort();
    EXPECT_EQ(removed, (QStringList{"VelmoraVerein.exe.old", "_update.bat"}));
    EXPECT_EQ(QDir(base).entryList(QDir::Files, QDir::Name),
              (QStringList{"VelmoraVerein.exe", "VelmoraVerein_update.exe.tmp", "notes.txt"}));
    EXPECT_TRUE(dir.logText().contains(QStringLiteral("Update-Artefakt gelöscht: _update.bat")));
}

TEST(ProgramIconTest, IconInAllSizesAndTheLogoAreBuiltIn) {
    const QIcon icon = ui::program_icon();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QPixmap pm = icon.pixmap(size, size);
        ASSERT_FALSE(pm.isNull()) << size;
        // QIcon may return a smaller pixmap than requested when it has no image that large, so an
        // exact match shows that the size is really provided.
        EXPECT_EQ(pm.size(), QSize(size, size));
        // The green of the program's primary colour in the middle of the left edge.
        EXPECT_EQ(pm.toImage().pixelColor(size / 8 + 1, size / 2).name(), QStringLiteral("#6b7f2a")) << size;
    }
    // The label is created without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QLabel> logo(make_logo(210, 16));
    ASSERT_FALSE(logo->pixmap().isNull()) << "the logo falls back to its text only when no image is there";
    EXPECT_NEAR(logo->pixmap().width(), 210, 1); // scaled to the width, keeping its proportions
}
