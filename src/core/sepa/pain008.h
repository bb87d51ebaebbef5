#pragma once

// The collection file for the bank: an ISO 20022 pain.008 direct-debit
// initiation, written from one plain description of the run.

#include "util/decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

enum class Pain008Version { V001_02, V001_08 };
/// "001.02" / "001.08" as the command line takes it; nothing for others.
std::optional<Pain008Version> pain008_version(const QString &text);

/// The sequence of a debit under its mandate.
enum class Sequenz { Erst, Folge, Letzt, Einmal };
/// FRST, RCUR, FNAL, OOFF.
QString sequenz_code(Sequenz s);

struct Lastschrift {
    QString endToEndId; // the invoice number
    Decimal betrag;
    QString mandatsreferenz;
    QDate unterschrieben;
    Sequenz sequenz = Sequenz::Folge;
    QString schuldnerName;
    QString schuldnerIban;
    QString schuldnerBic; // may be empty (IBAN only)
    QString verwendungszweck;
};

struct Lastschriftlauf {
    QString nachrichtId;  // unique per file
    QDateTime erstellt;
    QDate faellig;        // the collection date
    QString glaeubigerName;
    QString glaeubigerIban;
    QString glaeubigerBic;
    QString glaeubigerId;
    QList<Lastschrift> lastschriften;
};

/// The German reasons the run cannot be written, one line each (empty when
/// it can): no debits, an amount of 0 or less, a reference outside the
/// SEPA set or over 35 characters, a missing signature date, an invalid
/// creditor identifier, a collection date that is no TARGET business day
/// (the next possible one named), and in 001.02 a debtor without a BIC,
/// which the Austrian banks require there.
QStringList lastschriftlauf_fehler(const Lastschriftlauf &lauf, Pain008Version version);

/// The pain.008 document of the run: one payment information block per
/// sequence type (all on the run's collection date), number of
/// transactions and control sums exact, names and texts in the banks'
/// character set and lengths. The caller has checked references, IBANs,
/// amounts and the date.
QByteArray pain008_xml(const Lastschriftlauf &lauf, Pain008Version version);

} // namespace velmora
