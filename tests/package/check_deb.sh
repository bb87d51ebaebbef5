#!/usr/bin/env bash
# Builds the .deb from a configured and built tree and checks it without
# installing anything on this machine: control data, file list, and the
# command-line program started from the unpacked package.
#   check_deb.sh <build dir> <version>
set -euo pipefail
BUILD="$1"
VERSION="$2"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
fail() { echo "FEHLER: $*" >&2; exit 1; }

(cd "$BUILD" && cpack -G DEB -B "$T/out") >"$T/cpack.log" 2>&1 || { cat "$T/cpack.log"; fail "cpack"; }
DEB="$(ls "$T"/out/velmoraverein_"$VERSION"_*.deb 2>/dev/null | head -n1)"
[ -n "$DEB" ] || fail "kein Paket velmoraverein_${VERSION}_*.deb"

dpkg-deb --info "$DEB" >"$T/info"
cat "$T/info"
grep -q '^ Package: velmoraverein$' "$T/info" || fail "Paketname"
grep -q "^ Version: $VERSION\$" "$T/info" || fail "Version"
depends="$(sed -n 's/^ Depends: //p' "$T/info")"
# The package names in Depends, one a line (versions and alternatives dropped).
dep_names="$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}')"
has_dep() { echo "$dep_names" | grep -qxF "$1"; }
# Every shared library the two programs link directly belongs to a package
# the package depends on (found here with readelf, ldd and dpkg -S,
# independent of cpack).
for exe in "$BUILD/src/app/velmoraverein" "$BUILD/src/cli/velmoraverein-cli"; do
  for soname in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case "$soname" in ld-linux*) soname=libc.so.6 ;; esac # the loader comes with libc6
    lib="$(ldd "$exe" | awk -v s="$soname" '$1 == s {print $3}')"
    [ -n "$lib" ] || fail "$soname nicht gefunden"
    real="$(readlink -f "$lib")"
    pkg="$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$real" 2>/dev/null || dpkg -S "${lib#/usr}" 2>/dev/null || true)"
    pkg="${pkg%%:*}"
    [ -n "$pkg" ] || fail "$lib gehört zu keinem Debian-Paket"
    has_dep "$pkg" || fail "Abhängigkeit $pkg (für $(basename "$lib")) fehlt: $depends"
  done
done
# Loaded at run time, not linked: the secret store backend, the Qt platform
# plugins and Qt's German texts for the standard dialogs.
for dep in libsecret-1-0 qt6-qpa-plugins qt6-translations-l10n; do
  has_dep "$dep" || fail "Abhängigkeit $dep fehlt: $depends"
done

dpkg-deb -c "$DEB" | awk '{print $NF}' >"$T/files"
for f in ./usr/bin/velmoraverein ./usr/bin/velmoraverein-cli ./usr/share/applications/velmoraverein.desktop \
         ./usr/share/icons/hicolor/scalable/apps/velmoraverein.svg; do
  grep -qx "$f" "$T/files" || fail "Datei $f fehlt im Paket"
done
for s in 16 32 48 64 128 256; do
  grep -qx "./usr/share/icons/hicolor/${s}x${s}/apps/velmoraverein.png" "$T/files" || fail "Symbol ${s}x${s} fehlt"
done
if grep -Ev '^\./(usr/?|usr/(bin|share)(/.*)?)?$' "$T/files"; then fail "Dateien außerhalb von /usr/bin und /usr/share"; fi

dpkg-deb -x "$DEB" "$T/root"
desktop="$T/root/usr/share/applications/velmoraverein.desktop"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "Kategorien"
grep -qx 'Exec=velmoraverein' "$desktop" || fail "Exec"
grep -q '^Comment=.*Verein' "$desktop" || fail "Kommentar"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "Starter ungültig"; fi

mkdir -p "$T/home"
out="$(HOME="$T/home" XDG_DATA_HOME="$T/home/data" "$T/root/usr/bin/velmoraverein-cli" --version)"
echo "$out"
[ "$out" = "VelmoraVerein $VERSION" ] || fail "--version gab: $out"
echo "Paket in Ordnung: $(basename "$DEB")"
