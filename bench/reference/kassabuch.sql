-- The cash book of 2021 with its running balance.
SELECT count(*), max(stand) FROM (
SELECT b.id, b.datum, b.belegnr, k.kontonr, k.bezeichnung, b.beschreibung, b.betrag,
       SUM(CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) OVER (ORDER BY b.datum, b.id) AS stand
 FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND z.bezeichnung = 'Kassa'
 AND b.datum >= '2021-01-01' AND b.datum <= '2021-12-31' ORDER BY b.datum, b.id);
-- and the carried-forward position at the start of the year
SELECT TOTAL(CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) FROM buchungen b
 JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND b.datum <= '2020-12-31' AND z.bezeichnung = 'Kassa';
