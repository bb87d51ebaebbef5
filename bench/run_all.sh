#!/usr/bin/env bash
# Builds the benchmarks, generates the books, runs every benchmark and the
# reference routes, and prints the table. Results land in bench-out/.
#
#   bash bench/run_all.sh            1,000 and 100,000 bookings
#   VELMORA_BENCH_1M=1 bash bench/run_all.sh   also 1,000,000 (several minutes more)
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build}
out=${VELMORA_BENCH_OUT:-$src/bench-out}
jobs=${JOBS:-2}
export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
cmake -S "$src" -B "$build" -G Ninja -DVELMORA_BUILD_BENCHMARKS=ON >/dev/null
ninja -C "$build" -j"$jobs" velmora_bench_generate velmora_bench_books velmora_bench_reports
mkdir -p "$out"

sizes=(1000 100000)
[[ ${VELMORA_BENCH_1M:-0} == 1 ]] && sizes+=(1000000)

# stand-alone database files, made without the command line program
for n in "${sizes[@]}"; do
    [[ -f $out/velmora_$n.db ]] || "$build/bench/velmora_bench_generate" "$out/velmora_$n.db" "$n"
done

rss() { # command... ; prints its peak resident memory
    /usr/bin/time -f "Höchster Speicherbedarf: %M KB" "$@"
}

for n in "${sizes[@]}"; do
    d=$out/n$n
    mkdir -p "$d/daten"
    [[ -f $d/daten/velmoraverein.db ]] || cp "$out/velmora_$n.db" "$d/daten/velmoraverein.db"
    filter=.
    # at a million bookings only the everyday work (the rest scales the same)
    [[ $n == 1000000 ]] && filter='Oeffnen|Schliessen|Dashboard|Journal|Suche'
    echo "== $n Buchungen =="
    VELMORA_BENCH_DIR=$d VELMORA_BENCH_N=$n rss "$build/bench/velmora_bench_books" \
        --benchmark_filter="$filter" --benchmark_out="$d/books.json" --benchmark_out_format=json
done

echo "== Berichte, 100000 Buchungen (ein Jahr mit 10000) =="
VELMORA_BENCH_DIR=$out/n100000 rss "$build/bench/velmora_bench_reports" \
    --benchmark_out="$out/n100000/reports.json" --benchmark_out_format=json

echo "== Referenzen (100000 Buchungen) =="
bash "$src/bench/run_references.sh" "$out/n100000" | tee "$out/tabelle.md"
