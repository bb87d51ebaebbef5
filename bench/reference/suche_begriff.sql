-- The search for a term in every searched column: the 200 newest hits.
SELECT count(*) FROM (
SELECT b.id, b.datum, b.belegnr, b.betrag, b.beschreibung, k.kontonr, k.bezeichnung, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id),
       (SELECT GROUP_CONCAT(original_name, ', ') FROM belege bn WHERE bn.buchung_id = b.id)
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
WHERE b.belegnr LIKE '%@TERM@%' OR b.beschreibung LIKE '%@TERM@%' OR b.notiz LIKE '%@TERM@%'
   OR k.kontonr LIKE '%@TERM@%' OR k.bezeichnung LIKE '%@TERM@%'
   OR EXISTS (SELECT 1 FROM belege bs WHERE bs.buchung_id = b.id AND bs.original_name LIKE '%@TERM@%')
ORDER BY b.datum DESC, b.id DESC LIMIT 200);
