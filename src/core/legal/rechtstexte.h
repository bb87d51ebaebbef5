#pragma once

#include <QMap>
#include <QString>

namespace velmora {

/// The maker's legal texts by key: haftungsausschluss, eula, agb, dsgvo,
/// widerruf, drittanbieter, kurzhinweis.
const QMap<QString, QString> &RECHTSTEXTE();
/// The text of a key, or an empty text for any other key.
QString get_rechtstext(const QString &key);
/// All long texts in one, after a rule of 80 "═".
QString get_all_rechtstexte();

} // namespace velmora
