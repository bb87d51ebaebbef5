#pragma once

#include <QString>

namespace velmora {

class Connection;

/// The search index: two FTS5 tables with the trigram tokenizer, one over
/// the receipt number, description and note of every booking, one over the
/// original name of every attachment, plus an index of the bookings by
/// account and date. Both tables keep no copy of the texts (contentless,
/// no column sizes, no positions), so they cost only their token lists.
/// They keep the case of every letter: the search asks for each trigram in
/// every A–Z case variant, which is how LIKE compares.
///
/// The row key of an entry orders it as the search lists its booking: a
/// booking or attachment whose booking date is stored as YYYY-MM-DD gets
/// (YYYYMMDD << 32) + id (its own id: the booking's or the attachment's),
/// so walking the keys downwards walks the bookings newest first; any other
/// row (and the date 0000-00-00) gets -id. Triggers on `buchungen` and `belege` keep both tables in
/// step with every insert, change and deletion, in the same transaction.
inline const QString SUCHINDEX_BUCHUNGEN = QStringLiteral("buchungen_suche");
inline const QString SUCHINDEX_BELEGE = QStringLiteral("belege_suche");
/// The trigrams of each table (fts5vocab), read by range: a run of one or
/// two characters is found through the trigrams that begin with it, for
/// every indexed text ends in two characters U+0001.
inline const QString SUCHWOERTER_BUCHUNGEN = QStringLiteral("suchwoerter_buchungen");
inline const QString SUCHWOERTER_BELEGE = QStringLiteral("suchwoerter_belege");

/// The lowest key of a row dated as YYYY-MM-DD; keys below it belong to
/// rows without such a date (or with an id beyond 32 bits).
inline constexpr qint64 SUCHSCHLUESSEL_MIN = qint64(1) << 32;

/// The key of a row with this ISO date (YYYY-MM-DD) and id; with `id` 0 the
/// lowest and with `id` 0xFFFFFFFF the highest key of that date. 0 when the
/// date is not in that exact form.
qint64 suchschluessel(const QString &isoDatum, qint64 id);

/// Whether the books carry the search index (books of older versions do not).
bool suchindex_vorhanden(Connection &conn);

/// Creates the tables, the account index and the triggers where missing; a
/// table created here is filled from the bookings and attachments at once.
/// Does not commit.
void suchindex_anlegen(Connection &conn);

/// Empties both tables and fills them anew. Does not commit.
void suchindex_neu_aufbauen(Connection &conn);

} // namespace velmora
