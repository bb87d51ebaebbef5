#!/usr/bin/env bash
# Builds the Debian package of VelmoraVerein:
#   scripts/package.sh            -> dist/velmoraverein_<version>_<arch>.deb
# Environment: BUILD_DIR (default build-package), OUT_DIR (default dist),
# JOBS (default: number of cores).
# The package installs both programs, the desktop entry and the icon, and
# declares its Debian dependencies, so that on Debian 12
#   sudo apt install ./dist/velmoraverein_*.deb
# brings everything it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build-package}"
OUT_DIR="${OUT_DIR:-$PWD/dist}"
JOBS="${JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$BUILD_DIR" -j"$JOBS" --target velmoraverein velmoraverein-cli
mkdir -p "$OUT_DIR"
(cd "$BUILD_DIR" && cpack -G DEB -B "$OUT_DIR")
rm -rf "$OUT_DIR/_CPack_Packages"
ls -1 "$OUT_DIR"/velmoraverein_*.deb
