-- The income and expense statement of 2021: sums per account and type.
SELECT k.kontonr, k.bezeichnung, COALESCE(k.kategorie, '') AS kategorie, TOTAL(b.betrag) AS summe
 FROM buchungen b JOIN konten k ON k.id = b.konto_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= '2021-01-01' AND b.datum <= '2021-12-31'
 AND k.typ = 'Einnahme' AND k.aktiv = 1 GROUP BY k.id HAVING summe > 0 ORDER BY kategorie, k.kontonr;
SELECT k.kontonr, k.bezeichnung, COALESCE(k.kategorie, '') AS kategorie, TOTAL(b.betrag) AS summe
 FROM buchungen b JOIN konten k ON k.id = b.konto_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum >= '2021-01-01' AND b.datum <= '2021-12-31'
 AND k.typ = 'Ausgabe' AND k.aktiv = 1 GROUP BY k.id HAVING summe > 0 ORDER BY kategorie, k.kontonr;
-- and the cash and bank positions at the end of the year
SELECT TOTAL(CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) FROM buchungen b
 JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum <= '2021-12-31' AND z.bezeichnung = 'Kassa';
SELECT TOTAL(CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) FROM buchungen b
 JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum <= '2021-12-31' AND z.bezeichnung = 'Bank';
