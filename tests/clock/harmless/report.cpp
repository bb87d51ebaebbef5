// Names that only look like clock reads: a date column, a QDateTime's own
// time of day, a date picker's current date, a monotonic timer.
#include <QDateTime>
#include <QElapsedTimer>
const char *kSql = "SELECT datetime(zeitpunkt), strftime('%Y', datum) FROM audit_log";
int hour(const QDateTime &d) { return d.time().hour(); }
struct Picker { QDate currentDate() const { return {}; } };
qint64 elapsed() { QElapsedTimer t; t.start(); return t.elapsed(); }
