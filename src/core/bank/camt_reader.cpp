// The camt reader: ISO 20022 bank-to-customer statements (camt.053) and
// debit/credit notifications (camt.054), read by local element names so
// that every version and the Austrian STUZZA namespace go through one path.

#include "bank/kontoauszug.h"

#include "util/errors.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <vector>

namespace velmora::bank {
namespace {

// baum calls itself once per nesting level, so this bounds the call stack. An entry starts at
// depth 1, and an element at depth 65 gets the file refused.
constexpr int kMaxTiefe = 64;

// Marked noreturn because callers go on without a return of their own: betrag_aus, for one,
// dereferences its pointer right after the null check.
[[noreturn]] void ablehnen(const QString &text) { throw InputError(text); }

/// One element of an entry with its text and children, enough to read the
/// entry by paths of local names.
struct Knoten {
    QString name;
    // Only the element's own characters; the text of its children stays with them.
    QString text;
    // The Ccy attribute, filled for Amt elements and empty for others.
    QString ccy;
    std::vector<Knoten> kinder;

    const Knoten *kind(QStringView n) const {
        for (const Knoten &k : kinder)
            if (k.name == n) return &k;
        return nullptr;
    }
    /// The first element along a path of child names ("Refs/EndToEndId").
    const Knoten *pfad(QStringView p) const {
        // Takes the first match at each level and does not go back: if the first Refs lacks
        // EndToEndId, the result is null even when a second Refs has one.
        const Knoten *k = this;
        for (QStringView teil : p.split(u'/')) {
            k = k->kind(teil);
            if (!k) return nullptr;
        }
        return k;
    }
    // A missing element and an empty one both give an empty string, so callers test isEmpty() and
    // need no null check.
    QString wert(QStringView p) const {
        const Knoten *k = pfad(p);
        return k ? k->text.trimmed() : QString();
    }
    // The pointers lead into kinder and hold only while this node lives unchanged.
    std::vector<const Knoten *> alle(QStringView n) const {
        std::vector<const Knoten *> r;
        for (const Knoten &k : kinder)
            if (k.name == n) r.push_back(&k);
        return r;
    }
};

// Walks the file once, from Document through the message to each statement, and turns every child
// of a statement into a Knoten tree before looking at it. Each reading step consumes its element
// up to the end tag, so the calling loop next sees a sibling or its own parent's end. An object
// reads one file; any refusal leaves as InputError and no partial result is returned.
class Leser {
public:
    Leser(const QString &text, qint64 maxGroesse) : m_text(text), m_xml(text) { Q_UNUSED(maxGroesse); }

    AuszugDatei lesen() {
        AuszugDatei datei;
        bool wurzel = false;
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            pruefe_token(t);
            if (t != QXmlStreamReader::StartElement) continue;
            // The first element must be Document; its namespace carries the version that
            // format_aus looks for. After it, only the two message elements are accepted at this
            // level.
            if (!wurzel) {
                wurzel = true;
                if (m_xml.name() != u"Document") ablehnen(unbekanntes_format_text());
                datei.namensraum = m_xml.namespaceUri().toString();
                continue;
            }
            const QStringView n = m_xml.name();
            if (n == u"BkToCstmrStmt" || n == u"BkToCstmrDbtCdtNtfctn") {
                datei.format = format_aus(datei.namensraum, n == u"BkToCstmrStmt");
                nachricht_lesen(datei);
            } else {
                ablehnen(unbekanntes_format_text());
            }
        }
        if (m_xml.hasError()) xml_fehler();
        // A Document without any message is well-formed XML but leaves the format empty, so it is
        // refused here.
        if (datei.format.isEmpty()) ablehnen(unbekanntes_format_text());
        return datei;
    }

private:
    void pruefe_token(QXmlStreamReader::TokenType t) {
        // Every loop passes each token through here, so a DTD is refused as soon as it is met,
        // before any element is read. The predefined references for characters such as the
        // ampersand arrive as ordinary characters and are not affected.
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
            ablehnen(QStringLiteral("Die Datei enthält eine DTD oder Entitäten. Solche Dateien werden aus "
                                    "Sicherheitsgründen nicht gelesen; ein Kontoauszug der Bank enthält keine."));
        if (t == QXmlStreamReader::Invalid) xml_fehler();
    }

    [[noreturn]] void xml_fehler() {
        ablehnen(QStringLiteral("Die XML-Datei ist fehlerhaft (Zeile %1, Spalte %2): %3")
                     .arg(m_xml.lineNumber())
                     .arg(m_xml.columnNumber())
                     .arg(m_xml.errorString()));
    }

    static QString format_aus(const QString &ns, bool stmt) {
        static const QRegularExpression re(QStringLiteral("camt\\.05[34]\\.001\\.\\d\\d"));
        const auto m = re.match(ns);
        // A namespace ending in camt.053.001.08 gives just that name. When the namespace has no
        // such part, or names the other message kind, the element found decides and the result is
        // the bare camt.053 or camt.054.
        if (m.hasMatch()) {
            const QString f = m.captured(0);
            if (f.startsWith(stmt ? QStringLiteral("camt.053") : QStringLiteral("camt.054"))) return f;
        }
        return stmt ? QStringLiteral("camt.053") : QStringLiteral("camt.054");
    }

    /// The children of BkToCstmrStmt / BkToCstmrDbtCdtNtfctn.
    void nachricht_lesen(AuszugDatei &datei) {
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            pruefe_token(t);
            // Children are consumed whole, including those of no interest, so the first end tag
            // seen here is the message's own.
            if (t == QXmlStreamReader::EndElement) return;
            if (t != QXmlStreamReader::StartElement) continue;
            if (m_xml.name() == u"Stmt" || m_xml.name() == u"Ntfctn")
                auszug_lesen(datei);
            else
                baum(1); // GrpHdr and the like
        }
    }

    void auszug_lesen(AuszugDatei &datei) {
        Auszug a;
        // Counts every Ntry, also those skipped later as not booked, so that the number in
        // messages and fall-back keys is the entry's place in the file.
        int eintrag = 0;
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            pruefe_token(t);
            if (t == QXmlStreamReader::EndElement) break;
            if (t != QXmlStreamReader::StartElement) continue;
            const QStringView n = m_xml.name();
            if (n == u"Ntry") {
                // After the start tag the reader stands just behind it, and well-formed XML has no
                // raw angle bracket inside an attribute, so the nearest one backwards opens this
                // Ntry. It must be taken before baum moves the reader on.
                const qsizetype start = m_text.lastIndexOf(u'<', m_xml.characterOffset() - 1);
                const Knoten k = baum(1);
                // baum has stopped behind the closing tag, so the slice is the complete element
                // with both tags.
                const QString original = m_text.mid(start, m_xml.characterOffset() - start);
                ++eintrag;
                eintrag_lesen(a, datei, k, eintrag, original);
                continue;
            }
            const Knoten k = baum(1);
            if (n == u"Id")
                a.auszugId = k.text.trimmed();
            else if (n == u"LglSeqNb")
                a.lglSeqNb = k.text.trimmed();
            else if (n == u"ElctrncSeqNb" && a.lglSeqNb.isEmpty())
                m_elektronisch = k.text.trimmed();
            else if (n == u"Acct") {
                a.kontoIban = iban_normal(k.wert(u"Id/IBAN"));
                // Accounts without an IBAN are identified by the bank's own number, kept as
                // written.
                if (a.kontoIban.isEmpty()) a.kontoIban = k.wert(u"Id/Othr/Id");
            } else if (n == u"Bal")
                saldo_lesen(a, k);
        }
        // the fall-back key needs the sequence number, known only now when
        // it follows the entries (it never does in practice)
        const QString seq = !a.lglSeqNb.isEmpty() ? a.lglSeqNb : !m_elektronisch.isEmpty() ? m_elektronisch : a.auszugId;
        // Only lines for which the bank gave no reference are still without a key. The second
        // transaction of entry 4 in statement 17 gets the account, then 17, then 4.2, joined by
        // bars.
        for (AuszugZeile &z : a.zeilen)
            if (z.schluessel.isEmpty()) z.schluessel = a.kontoIban + u'|' + seq + u'|' + z.positionText;
        // The member outlives this statement; left filled, it would lend its number to a following
        // statement that has none.
        m_elektronisch.clear();
        datei.auszuege << std::move(a);
    }

    static QString datum_aus(const Knoten *k) {
        if (!k) return {};
        QString d = k->wert(u"Dt");
        // The date element holds either a plain date or a time stamp; 2024-03-15T08:30:00 is cut
        // to 2024-03-15. An absent date gives an empty string and the caller decides, while a date
        // that is present but invalid refuses the file.
        if (d.isEmpty()) d = k->wert(u"DtTm").left(10);
        if (d.isEmpty()) return {};
        if (!QDate::fromString(d, Qt::ISODate).isValid())
            ablehnen(QStringLiteral("Ungültiges Datum im Kontoauszug: '%1'").arg(d));
        return d;
    }

    static Decimal betrag_aus(const Knoten *amt, const QString &wo) {
        if (!amt) ablehnen(QStringLiteral("%1: Betrag fehlt.").arg(wo));
        const auto b = bank_betrag(amt->text.trimmed());
        if (!b)
            ablehnen(QStringLiteral("%1: Betrag '%2' ist kein gültiger Betrag (höchstens zwei Nachkommastellen, "
                                    "unter 1.000.000.000 €).")
                         .arg(wo, amt->text.trimmed().left(40)));
        // An amount without a currency attribute is taken as euro.
        if (!amt->ccy.isEmpty() && amt->ccy != u"EUR")
            ablehnen(QStringLiteral("%1: Währung %2 wird nicht unterstützt (nur EUR).").arg(wo, amt->ccy.left(10)));
        return *b;
    }

    void saldo_lesen(Auszug &a, const Knoten &bal) {
        const QString cd = bal.wert(u"Tp/CdOrPrtry/Cd");
        // Other balance kinds leave before their amount is read, so they cannot cause a refusal.
        if (cd != u"OPBD" && cd != u"CLBD" && cd != u"PRCD") return;
        Saldo s;
        s.betrag = betrag_aus(bal.kind(u"Amt"), QStringLiteral("Saldo %1").arg(cd));
        // Balances carry their sign in the indicator: 150.00 with DBIT becomes -150.00.
        if (bal.wert(u"CdtDbtInd") == u"DBIT") s.betrag = -s.betrag;
        s.datum = datum_aus(bal.kind(u"Dt"));
        // OPBD replaces whatever opening balance is there, PRCD fills it only while empty. The
        // opening booked balance therefore wins in whichever order the two appear.
        if (cd == u"CLBD")
            a.schluss = s;
        else if (cd == u"OPBD" || !a.eroeffnung)
            a.eroeffnung = s;
    }

    static QString partei_name(const Knoten *p) {
        if (!p) return {};
        QString n = p->wert(u"Nm");
        // Newer message versions wrap the party in a Pty element, older ones hold the name
        // directly.
        if (n.isEmpty()) n = p->wert(u"Pty/Nm");
        return n;
    }

    // NOTPROVIDED is the SEPA filler for a missing reference. It has to count as empty, because
    // references become line keys and all lines with the filler would otherwise share one.
    static QString ref_ok(const QString &r) { return r.compare(u"NOTPROVIDED", Qt::CaseInsensitive) == 0 ? QString() : r; }

    void eintrag_lesen(Auszug &a, AuszugDatei &datei, const Knoten &n, int nr, const QString &original) {
        const QString wo = QStringLiteral("Eintrag %1").arg(nr);
        QString sts = n.wert(u"Sts");
        // Older versions write the status as text of Sts, newer ones in a Cd child.
        if (sts.isEmpty()) sts = n.wert(u"Sts/Cd");
        if (sts != u"BOOK") {
            ++datei.uebergangen;
            return;
        }
        // Holds what the entry states for all its transactions; each resulting line starts as a
        // copy and adds its own details.
        AuszugZeile basis;
        basis.betrag = betrag_aus(n.kind(u"Amt"), wo);
        const QString cdi = n.wert(u"CdtDbtInd");
        if (cdi != u"CRDT" && cdi != u"DBIT") ablehnen(QStringLiteral("%1: Soll/Haben-Kennzeichen fehlt.").arg(wo));
        basis.richtung = cdi == u"CRDT" ? Richtung::Gutschrift : Richtung::Lastschrift;
        basis.buchungsdatum = datum_aus(n.kind(u"BookgDt"));
        if (basis.buchungsdatum.isEmpty()) ablehnen(QStringLiteral("%1: Buchungsdatum fehlt.").arg(wo));
        basis.valutadatum = datum_aus(n.kind(u"ValDt"));
        basis.bankReferenz = ref_ok(n.wert(u"AcctSvcrRef"));
        basis.eintragReferenz = ref_ok(n.wert(u"NtryRef"));
        basis.zusatzinfo = n.wert(u"AddtlNtryInf");
        basis.bankCode = bank_code(n.kind(u"BkTxCd"));
        basis.originaltext = original;

        std::vector<const Knoten *> txs;
        for (const Knoten *d : n.alle(u"NtryDtls"))
            for (const Knoten *t : d->alle(u"TxDtls")) txs.push_back(t);

        // a batch becomes one line per transaction when the transactions'
        // own amounts add up to the entry's
        bool aufteilen = txs.size() > 1;
        // An entry of 60.00 CRDT with transactions of 25.00 and 40.00 CRDT and 5.00 DBIT sums to
        // 60.00 and is split into three lines. If they came to 55.00, it would stay one line of
        // 60.00, so the lines always add up to what the bank booked.
        if (aufteilen) {
            Decimal summe;
            for (const Knoten *t : txs) {
                const Knoten *amt = tx_betrag(*t);
                // Tested before betrag_aus, which would refuse the whole file; a missing or
                // foreign amount in a detail only means that the entry stays whole.
                if (!amt || (!amt->ccy.isEmpty() && amt->ccy != u"EUR")) {
                    aufteilen = false;
                    break;
                }
                const Decimal b = betrag_aus(amt, wo);
                summe += (t->wert(u"CdtDbtInd").isEmpty() || t->wert(u"CdtDbtInd") == cdi) ? b : -b;
            }
            if (aufteilen && summe != basis.betrag) aufteilen = false;
        }
        if (!aufteilen) {
            AuszugZeile z = basis;
            z.position = nr;
            z.positionText = QString::number(nr);
            if (!txs.empty()) tx_lesen(z, *txs.front());
            if (txs.size() > 1) {
                // the batch as a whole: the texts of all transactions
                QStringList texte;
                for (const Knoten *t : txs) texte << ustrd(*t);
                texte.removeAll(QString());
                z.verwendungszweck = texte.join(QStringLiteral(" | "));
            }
            // Runs after tx_lesen, which may have filled the reference from the transaction.
            // Without one the key stays empty until auszug_lesen builds the fall-back.
            if (z.schluessel.isEmpty() && !z.bankReferenz.isEmpty()) z.schluessel = z.bankReferenz;
            a.zeilen << std::move(z);
            return;
        }
        int i = 0;
        for (const Knoten *t : txs) {
            ++i;
            AuszugZeile z = basis;
            z.position = nr;
            z.positionText = QStringLiteral("%1.%2").arg(nr).arg(i);
            z.betrag = betrag_aus(tx_betrag(*t), wo);
            const QString tcdi = t->wert(u"CdtDbtInd");
            // Must come before tx_lesen, which uses the direction to choose between debtor and
            // creditor. A transaction without its own indicator keeps the entry's.
            if (tcdi == u"CRDT" || tcdi == u"DBIT") z.richtung = tcdi == u"CRDT" ? Richtung::Gutschrift : Richtung::Lastschrift;
            tx_lesen(z, *t);
            // The transaction's own reference is the key where there is one. Otherwise the entry's
            // reference gets the running number, ABC/1 and ABC/2, since alone it would be the same
            // for every line of the batch.
            const QString txRef = ref_ok(t->wert(u"Refs/AcctSvcrRef"));
            if (!txRef.isEmpty())
                z.schluessel = txRef;
            else if (!basis.bankReferenz.isEmpty())
                z.schluessel = basis.bankReferenz + u'/' + QString::number(i);
            a.zeilen << std::move(z);
        }
    }

    static const Knoten *tx_betrag(const Knoten &t) {
        if (const Knoten *k = t.kind(u"Amt")) return k;
        if (const Knoten *k = t.pfad(u"AmtDtls/TxAmt/Amt")) return k;
        // The instructed amount comes last because it can differ from what was booked, for example
        // after a currency conversion. The result may be null.
        return t.pfad(u"AmtDtls/InstdAmt/Amt");
    }

    static QString ustrd(const Knoten &t) {
        QStringList teile;
        if (const Knoten *r = t.kind(u"RmtInf"))
            for (const Knoten *u : r->alle(u"Ustrd")) teile << u->text.trimmed();
        teile.removeAll(QString());
        return teile.join(u' ');
    }

    static QString bank_code(const Knoten *b) {
        if (!b) return {};
        // The ISO code is preferred and joined as in PMNT/RCDT/ESCT; the bank's own code is used
        // only without it, followed by an at sign and the issuer if named.
        const QString d = b->wert(u"Domn/Cd");
        if (!d.isEmpty()) {
            QStringList t{d, b->wert(u"Domn/Fmly/Cd"), b->wert(u"Domn/Fmly/SubFmlyCd")};
            t.removeAll(QString());
            return t.join(u'/');
        }
        const QString p = b->wert(u"Prtry/Cd");
        const QString issr = b->wert(u"Prtry/Issr");
        return issr.isEmpty() ? p : p + u'@' + issr;
    }

    static void tx_lesen(AuszugZeile &z, const Knoten &t) {
        z.endToEndId = ref_ok(t.wert(u"Refs/EndToEndId"));
        z.mandatsId = ref_ok(t.wert(u"Refs/MndtId"));
        if (z.bankReferenz.isEmpty()) z.bankReferenz = ref_ok(t.wert(u"Refs/AcctSvcrRef"));
        // The other party is the debtor when money came in and the creditor when it went out;
        // name, IBAN and BIC all follow this choice.
        const bool gut = z.richtung == Richtung::Gutschrift;
        if (const Knoten *p = t.kind(u"RltdPties")) {
            z.gegenName = partei_name(p->kind(gut ? u"Dbtr" : u"Cdtr"));
            z.gegenIban = iban_normal(p->wert(gut ? u"DbtrAcct/Id/IBAN" : u"CdtrAcct/Id/IBAN"));
        }
        if (const Knoten *ag = t.kind(u"RltdAgts")) {
            const Knoten *f = ag->pfad(gut ? u"DbtrAgt/FinInstnId" : u"CdtrAgt/FinInstnId");
            // Newer versions call the element BICFI, older ones BIC.
            if (f) z.gegenBic = !f->wert(u"BICFI").isEmpty() ? f->wert(u"BICFI") : f->wert(u"BIC");
        }
        if (const Knoten *r = t.kind(u"RmtInf")) {
            for (const Knoten *s : r->alle(u"Strd")) {
                const QString ref = s->wert(u"CdtrRefInf/Ref");
                if (!ref.isEmpty()) {
                    z.glaeubigerReferenz = ref;
                    break;
                }
            }
        }
        z.verwendungszweck = ustrd(t);
        z.rueckgabeGrund = t.wert(u"RtrInf/Rsn/Cd");
        if (z.zusatzinfo.isEmpty()) z.zusatzinfo = t.wert(u"AddtlTxInf");
    }

    /// Reads the element just started into a tree, up to its end.
    Knoten baum(int tiefe) {
        // Expects the reader on a start tag and leaves it on the matching end tag, which is what
        // the calling loops count on.
        if (tiefe > kMaxTiefe) ablehnen(QStringLiteral("Die XML-Datei ist zu tief verschachtelt."));
        Knoten k;
        k.name = m_xml.name().toString();
        if (k.name == u"Amt") k.ccy = m_xml.attributes().value(QStringLiteral("Ccy")).toString();
        while (!m_xml.atEnd()) {
            const auto t = m_xml.readNext();
            pruefe_token(t);
            if (t == QXmlStreamReader::StartElement)
                k.kinder.push_back(baum(tiefe + 1));
            else if (t == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                k.text += m_xml.text();
            else if (t == QXmlStreamReader::EndElement)
                return k;
        }
        if (m_xml.hasError()) xml_fehler();
        return k;
    }

    // The same string the reader runs over, so its character offsets can index it. Being a
    // reference, it needs the caller's string to outlive this object.
    const QString &m_text;
    QXmlStreamReader m_xml;
    QString m_elektronisch;
};

} // namespace

AuszugDatei lies_camt(const QByteArray &daten, qint64 maxGroesse) {
    if (daten.size() > maxGroesse)
        throw InputError(QStringLiteral("Die Datei ist zu groß (%1 MB, höchstens %2 MB).")
                             .arg(daten.size() / (1024 * 1024))
                             .arg(maxGroesse / (1024 * 1024)));
    // The statement's encoding as declared (camt files are UTF-8); the text
    // is decoded here so that each entry's original text can be kept.
    QString kodierung = QStringLiteral("UTF-8");
    // Searched in the first 200 bytes read as Latin-1, which works before the encoding is known
    // because every byte maps to one character. Without a declaration UTF-8 is assumed.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const auto m = decl.match(QString::fromLatin1(daten.left(200)));
    if (m.hasMatch()) kodierung = m.captured(1).toUpper();
    QString text;
    if (kodierung == u"UTF-8" || kodierung == u"UTF8") {
        // Stateless makes a sequence cut off at the end of the data count as an error instead of
        // being held back for a next call.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = dec(daten);
        if (dec.hasError())
            throw InputError(QStringLiteral("Die Datei ist nicht gültig UTF-8-kodiert, wie sie es angibt."));
    } else if (kodierung == u"ISO-8859-1" || kodierung == u"LATIN1" || kodierung == u"ISO-8859-15") {
        text = QString::fromLatin1(daten);
    } else {
        throw InputError(QStringLiteral("Die Zeichenkodierung '%1' wird nicht unterstützt (erwartet: UTF-8).")
                             .arg(kodierung.left(20)));
    }
    // The prolog pattern below allows only white space before the declaration and would not match
    // behind a byte order mark.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // the declaration is dropped, the text is decoded already
    static const QRegularExpression prolog(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    text.remove(prolog);
    Leser l(text, maxGroesse);
    return l.lesen();
}

} // namespace velmora::bank
