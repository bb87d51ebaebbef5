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
for dep in libqt6widgets6 libqt6network6 libqrencode4 libssl3 libsqlitecpp0 libqt6keychain1 libsecret-1-0 \
           qt6-qpa-plugins; do
  echo "$depends" | grep -q "$dep" || fail "Abhängigkeit $dep fehlt: $depends"
done

dpkg-deb -c "$DEB" | awk '{print $NF}' >"$T/files"
for f in ./usr/bin/velmoraverein ./usr/bin/velmoraverein-cli ./usr/share/applications/velmoraverein.desktop \
         ./usr/share/icons/hicolor/scalable/apps/velmoraverein.svg; do
  grep -qx "$f" "$T/files" || fail "Datei $f fehlt im Paket"
done
for s in 16 32 48 64 128 256; do
  grep -qx "./usr/share/icons/hicolor/${s}x${s}/apps/velmoraverein.png" "$T/files" || fail "Symbol ${s}x${s} fehlt"
done
if grep -Ev '^\./(usr/(bin|share)(/.*)?)?/?$' "$T/files"; then fail "Dateien außerhalb von /usr/bin und /usr/share"; fi

dpkg-deb -x "$DEB" "$T/root"
desktop="$T/root/usr/share/applications/velmoraverein.desktop"
grep -qx 'Categories=Office;Finance;' "$desktop" || fail "Kategorien"
grep -qx 'Exec=velmoraverein' "$desktop" || fail "Exec"
grep -q '^Comment=.*Verein' "$desktop" || fail "Kommentar"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

mkdir -p "$T/home"
out="$(HOME="$T/home" XDG_DATA_HOME="$T/home/data" "$T/root/usr/bin/velmoraverein-cli" --version)"
echo "$out"
[ "$out" = "VelmoraVerein $VERSION" ] || fail "--version gab: $out"
echo "Paket in Ordnung: $(basename "$DEB")"
