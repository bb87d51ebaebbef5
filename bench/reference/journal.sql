-- The journal of fiscal year 2025 (all types), as bare SQL.
SELECT count(*), sum(length(belegnr) + length(beschreibung) + length(k_name) + ifnull(length(g_name), 0) + n_belege) FROM (
SELECT b.id, b.datum, b.belegnr, b.buchungstyp, b.storniert, b.betrag, b.beschreibung,
       k.kontonr AS k_nr, k.bezeichnung AS k_name, k.typ AS k_typ,
       g.kontonr AS g_nr, g.bezeichnung AS g_name,
       z.bezeichnung AS za, p.name AS projekt,
       (SELECT COUNT(*) FROM belege bl WHERE bl.buchung_id = b.id) AS n_belege
FROM buchungen b
LEFT JOIN konten k ON k.id = b.konto_id
LEFT JOIN konten g ON g.id = b.gegenkonto_id
LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id
LEFT JOIN projekte p ON p.id = b.projekt_id
WHERE b.datum >= '2025-01-01' AND b.datum <= '2025-12-31' ORDER BY b.datum, b.id);
