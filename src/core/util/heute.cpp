#include "util/heute.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velmora {

namespace {

#ifdef VELMORA_TEST_CLOCK
/// The fixed start of a test run, or an invalid value outside tests.
QDateTime test_start() {
    const QByteArray fixed = qgetenv("VELMORA_TEST_HEUTE");
    if (fixed.isEmpty())
        return {};
    const QString text = QString::fromLatin1(fixed);
    QDateTime start = QDateTime::fromString(text, Qt::ISODate);
    if (!start.isValid() || !text.contains(QLatin1Char('T'))) {
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        if (!d.isValid())
            return {};
        start = QDateTime(d, QTime(12, 0));
    }
    return start;
}

/// The test clock: the fixed start plus the real time passed since the
/// first reading in this run (milliseconds since the epoch, inherited by the
/// programs a test starts).
QDateTime test_jetzt(const QDateTime &start) {
    const qint64 real = QDateTime::currentMSecsSinceEpoch();
    bool ok = false;
    qint64 seit = qEnvironmentVariable("VELMORA_TEST_SEIT").toLongLong(&ok);
    if (!ok) {
        seit = real;
        qputenv("VELMORA_TEST_SEIT", QByteArray::number(seit));
    }
    return start.addMSecs(qMax<qint64>(0, real - seit));
}
#endif

} // namespace

QDateTime jetzt() {
#ifdef VELMORA_TEST_CLOCK
    const QDateTime start = test_start();
    if (start.isValid())
        return test_jetzt(start).toLocalTime();
#endif
    return QDateTime::currentDateTime();
}

QDateTime jetzt_utc() { return jetzt().toUTC(); }

QDate heute() { return jetzt().date(); }

QByteArray log_zeitstempel() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm t{};
#ifdef Q_OS_WIN
    localtime_s(&t, &secs);
#else
    localtime_r(&secs, &t);
#endif
    char buf[80]; // room for any int the C library might give
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d,%03d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ms);
    return QByteArray(buf);
}

QString jetzt_text() { return jetzt().toString(QString::fromLatin1(kZeitstempelFormat)); }

} // namespace velmora
