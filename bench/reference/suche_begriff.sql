-- The search for a term, in the program's own statement: the ids of the 200
-- newest hits first, then their columns.
SELECT count(*) FROM (
SELECT b.id, b.datum, b.belegnr, b.betrag, b.beschreibung, k.kontonr, k.bezeichnung, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id),
       (SELECT GROUP_CONCAT(original_name, ', ') FROM
         (SELECT original_name FROM belege bn WHERE bn.buchung_id = b.id ORDER BY bn.id))
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
WHERE b.id IN (SELECT b.id FROM buchungen b WHERE 1=1 AND (b.belegnr LIKE '%@TERM@%' OR b.beschreibung LIKE '%@TERM@%'
   OR b.notiz LIKE '%@TERM@%'
   OR b.konto_id IN (SELECT ks.id FROM konten ks WHERE ks.kontonr LIKE '%@TERM@%' OR ks.bezeichnung LIKE '%@TERM@%')
   OR b.id IN (SELECT bs.buchung_id FROM belege bs WHERE bs.original_name LIKE '%@TERM@%'))
   ORDER BY +b.datum DESC, b.id DESC LIMIT 200)
ORDER BY b.datum DESC, b.id DESC);
