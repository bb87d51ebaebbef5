#!/usr/bin/env bash
# velmoraverein.exe under Wine and Xvfb on a fresh data directory (its own
# folder in %APPDATA%\Velmora, so that no state of an earlier run counts),
# up to its first dialog (the legal notes): a screenshot of the screen is
# taken and must not be blank.
#   scripts/windows/gui_wine_test.sh PROGRAMMORDNER TESTORDNER
# The picture: TESTORDNER/gui-erster-dialog.png. Expects WINEPREFIX set.
set -euo pipefail
APP="$1" T="$2"
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE="$(command -v wine64 || command -v wine)"
mkdir -p "$T"
SHOT="$T/gui-erster-dialog.png"
rm -f "$SHOT"
GUIDATA="C:\\users\\$(whoami)\\AppData\\Roaming\\Velmora\\Fenstertest-$(date +%s)-$$"
export SHOT APP WINE GUIDATA
# A Wine session started without a display (the earlier tests) has no
# window driver; the program gets a session of its own under Xvfb.
"$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
"$(dirname "$WINE")/wineserver" -w 2>/dev/null || true
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  (cd "$APP" && exec "$WINE" ./velmoraverein.exe --data-dir "$GUIDATA") > "'"$T"'/gui.log" 2>&1 &
  pid=$!
  # the dialog is up once a top-level window named "VelmoraVerein – …" exists
  # (asked every 2 s: asking Xvfb for the whole window tree twice a second
  # kept Wine from ever mapping the dialog)
  for i in $(seq 1 30); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"VelmoraVerein – "; then break; fi
    sleep 2
  done
  sleep 2 # let it paint
  xwininfo -root -tree 2>/dev/null | grep "\"VelmoraVerein" > "'"$T"'/gui-fenster.txt" || true
  import -window root "$SHOT" || true
  # closed as a user closes it (WM_CLOSE): the program ends quietly and
  # encrypts its books; only one that does not end is killed
  "$WINE" taskkill /im velmoraverein.exe > /dev/null 2>&1 || true
  for i in $(seq 1 20); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
  "$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
[ -s "$SHOT" ] || { echo "FEHLER Programmfenster: kein Bildschirmfoto"; cat "$T/gui.log" | tail -n 20; exit 1; }
grep -q 'VelmoraVerein – ' "$T/gui-fenster.txt" || {
  echo "FEHLER Programmfenster: kein Dialog des Programms erschienen"; tail -n 20 "$T/gui.log"; exit 1; }
# the program must still be running when the picture is taken: a crash
# leaves Wine's error window, which is not blank either
if grep -q -E 'Unhandled (page fault|exception)|Schwerer Fehler' "$T/gui.log"; then
  echo "FEHLER Programmfenster: das Programm ist abgestürzt (Protokoll $T/gui.log):"
  grep -E 'Unhandled|Schwerer Fehler' "$T/gui.log" | head -n 3
  exit 1
fi
grep -q 'Datenbank verschlüsselt und bereinigt' "$T/gui.log" ||
  echo "Hinweis: das Programm hat sich nicht von selbst beendet (gui.log)"
# not blank: many colours and a spread of brightness
colours=$(convert "$SHOT" -format '%k' info:)
spread=$(convert "$SHOT" -colorspace Gray -format '%[fx:int(standard_deviation*1000)]' info:)
echo "Bildschirmfoto $SHOT: $colours Farben, Streuung $spread/1000; Fenster: $(sed 's/^ *//' "$T/gui-fenster.txt" | head -n 1)"
if [ "$colours" -lt 50 ] || [ "$spread" -lt 20 ]; then
  echo "FEHLER Programmfenster: das Bildschirmfoto ist leer"; exit 1
fi
