#!/usr/bin/env bash
# Builds the Windows installer with NSIS from Debian:
#
#   bash scripts/windows/installer.sh   ->  dist/VelmoraVerein-Setup-<version>.exe
#
# It first runs scripts/windows/build.sh (libraries from Debian's sources,
# cached; then the programs) and packs its program folder. Every file of the
# folder is named in the installer, and the uninstaller removes exactly these.
# Environment: BUILD_DIR (default build-windows), OUT_DIR (default dist),
# VELMORA_WIN_SKIP_BUILD=1 packs the folder as it is.
set -euo pipefail
main() {
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-windows}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
OUT_DIR="${OUT_DIR:-$ROOT/dist}"
if [ "${VELMORA_WIN_SKIP_BUILD:-0}" != 1 ] || [ ! -d "$BUILD_DIR/programm" ]; then
  BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/windows/build.sh"
fi
local t0; t0=$(date +%s)
local version
version="$(sed -n 's/^project(VelmoraVerein VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
local src="$BUILD_DIR/programm" work="$BUILD_DIR/installer"
rm -rf "$work"; mkdir -p "$work" "$OUT_DIR"
# the file lists: File lines for the installer, Delete lines for the uninstaller
local f rel dir
: > "$work/dateien.nsh"; : > "$work/entfernen.nsh"
local dirs=()
while IFS= read -r f; do
  rel="${f#"$src"/}"
  dir="$(dirname "$rel")"
  if [ "$dir" = "." ]; then
    printf 'SetOutPath "$INSTDIR"\n' >> "$work/dateien.nsh"
  else
    printf 'SetOutPath "$INSTDIR\\%s"\n' "${dir//\//\\}" >> "$work/dateien.nsh"
    dirs+=("$dir")
  fi
  printf 'File "%s"\n' "$f" >> "$work/dateien.nsh"
  printf 'Delete "$INSTDIR\\%s"\n' "${rel//\//\\}" >> "$work/entfernen.nsh"
done < <(find "$src" -type f | LC_ALL=C sort)
printf 'SetOutPath "$INSTDIR"\n' >> "$work/dateien.nsh"
for dir in $(printf '%s\n' "${dirs[@]}" | LC_ALL=C sort -u -r); do
  printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}" >> "$work/entfernen.nsh"
done
local out="$OUT_DIR/VelmoraVerein-Setup-$version.exe"
echo "== Installationsprogramm $out =="
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DAUSGABE=$out" "-DICON=$ROOT/resources/icons/velmoraverein.ico" \
  "-DDATEIEN=$work/dateien.nsh" "-DENTFERNEN=$work/entfernen.nsh" \
  "$ROOT/scripts/windows/velmoraverein.nsi"
echo "$(grep -c '^File ' "$work/dateien.nsh") Dateien, $(du -h "$out" | cut -f1): $out"
local t=$(( $(date +%s) - t0 ))
printf '%s\t%s\t%ss\n' "$(date -u +%FT%TZ)" "installer (makensis)" "$t" >> "${VELMORA_WIN_CACHE:-$HOME/.cache/velmora-win}/times.log"
printf 'Dauer Installationsprogramm: %d min %02d s\n' $(( t / 60 )) $(( t % 60 ))
}
main "$@"
