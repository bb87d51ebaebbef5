#!/usr/bin/env bash
# The full CSV export against the sqlite3 shell's CSV export of the same
# tables, in alternating pairs; prints each pair, the medians, the median
# ratio and the program's peak memory.
#
#   bash bench/run_export.sh BUCH.db [BUILD_DIR]     (PAIRS=5 by default)
#
# The reference writes the same tables with a header line, ";" and CRLF
# (`.mode csv`), but no byte-order mark, no masking, no metadata file, no
# audit entry, and formats reals the shell's way. Both wall times include
# process start and opening the file.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
book=$1
build=${2:-$src/build-bench}
pairs=${PAIRS:-5}
prog=$build/bench/velmora_bench_export
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/daten"
cp "$book" "$work/daten/velmoraverein.db"
chmod 600 "$work/daten/velmoraverein.db"
db=$work/daten/velmoraverein.db

"$prog" "$work/daten" "$work/aufwaermen" >/dev/null # migrations, page cache
rm -rf "$work/aufwaermen"

tables=(config benutzer konten zahlungsarten projekte mitglieder buchungen belege rechnungen
        rechnungspositionen stichproben checkliste_status audit_log)
script=$work/ref.sql
: >"$script"
for t in "${tables[@]}"; do
    n=$(sqlite3 "$db" "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='$t'")
    [[ $n == 1 ]] || continue
    [[ $(sqlite3 "$db" "SELECT EXISTS (SELECT 1 FROM \"$t\")") == 1 ]] || continue
    printf '.headers on\n.mode csv\n.separator ";"\n.once %s/ref/%s.csv\nSELECT * FROM "%s";\n' "$work" "$t" "$t" >>"$script"
done

now() { date +%s.%N; }
programm() {
    rm -rf "$work/out"
    local s e
    s=$(now)
    /usr/bin/time -f "%M" -o "$work/rss" "$prog" "$work/daten" "$work/out" >"$work/prog.txt"
    e=$(now)
    echo "$e - $s" | bc
}
referenz() {
    rm -rf "$work/ref"
    mkdir -p "$work/ref"
    local s e
    s=$(now)
    sqlite3 "$db" <"$script"
    e=$(now)
    echo "$e - $s" | bc
}

p=() r=() q=() m=()
for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then a=$(programm); b=$(referenz); else b=$(referenz); a=$(programm); fi
    rss=$(cat "$work/rss")
    p+=("$a") r+=("$b") m+=("$rss")
    q+=("$(echo "scale=3; $a / $b" | bc)")
    printf 'Paar %d: Programm %.2f s (%s), Referenz %.2f s, Verhältnis %s, Spitze %d MB\n' \
        $((i + 1)) "$a" "$(cat "$work/prog.txt")" "$b" "${q[-1]}" $((rss / 1024))
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
printf 'Median: Programm %.2f s, Referenz %.2f s, Verhältnis %s, Spitze %d MB\n' \
    "$(median "${p[@]}")" "$(median "${r[@]}")" "$(median "${q[@]}")" $(($(median "${m[@]}") / 1024))
du -sh "$work/out" "$work/ref" | sed 's/^/Größe: /'
