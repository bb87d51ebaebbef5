-- The BAO export of 2021: the bookings and the audit trail as CSV.
.headers on
.mode csv
.once /dev/null
SELECT b.id, b.datum, b.belegnr, b.buchungstyp, k.kontonr, k.bezeichnung, k.typ, g.kontonr, g.bezeichnung,
       b.beschreibung, b.betrag, z.bezeichnung, b.storniert, b.notiz, u.anzeigename, b.erstellt_am, b.geaendert_am
 FROM buchungen b LEFT JOIN konten k ON k.id = b.konto_id LEFT JOIN konten g ON g.id = b.gegenkonto_id
 LEFT JOIN zahlungsarten z ON z.id = b.zahlungsart_id LEFT JOIN benutzer u ON u.id = b.benutzer_id
 WHERE b.datum >= '2021-01-01' AND b.datum <= '2021-12-31' ORDER BY b.datum, b.id;
.once /dev/null
SELECT id, zeitpunkt, benutzer, aktion, tabelle, datensatz_id, feld, alter_wert, neuer_wert, details FROM audit_log
 WHERE zeitpunkt >= '2021-01-01' AND zeitpunkt <= '2021-12-31 23:59:59' ORDER BY id;
