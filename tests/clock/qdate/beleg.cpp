// a core file that takes today from the system instead of heute()
#include <QDate>
QString default_date() { return QDate::currentDate().toString(Qt::ISODate); }
