/*
 * Returns the system's current date, or, in builds with the test clock, a valid ISO date from the
 * environment.
 */
#include "util/heute.h"

#include <QByteArray>
#include <QtGlobal>

namespace velmora {

QDate heute() {
#ifdef VELMORA_TEST_CLOCK
    const QByteArray fixed = qgetenv("VELMORA_TEST_HEUTE");
    if (!fixed.isEmpty()) {
        const QDate d = QDate::fromString(QString::fromLatin1(fixed), Qt::ISODate);
        if (d.isValid())
            return d;
    }
#endif
    return QDate::currentDate();
}

} // namespace velmora
