-- The dashboard's figures for fiscal year 2025, in the program's own statements.
SELECT COALESCE(SUM(b.betrag), 0) FROM buchungen b JOIN konten k ON k.id = b.konto_id
 WHERE +b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ = 'Einnahme' AND b.datum >= '2025-01-01' AND b.datum <= '2025-12-31';
SELECT COALESCE(SUM(b.betrag), 0) FROM buchungen b JOIN konten k ON k.id = b.konto_id
 WHERE +b.storniert = 0 AND b.buchungstyp = 'EA' AND k.typ = 'Ausgabe' AND b.datum >= '2025-01-01' AND b.datum <= '2025-12-31';
SELECT TOTAL(CASE WHEN z.bezeichnung = 'Kassa' THEN (CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) END),
       TOTAL(CASE WHEN z.bezeichnung = 'Bank' THEN (CASE WHEN k.typ IN ('Einnahme','Aktiv') THEN b.betrag ELSE -b.betrag END) END)
 FROM buchungen b JOIN konten k ON k.id = b.konto_id JOIN zahlungsarten z ON z.id = b.zahlungsart_id
 WHERE b.buchungstyp = 'EA' AND +b.storniert = 0 AND +b.datum <= '9999-12-31';
SELECT COUNT(*) FROM buchungen WHERE +storniert = 0 AND datum >= '2025-01-01' AND datum <= '2025-12-31';
SELECT COUNT(*) FROM buchungen WHERE storniert = 0;
SELECT COUNT(*) FROM mitglieder WHERE status = 'aktiv';
SELECT COUNT(*) FROM rechnungen WHERE status = 'offen';
SELECT COUNT(*) FROM buchungen b WHERE b.storniert = 0 AND NOT EXISTS (SELECT 1 FROM belege x WHERE x.buchung_id = b.id);
SELECT count(belegnr) FROM buchungen WHERE belegnr >= '2025-' AND belegnr < '2025.';
