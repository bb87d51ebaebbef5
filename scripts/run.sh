#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
# Arguments are passed on (for example --data-dir DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" -j"$(nproc)" --target velmoraverein velmoraverein-cli
exec "$BUILD_DIR/src/app/velmoraverein" "$@"
