#!/usr/bin/env bash
# Runs every benchmark program once on a generated book of 1,000 bookings,
# each benchmark for a single short round. A smoke run: it fails when a
# benchmark no longer starts, reports an error or crashes; timings are not
# judged.
#
#   bash bench/smoke.sh BUILD_DIR   (configured with -DVELMORA_BUILD_BENCHMARKS=ON)
set -euo pipefail

build=$(cd "${1:?Build-Verzeichnis fehlt}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

"$build/bench/velmora_bench_generate" "$work/velmora_1000.db" 1000 >/dev/null

status=0
for prog in velmora_bench_books velmora_bench_reports velmora_bench_steuer velmora_bench_mitglieder velmora_bench_backup; do
    d=$work/$prog
    mkdir -p "$d/daten"
    cp "$work/velmora_1000.db" "$d/daten/velmoraverein.db"
    echo "== $prog =="
    if ! VELMORA_BENCH_DIR=$d VELMORA_BENCH_N=1000 "$build/bench/$prog" \
        --benchmark_min_time=0.000001 --benchmark_out="$d/out.json" --benchmark_out_format=json; then
        echo "FEHLER: $prog ist abgebrochen" >&2
        status=1
        continue
    fi
    # a benchmark that calls SkipWithError still ends the program with 0
    if grep -q '"error_occurred": true' "$d/out.json"; then
        echo "FEHLER: $prog meldet einen Fehler:" >&2
        grep '"error_message"' "$d/out.json" >&2 || true
        status=1
    fi
    rm -f "$d/gross.bin" "$d/gross.enc" # 100 MB each
done

# the full export, timed by itself
d=$work/export
mkdir -p "$d/daten"
cp "$work/velmora_1000.db" "$d/daten/velmoraverein.db"
echo "== velmora_bench_export =="
if ! "$build/bench/velmora_bench_export" "$d/daten" "$d/out"; then
    echo "FEHLER: velmora_bench_export ist abgebrochen" >&2
    status=1
fi

# the hash chain: laying it on a book and verifying it against openssl
for mode in migrate verify; do
    echo "== velmora_bench_kette $mode =="
    if ! "$build/bench/velmora_bench_kette" "$mode" "$work/velmora_1000.db" 1; then
        echo "FEHLER: velmora_bench_kette $mode ist abgebrochen" >&2
        status=1
    fi
done

# bank statements: import and matching, the reader beside xmllint (5,000 lines)
echo "== velmora_bench_bank =="
if ! "$build/bench/velmora_bench_bank" --benchmark_filter='/5000' --benchmark_min_time=0.000001 \
    --benchmark_out="$work/bank.json" --benchmark_out_format=json; then
    echo "FEHLER: velmora_bench_bank ist abgebrochen" >&2
    status=1
elif grep -q '"error_occurred": true' "$work/bank.json"; then
    echo "FEHLER: velmora_bench_bank meldet einen Fehler" >&2
    status=1
fi
exit $status
