/*
 * Checks a direct-debit run and writes it as a pain.008 XML document. lastschriftlauf_fehler only
 * reports; pain008_xml does not call it and writes what it is given, so the check has to come
 * first. The document is produced strictly front to back through the local Writer, which wraps
 * QXmlStreamWriter and keeps the schema version, so the differences between 001.02 and 001.08 stay
 * inside it. Elements are nested by pairing open and close by hand, and the order of the calls is
 * the order in the file.
 */
#include "sepa/pain008.h"

#include "sepa/sepa_regeln.h"

#include <QXmlStreamWriter>

namespace velmora {

// The match is exact: " 001.08" or "pain.008.001.08" gives nothing, and no default version is
// chosen here.
std::optional<Pain008Version> pain008_version(const QString &text) {
    if (text == QStringLiteral("001.02"))
        return Pain008Version::V001_02;
    if (text == QStringLiteral("001.08"))
        return Pain008Version::V001_08;
    return std::nullopt;
}

QString sequenz_code(Sequenz s) {
    switch (s) {
    case Sequenz::Erst: return QStringLiteral("FRST");
    case Sequenz::Folge: return QStringLiteral("RCUR");
    case Sequenz::Letzt: return QStringLiteral("FNAL");
    case Sequenz::Einmal: return QStringLiteral("OOFF");
    }
    // Reached only by a value outside the enum, since the switch covers its four names and has no
    // default.
    return QStringLiteral("RCUR");
}

namespace {

// Splits whole cents with integer arithmetic, so no binary rounding can creep in: 123450 cents
// give 1234 and 50, and 5 cents give "0.05" because the remainder is padded to two digits. Expects
// an amount of 0 or more, as the remainder of a negative one would carry its own minus sign.
QString betrag_text(const Decimal &d) {
    // two decimals, a point, no grouping: "1234.50"
    return QString::number(d.cents() / 100) + u'.' +
           QStringLiteral("%1").arg(d.cents() % 100, 2, 10, QLatin1Char('0'));
}

// Writes into the caller's byte array by pointer, so that array has to outlive the writer;
// pain008_xml declares it first for this reason.
class Writer {
  public:
    Writer(QByteArray &out, Pain008Version v) : m_x(&out), m_v(v) { m_x.setAutoFormatting(true); }

    void start() {
        m_x.writeStartDocument();
        m_x.writeStartElement(m_v == Pain008Version::V001_02 ? QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.008.001.02")
                                                            : QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.008.001.08"),
                              QStringLiteral("Document"));
        // The other elements are written by bare name; this default namespace is what places them
        // in the schema. It has to follow the start of Document directly, while that tag can still
        // take declarations.
        m_x.writeDefaultNamespace(m_v == Pain008Version::V001_02 ? QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.008.001.02")
                                                                : QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.008.001.08"));
        m_x.writeStartElement(QStringLiteral("CstmrDrctDbtInitn"));
    }
    // Ends CstmrDrctDbtInitn and then Document, so each block opened after start() must already be
    // closed.
    void end() {
        m_x.writeEndElement();
        m_x.writeEndElement();
        m_x.writeEndDocument();
    }
    void el(const QString &name, const QString &text) { m_x.writeTextElement(name, text); }
    void open(const QString &name) { m_x.writeStartElement(name); }
    void close() { m_x.writeEndElement(); }
    void betrag(const QString &name, const Decimal &d) {
        m_x.writeStartElement(name);
        // The currency is an attribute and has to be written before the text closes the start tag.
        m_x.writeAttribute(QStringLiteral("Ccy"), QStringLiteral("EUR"));
        m_x.writeCharacters(betrag_text(d));
        m_x.writeEndElement();
    }
    void konto(const QString &iban) {
        open(QStringLiteral("Id"));
        el(QStringLiteral("IBAN"), iban);
        close();
    }
    /// The bank by its BIC, or "NOTPROVIDED" when only the IBAN is known.
    void bank(const QString &bic) {
        open(QStringLiteral("FinInstnId"));
        if (bic.isEmpty()) {
            open(QStringLiteral("Othr"));
            el(QStringLiteral("Id"), QStringLiteral("NOTPROVIDED"));
            close();
        } else {
            // The element for the BIC is named differently in the two schemas; the rest of the
            // bank block is the same.
            el(m_v == Pain008Version::V001_02 ? QStringLiteral("BIC") : QStringLiteral("BICFI"), bic);
        }
        close();
    }
    QXmlStreamWriter m_x;
    Pain008Version m_v;
};

} // namespace

// Collects the findings instead of stopping at the first, so one attempt shows what has to be
// corrected in the whole run. IBANs are not looked at here.
QStringList lastschriftlauf_fehler(const Lastschriftlauf &lauf, Pain008Version version) {
    QStringList f;
    if (lauf.lastschriften.isEmpty())
        f << QStringLiteral("Der Lauf enthält keine Lastschrift.");
    if (const QString g = glaeubiger_id_fehler(lauf.glaeubigerId); !g.isEmpty())
        f << g;
    // The suggested day skips weekends and holidays together: for Good Friday, 3 April 2026, it
    // names Tuesday, 7 April.
    if (!ist_target_tag(lauf.faellig))
        f << QStringLiteral("Der %1 ist kein Bankarbeitstag für Lastschriften; frühestens möglich ist der %2.")
                 .arg(lauf.faellig.toString(QStringLiteral("dd.MM.yyyy")),
                      naechster_target_tag(lauf.faellig).toString(QStringLiteral("dd.MM.yyyy")));
    for (const Lastschrift &l : lauf.lastschriften) {
        // Prefix of the messages below, so that a finding can be traced to its debit in a long
        // run.
        const QString wer = QStringLiteral("%1 (%2)").arg(l.endToEndId, l.schuldnerName);
        if (l.betrag <= Decimal())
            f << QStringLiteral("%1: Der Betrag muss größer als 0 sein.").arg(wer);
        // Both references go into the file unchanged, whereas names pass through sepa_text; a bad
        // character must therefore be refused here.
        for (const QString &ref : {l.endToEndId, l.mandatsreferenz})
            if (!sepa_referenz_gueltig(ref) || ref.size() > 35)
                f << QStringLiteral("%1: Die Referenz „%2“ enthält Zeichen außerhalb des SEPA-Zeichensatzes oder ist "
                                    "länger als 35 Zeichen.")
                         .arg(wer, ref);
        if (!l.unterschrieben.isValid())
            f << QStringLiteral("%1: Das Mandat hat kein Unterschriftsdatum.").arg(wer);
        if (version == Pain008Version::V001_02 && l.schuldnerBic.isEmpty())
            f << QStringLiteral("%1: Der BIC fehlt; pain.008.001.02 verlangt ihn (mit Version 001.08 genügt die "
                                "IBAN).")
                     .arg(wer);
    }
    return f;
}

QByteArray pain008_xml(const Lastschriftlauf &lauf, Pain008Version version) {
    QByteArray out;
    Writer w(out, version);
    Decimal summe;
    // The header with the total comes before the debits in the file, so the sum needs a pass of
    // its own.
    for (const Lastschrift &l : lauf.lastschriften)
        summe += l.betrag;

    w.start();
    w.open(QStringLiteral("GrpHdr"));
    w.el(QStringLiteral("MsgId"), lauf.nachrichtId);
    w.el(QStringLiteral("CreDtTm"), lauf.erstellt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    w.el(QStringLiteral("NbOfTxs"), QString::number(lauf.lastschriften.size()));
    w.el(QStringLiteral("CtrlSum"), betrag_text(summe));
    w.open(QStringLiteral("InitgPty"));
    w.el(QStringLiteral("Nm"), sepa_text(lauf.glaeubigerName, 70));
    w.close();
    w.close();

    // one block per sequence type, in the order first, recurrent, final, one-off
    int block = 0;
    // The sequence type belongs to the payment block and not to the single debit, hence one block
    // per type. A debit has one sequence and lands in one block, so the block counts and sums add
    // up to those in the header.
    for (const Sequenz s : {Sequenz::Erst, Sequenz::Folge, Sequenz::Letzt, Sequenz::Einmal}) {
        // Points into lauf.lastschriften, which stays unchanged while the document is written.
        QList<const Lastschrift *> teil;
        Decimal teilSumme;
        for (const Lastschrift &l : lauf.lastschriften) {
            if (l.sequenz == s) {
                teil << &l;
                teilSumme += l.betrag;
            }
        }
        // Skipped before the counter moves, so block numbers have no gaps: a run with only
        // recurrent and one-off debits gets "-1" and "-2".
        if (teil.isEmpty())
            continue;
        w.open(QStringLiteral("PmtInf"));
        // SEPA identifiers hold at most 35 characters. Thirty from the message id, a dash and one
        // digit (there are at most four blocks) make 32.
        w.el(QStringLiteral("PmtInfId"), QStringLiteral("%1-%2").arg(lauf.nachrichtId.left(30)).arg(++block));
        w.el(QStringLiteral("PmtMtd"), QStringLiteral("DD"));
        w.el(QStringLiteral("BtchBookg"), QStringLiteral("true"));
        w.el(QStringLiteral("NbOfTxs"), QString::number(teil.size()));
        w.el(QStringLiteral("CtrlSum"), betrag_text(teilSumme));
        w.open(QStringLiteral("PmtTpInf"));
        w.open(QStringLiteral("SvcLvl"));
        w.el(QStringLiteral("Cd"), QStringLiteral("SEPA"));
        w.close();
        w.open(QStringLiteral("LclInstrm"));
        w.el(QStringLiteral("Cd"), QStringLiteral("CORE"));
        w.close();
        w.el(QStringLiteral("SeqTp"), sequenz_code(s));
        w.close();
        w.el(QStringLiteral("ReqdColltnDt"), lauf.faellig.toString(Qt::ISODate));
        w.open(QStringLiteral("Cdtr"));
        w.el(QStringLiteral("Nm"), sepa_text(lauf.glaeubigerName, 70));
        w.close();
        w.open(QStringLiteral("CdtrAcct"));
        w.konto(lauf.glaeubigerIban);
        w.close();
        w.open(QStringLiteral("CdtrAgt"));
        w.bank(lauf.glaeubigerBic);
        w.close();
        w.el(QStringLiteral("ChrgBr"), QStringLiteral("SLEV"));
        w.open(QStringLiteral("CdtrSchmeId"));
        w.open(QStringLiteral("Id"));
        w.open(QStringLiteral("PrvtId"));
        w.open(QStringLiteral("Othr"));
        w.el(QStringLiteral("Id"), lauf.glaeubigerId);
        w.open(QStringLiteral("SchmeNm"));
        w.el(QStringLiteral("Prtry"), QStringLiteral("SEPA"));
        // These five calls end SchmeNm, Othr, PrvtId, Id and CdtrSchmeId, in that order, so that
        // the debits below become children of PmtInf.
        w.close();
        w.close();
        w.close();
        w.close();
        w.close();
        for (const Lastschrift *l : std::as_const(teil)) {
            w.open(QStringLiteral("DrctDbtTxInf"));
            w.open(QStringLiteral("PmtId"));
            w.el(QStringLiteral("EndToEndId"), l->endToEndId);
            w.close();
            w.betrag(QStringLiteral("InstdAmt"), l->betrag);
            w.open(QStringLiteral("DrctDbtTx"));
            w.open(QStringLiteral("MndtRltdInf"));
            w.el(QStringLiteral("MndtId"), l->mandatsreferenz);
            w.el(QStringLiteral("DtOfSgntr"), l->unterschrieben.toString(Qt::ISODate));
            // Ends MndtRltdInf, then DrctDbtTx; the debtor's bank is a sibling of DrctDbtTx and
            // not part of it.
            w.close();
            w.close();
            w.open(QStringLiteral("DbtrAgt"));
            w.bank(l->schuldnerBic);
            w.close();
            w.open(QStringLiteral("Dbtr"));
            w.el(QStringLiteral("Nm"), sepa_text(l->schuldnerName, 70));
            w.close();
            w.open(QStringLiteral("DbtrAcct"));
            w.konto(l->schuldnerIban);
            w.close();
            // Tested after the conversion: a purpose made only of unsupported characters turns
            // into blanks and ends up empty, and then the whole RmtInf element is left out.
            const QString zweck = sepa_text(l->verwendungszweck, 140);
            if (!zweck.isEmpty()) {
                w.open(QStringLiteral("RmtInf"));
                w.el(QStringLiteral("Ustrd"), zweck);
                w.close();
            }
            w.close();
        }
        w.close();
    }
    w.end();
    return out;
}

} // namespace velmora
