-- The search without a term, in the program's own statement: the 200 newest bookings.
SELECT count(*) FROM (
SELECT b.id, b.datum, b.belegnr, b.betrag, b.beschreibung, k.kontonr, k.bezeichnung, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id),
       (SELECT GROUP_CONCAT(original_name, ', ') FROM
         (SELECT original_name FROM belege bn WHERE bn.buchung_id = b.id ORDER BY bn.id))
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
WHERE b.id IN (SELECT b.id FROM buchungen b WHERE 1=1 ORDER BY b.datum DESC, b.id DESC LIMIT 200)
ORDER BY b.datum DESC, b.id DESC);
