#pragma once

#include "security/login.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velmora {

class Connection;

// ------------------------------------------------------------ fixed content

/// One duty of the association in financial matters.
struct Pflicht {
    QString titel;
    QString rechtsgrundlage;
    QString erklaerung;
    QString tipp;
};
/// The ten duty cards, in order.
const QList<Pflicht> &PFLICHTEN();

struct GesetzLink {
    QString label;
    QString url;
};
/// One law with links to its official text.
struct Gesetz {
    QString titel;
    QString untertitel;
    QString beschreibung;
    QList<GesetzLink> links;
};
/// The ten laws, in order.
const QList<Gesetz> &GESETZE();

struct FaqEintrag {
    QString frage;
    QString antwort;
};
/// The thirteen questions, in order.
const QList<FaqEintrag> &FAQ();

// ------------------------------------------------------------ checklists

/// How long a tick holds: once, per fiscal year or per project.
enum class CheckArt { Einmalig, ProWj, ProProjekt };

struct CheckItem {
    QString id;
    QString text;
};
struct CheckGruppe {
    QString id;
    QString titel;
    CheckArt art = CheckArt::Einmalig;
    QList<CheckItem> items;
};
/// The five groups A–E with their 51 items.
const QList<CheckGruppe> &CHECKLISTEN();
/// The group with this id, or nullptr.
const CheckGruppe *checkliste_gruppe(const QString &gruppeId);

/// The period key of a group: "einmalig", "wj:{label}" or "projekt:{name}".
/// Empty for a per-project group without a project.
QString periode_key(CheckArt art, const QString &wjLabel, const QString &projektName);
/// "📌 Einmalig", "🔄 {label}" or "🎪 {name}".
QString periode_badge(CheckArt art, const QString &wjLabel, const QString &projektName);
/// The key as the reset question shows it: "wj:" as "WJ ", "projekt:" as "Projekt: ".
QString periode_anzeige(const QString &periode);
/// "  {ticked}/{items} – {percent}%", the percentage rounded down.
QString fortschritt_text(int erledigt, int gesamt);
int fortschritt_prozent(int erledigt, int gesamt);

/// The five fiscal-year labels of the chooser: three years back to the next
/// year, oldest first; `aktuell` receives the current one.
QStringList checkliste_wj_labels(Connection &conn, const QDate &today, QString *aktuell = nullptr);
/// All project names, active projects first, each part by name.
QStringList checkliste_projekte(Connection &conn);

/// The ticks as stored: the pairs (item id, period) whose row says done.
class CheckStatus {
  public:
    bool erledigt(const QString &checkId, const QString &periode) const {
        return m_done.contains(checkId + QLatin1Char('\n') + periode);
    }
    int anzahl(const CheckGruppe &g, const QString &periode) const;
    void add(const QString &checkId, const QString &periode) { m_done.insert(checkId + QLatin1Char('\n') + periode); }

  private:
    QSet<QString> m_done;
};
/// Reads every row of the checklist table once.
CheckStatus load_check_status(Connection &conn);

/// One tick or untick.
struct CheckTick {
    QString checkId;
    QString periode;
    bool erledigt = true;
};
/// Stores the tick (replacing the row of the pair; an untick keeps a row
/// with erledigt 0) with the database's local time and the user's name.
/// Throws InputError for a user without the page, an unknown item or a
/// period that does not fit the item's group.
void set_check(const UserRecord &user, const CheckTick &tick);
/// Deletes the rows of this group's items for the period; other groups of
/// the same period keep theirs. Returns the number of rows deleted.
int reset_checkliste(const UserRecord &user, const QString &gruppeId, const QString &periode);

} // namespace velmora
