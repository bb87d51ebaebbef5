#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build-test}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
# The benchmark programs are built too: ctest runs each once on a small
# book (bench_smoke), so that they cannot rot unseen.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCHMARKS=ON
cmake --build "$BUILD_DIR" -j"$(nproc)"

# GUI tests run on the offscreen platform; the secret store is tested
# inside a private D-Bus session with its own unlocked keyring.
export QT_QPA_PLATFORM=offscreen

# The core and crypto tests once more under AddressSanitizer and UBSan, in a
# build directory of their own (only that test binary and what it links): a
# thread that reads freed memory or undefined behaviour fails the run.
if [ "${VELMORA_SKIP_ASAN:-0}" != 1 ]; then
    ASAN_DIR="${ASAN_BUILD_DIR:-build-asan}"
    SAN_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=ON \
        -DCMAKE_CXX_FLAGS="$SAN_FLAGS" -DCMAKE_C_FLAGS="$SAN_FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
    cmake --build "$ASAN_DIR" -j"$(nproc)" --target velmora_core_tests
    echo "== Kern- und Krypto-Tests unter AddressSanitizer/UBSan =="
    (cd "$ASAN_DIR" && ./tests/velmora_core_tests --gtest_brief=1)
    unset ASAN_OPTIONS UBSAN_OPTIONS
fi

cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 600

# The whole suite once more under a faked system clock in another year than
# the tests' own date: no test, no program it starts and no benchmark may
# depend on the real calendar. VELMORA_FAKE_DATE picks another moment.
FAKE_DATE="${VELMORA_FAKE_DATE:-2031-03-01 12:00:00}"
echo "== Alle Tests noch einmal mit gestellter Systemuhr: $FAKE_DATE =="
faketime "$FAKE_DATE" ctest --output-on-failure -j"$(nproc)" --timeout 600
