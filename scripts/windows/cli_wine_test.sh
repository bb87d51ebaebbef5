#!/usr/bin/env bash
# velmoraverein-cli.exe as a real process under Wine, on a fresh data
# directory in %APPDATA%: the first run makes a DPAPI-protected key in
# %LOCALAPPDATA%\Velmora\.keys, the later runs open the books with it.
#   scripts/windows/cli_wine_test.sh PROGRAMMORDNER TESTORDNER
# Expects WINEPREFIX set to a prefix of its own (scripts/windows/test.sh).
set -euo pipefail
APP="$1" T="$2"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE="$(command -v wine64 || command -v wine)"
USERDIR="$WINEPREFIX/drive_c/users/$(whoami)"
DATA="$USERDIR/AppData/Roaming/Velmora/VelmoraVerein"
KEYS="$USERDIR/AppData/Local/Velmora/.keys"
LOG="$T/cli.log"
: > "$LOG"
fail() { echo "FEHLER Befehlszeile: $*"; echo "--- Protokoll $LOG:"; tail -n 30 "$LOG"; exit 1; }

cli() { # expected-code args... ; the output lands in $OUT
  local want="$1"; shift
  local rc=0
  (cd "$APP" && "$WINE" ./velmoraverein-cli.exe "$@") > "$T/cli.out" 2>&1 < /dev/null || rc=$?
  OUT="$(tr -d '\r' < "$T/cli.out")"
  printf '$ velmoraverein-cli %s  -> %s\n%s\n' "$*" "$rc" "$OUT" >> "$LOG"
  [ "$rc" = "$want" ] || fail "'$*' endete mit $rc statt $want"
}

[ ! -e "$DATA" ] && [ ! -e "$KEYS" ] || fail "die Wine-Umgebung ist nicht frisch"

cli 0 --version
[ "$OUT" = "VelmoraVerein 6.1.0" ] || fail "--version: $OUT"

# 1st run: data directory, database and key are made
cli 0 init
grep -q 'Datenverzeichnis und Datenbank sind bereit: C:\\users\\' <<< "$OUT" || fail "init: $OUT"
[ -f "$KEYS/velmora.keymeta" ] || fail "keine Schlüssel-Metadaten in %LOCALAPPDATA%\\Velmora\\.keys"
/usr/bin/python3 - "$KEYS/velmora.keymeta" <<'PY' || fail "Schlüssel-Metadaten nicht im DPAPI-Modus"
import json, sys, base64
m = json.load(open(sys.argv[1], encoding="utf-8"))
assert m["version"] == 2 and m["mode"] == "dpapi", m
blob = base64.b64decode(m["protected_key"])
assert len(blob) > 100, len(blob)          # a DPAPI blob, not the 44-byte key
assert b"gAAAA" not in blob and len(set(blob)) > 50
PY
cp "$KEYS/velmora.keymeta" "$T/keymeta.erster-lauf"
[ -f "$DATA/velmoraverein.db.db.enc" ] || fail "keine verschlüsselte Datenbank nach dem ersten Lauf"
[ ! -e "$DATA/velmoraverein.db" ] || fail "die Arbeitsdatei ist nach dem Ende liegen geblieben"
[ "$(head -c 5 "$DATA/velmoraverein.db.db.enc")" = "gAAAA" ] || fail "die Datenbank ist nicht als Fernet-Token gespeichert"
! grep -q "SQLite format" "$DATA/velmoraverein.db.db.enc" || fail "Klartext in der verschlüsselten Datei"

# 2nd run: the forced password change, 3rd run: a member, 4th: read back
export VELMORA_PASSWORD='Kassa#2026' VELMORA_NEW_PASSWORD='Neu#Pass12'
cli 0 passwd
export VELMORA_PASSWORD='Neu#Pass12'; unset VELMORA_NEW_PASSWORD
cli 0 member add --vorname Anna --nachname Grünwald --ort Wien
cli 0 member list
grep -q 'Grünwald' <<< "$OUT" || fail "das Mitglied fehlt nach einem neuen Start: $OUT"
cmp -s "$KEYS/velmora.keymeta" "$T/keymeta.erster-lauf" || fail "der Schlüssel wurde neu gemacht"
[ ! -e "$DATA/velmoraverein.db" ] || fail "die Arbeitsdatei ist nach dem Ende liegen geblieben"
VELMORA_PASSWORD='falsch' cli 3 member list

echo "Befehlszeile: DPAPI-Schlüssel in %LOCALAPPDATA%\\Velmora\\.keys, Daten in %APPDATA%\\Velmora\\VelmoraVerein; $(grep -c '^\$ ' "$LOG") Aufrufe bestanden"
