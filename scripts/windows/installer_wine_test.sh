#!/usr/bin/env bash
# The installer under Wine: silent install (/S) for the current user, the
# installed CLI answers --version and opens the books, the installed program
# starts to its first dialog, and the silent uninstall removes the program
# files and leaves the data folder and the key.
#   scripts/windows/installer_wine_test.sh TESTORDNER
# Expects WINEPREFIX set; the installer in ${OUT_DIR:-dist}.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
T="$1"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE="$(command -v wine64 || command -v wine)"
WINESERVER="$(dirname "$WINE")/wineserver"
version="$(sed -n 's/^project(VelmoraVerein VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
SETUP="${OUT_DIR:-$ROOT/dist}/VelmoraVerein-Setup-$version.exe"
USERDIR="$WINEPREFIX/drive_c/users/$(whoami)"
INST="$USERDIR/AppData/Local/Programs/VelmoraVerein"
MENU="$USERDIR/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VelmoraVerein"
DATA="$USERDIR/AppData/Roaming/Velmora/VelmoraVerein"
KEYS="$USERDIR/AppData/Local/Velmora/.keys"
fail() { echo "FEHLER Installation: $*"; exit 1; }
[ -f "$SETUP" ] || fail "kein Installationsprogramm $SETUP"

"$WINE" "$SETUP" /S > "$T/setup.log" 2>&1 || fail "die stille Installation endete mit einem Fehler"
"$WINESERVER" -w
for f in velmoraverein.exe velmoraverein-cli.exe Qt6Core.dll platforms/qwindows.dll Deinstallieren.exe; do
  [ -f "$INST/$f" ] || fail "$f fehlt in %LOCALAPPDATA%\\Programs\\VelmoraVerein"
done
[ -f "$MENU/VelmoraVerein.lnk" ] || fail "kein Eintrag im Startmenü"
out="$(cd "$T" && "$WINE" "$INST/velmoraverein-cli.exe" --version 2>&1 | tr -d '\r')"
[ "$out" = "VelmoraVerein $version" ] || fail "installiertes velmoraverein-cli.exe --version: $out"
echo "Installiert in %LOCALAPPDATA%\\Programs\\VelmoraVerein ($(find "$INST" -type f | wc -l) Dateien), Startmenü-Eintrag vorhanden, --version: $out"

# the books of the user: made now if the earlier tests left none
if [ ! -f "$DATA/velmoraverein.db.db.enc" ]; then
  (cd "$T" && "$WINE" "$INST/velmoraverein-cli.exe" init > /dev/null 2>&1) || fail "init mit dem installierten Programm"
fi
bash "$ROOT/scripts/windows/gui_wine_test.sh" "$INST" "$T/installiert" 2>&1 || fail "das installierte Programm startet nicht bis zum ersten Dialog"

before="$(cd "$DATA" && find . -type f | LC_ALL=C sort | xargs sha256sum)"
"$WINE" "$INST/Deinstallieren.exe" /S > "$T/uninstall.log" 2>&1 || fail "die stille Deinstallation endete mit einem Fehler"
"$WINESERVER" -w
# the uninstaller runs from a copy in the temporary folder; give it its time
for i in $(seq 1 30); do [ -e "$INST" ] || break; sleep 1; done
[ ! -e "$INST" ] || fail "Programmdateien nach der Deinstallation: $(find "$INST" | head -n 5 | tr '\n' ' ')"
[ ! -e "$MENU" ] || fail "der Startmenü-Eintrag ist geblieben"
after="$(cd "$DATA" && find . -type f | LC_ALL=C sort | xargs sha256sum)"
[ "$before" = "$after" ] || fail "die Daten in %APPDATA%\\Velmora\\VelmoraVerein haben sich verändert"
[ -f "$DATA/velmoraverein.db.db.enc" ] && [ -f "$KEYS/velmora.keymeta" ] || fail "Daten oder Schlüssel fehlen nach der Deinstallation"
echo "Deinstalliert: Programmdateien und Startmenü entfernt, Daten und Schlüssel unverändert"
