-- The search without a term: the 200 newest bookings with their columns.
SELECT count(*) FROM (
SELECT b.id, b.datum, b.belegnr, b.betrag, b.beschreibung, k.kontonr, k.bezeichnung, g.bezeichnung, z.bezeichnung, p.name,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id),
       (SELECT GROUP_CONCAT(original_name, ', ') FROM belege bn WHERE bn.buchung_id = b.id)
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN projekte p ON p.id = b.projekt_id
ORDER BY b.datum DESC, b.id DESC LIMIT 200);
