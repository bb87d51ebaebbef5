#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 on Debian:
#
#   bash scripts/windows/build.sh
#
# builds (or reuses) the libraries (scripts/windows/build-deps.sh), then
# velmoraverein.exe, velmoraverein-cli.exe, velmoraverein-screenshots.exe and
# velmora_core_tests.exe in $BUILD_DIR (default build-windows), and lays out
# the program folder as it is installed on Windows in $BUILD_DIR/programm:
# the two programs, the DLLs they load, Qt's plugins and the German Qt texts.
# windeployqt does not run here, so every file is named below.
#
# Environment: BUILD_DIR, VELMORA_WIN_CACHE, VELMORA_WIN_JOBS.
set -euo pipefail
main() {
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
CACHE="${VELMORA_WIN_CACHE:-$HOME/.cache/velmora-win}"
JOBS="${VELMORA_WIN_JOBS:-$(nproc)}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-windows}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
TRIPLE=x86_64-w64-mingw32

bash "$ROOT/scripts/windows/build-deps.sh"
# shellcheck disable=SC1091
source "$CACHE/deps.env"

local t0; t0=$(date +%s)
# pkg-config sees only the Windows libraries
export PKG_CONFIG_LIBDIR="$VELMORA_WIN_PREFIX_libxcrypt/lib/pkgconfig:$VELMORA_WIN_PREFIX_qrencode/lib/pkgconfig:$VELMORA_WIN_PREFIX_sqlite/lib/pkgconfig"
export PKG_CONFIG_PATH="" PKG_CONFIG_SYSROOT_DIR=""
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
mkdir -p "$BUILD_DIR"
echo "== Konfiguriere den Windows-Build in $BUILD_DIR =="
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DCMAKE_PREFIX_PATH="$VELMORA_WIN_PREFIXES" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DOPENSSL_ROOT_DIR="$VELMORA_WIN_PREFIX_openssl" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON > "$BUILD_DIR/konfiguration.log" 2>&1 \
  || { tail -n 40 "$BUILD_DIR/konfiguration.log"; exit 1; }
echo "== Baue die Windows-Programme =="
cmake --build "$BUILD_DIR" -j"$JOBS" --target velmoraverein velmoraverein-cli velmoraverein-screenshots velmora_core_tests

echo "== Programmordner $BUILD_DIR/programm =="
local out="$BUILD_DIR/programm"
rm -rf "$out"
mkdir -p "$out"/{platforms,styles,imageformats,tls,translations}
cp "$BUILD_DIR/src/app/velmoraverein.exe" "$BUILD_DIR/src/cli/velmoraverein-cli.exe" "$out/"
local qt="$VELMORA_WIN_PREFIX_qtbase"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport; do cp "$qt/bin/$dll.dll" "$out/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
for p in qico qjpeg qgif; do cp "$qt/plugins/imageformats/$p.dll" "$out/imageformats/"; done
cp "$qt/plugins/tls/qopensslbackend.dll" "$qt/plugins/tls/qschannelbackend.dll" "$out/tls/"
cp "$VELMORA_WIN_PREFIX_openssl/bin/libcrypto-3-x64.dll" "$VELMORA_WIN_PREFIX_openssl/bin/libssl-3-x64.dll" "$out/"
cp "$VELMORA_WIN_PREFIX_sqlite/bin/libsqlite3-0.dll" "$VELMORA_WIN_PREFIX_libxcrypt/bin/libcrypt-2.dll" "$out/"
# the MinGW runtime (posix threads)
local gccdir; gccdir="$(dirname "$("$TRIPLE-g++-posix" -print-libgcc-file-name)")"
cp "$gccdir/libstdc++-6.dll" "$gccdir/libgcc_s_seh-1.dll" "/usr/$TRIPLE/lib/libwinpthread-1.dll" "$out/"
cp /usr/share/qt6/translations/qtbase_de.qm "$out/translations/"
mkdir -p "$out/resources"
cp "$ROOT/resources/velmora_logo.png" "$out/resources/"
# Qt looks for its plugins beside the program, not in the build prefix
printf '[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n' > "$out/qt.conf"
"$TRIPLE-strip" --strip-unneeded "$out"/*.exe "$out"/*.dll "$out"/*/*.dll

# Every DLL a program or plugin imports is in the folder or part of Windows
# (Wine's copy of the Windows system DLLs stands for the list of these).
local sysdlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
local missing=0 f dep
for f in "$out"/*.exe "$out"/*.dll "$out"/*/*.dll; do
  while read -r dep; do
    [ -e "$out/$dep" ] && continue
    [ -e "$sysdlls/${dep,,}" ] && continue
    case "${dep,,}" in api-ms-win-*) continue ;; esac
    echo "Fehlt im Programmordner: $dep (gebraucht von $(basename "$f"))"; missing=1
  done < <("$TRIPLE-objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p')
done
[ "$missing" = 0 ] || { echo "Fehler: der Programmordner ist unvollständig." >&2; exit 1; }

local t=$(( $(date +%s) - t0 ))
printf '%s\t%s\t%ss\n' "$(date -u +%FT%TZ)" "build (Programme)" "$t" >> "$CACHE/times.log"
printf 'Dauer Windows-Programme: %d min %02d s\n' $(( t / 60 )) $(( t % 60 ))
echo "Fertig: $out"
}
main "$@"
