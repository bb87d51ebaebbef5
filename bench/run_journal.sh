#!/usr/bin/env bash
# The journal and the search against their bare SQL references, in one
# process with alternating (randomly interleaved) repetitions, medians
# reported; then the peak memory of a process that builds the journal page
# alone. Books: BOOKS_DIR/velmora_N.db as made by velmora_bench_generate.
#
#   BUILD_DIR=build-bench BOOKS_DIR=/path bash bench/run_journal.sh 1000 100000 1000000
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$src/build-bench}
books=${BOOKS_DIR:-$src/bench-out}
out=${VELMORA_BENCH_OUT:-$src/bench-out/journal}
reps=${REPS:-5}
mkdir -p "$out"

for n in "$@"; do
    d=$out/n$n
    mkdir -p "$d/daten"
    [[ -f $d/daten/velmoraverein.db ]] || install -m 600 "$books/velmora_$n.db" "$d/daten/velmoraverein.db"
    echo "== $n Buchungen =="
    VELMORA_BENCH_DIR=$d VELMORA_BENCH_N=$n "$build/bench/velmora_bench_books" \
        --benchmark_filter='Journal|Suche' --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_min_time="${MIN_TIME:-0.2}" \
        --benchmark_report_aggregates_only=true --benchmark_out="$d/journal.json" --benchmark_out_format=json |
        grep -E '_median|Buchungen:' || true
    for f in JournalSeite JournalSql; do
        VELMORA_BENCH_DIR=$d VELMORA_BENCH_N=$n /usr/bin/time -f "$f: höchster Speicherbedarf %M KB" \
            "$build/bench/velmora_bench_books" --benchmark_filter="^BM_$f\$" --benchmark_min_time=0.000001 >/dev/null
    done
done
