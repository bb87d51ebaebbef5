#!/usr/bin/env bash
# The shortest routes for the same work, beside the program's figures:
# bare SQL in the sqlite3 shell on the same database file, openssl + base64
# and Python's Fernet on the same 100 MB file. Reads the program's figures from
# the Google Benchmark JSON files that run_all.sh writes into the bench folder.
#
#   bash bench/run_references.sh [BENCH_DIR]     (default: bench-out/n100000)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-bench-out/n100000}
db=$dir/daten/velmoraverein.db
big=$dir/gross.bin
runs=${VELMORA_REF_RUNS:-5}
py=/usr/bin/python3  # the system Python has the cryptography package
for f in "$db" "$big"; do
    [[ -f $f ]] || { echo "fehlt: $f (erst bench/run_all.sh laufen lassen)" >&2; exit 1; }
done
ref=$(mktemp -d)
trap 'rm -rf "$ref"' EXIT
out=$dir/references.txt
: >"$out"

# median of the given numbers
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# SQL: the sum of the shell's own "Run Time: real" per run (no process start)
sql_ms() { # name file [term]
    local name=$1 file=$2 term=${3:-} times=()
    sed "s/@TERM@/$term/g" "$here/reference/$file" >"$ref/q.sql"
    for _ in $(seq "$runs"); do
        times+=("$(sqlite3 -batch "$db" ".timer on" ".read $ref/q.sql" 2>&1 |
            awk '/^Run Time:/ {s += $4} END {printf "%.3f", s * 1000}')")
    done
    echo "$name $(median "${times[@]}")" >>"$out"
}

# a shell pipeline's wall time in ms (median)
wall_ms() { # name command...
    local name=$1 times=() t0 t1
    shift
    for _ in $(seq "$runs"); do
        t0=$(date +%s%N)
        bash -c "$*"
        t1=$(date +%s%N)
        times+=("$(( (t1 - t0) / 1000 ))e-3")
    done
    echo "$name $(median "${times[@]}")" >>"$out"
}

sql_ms dashboard dashboard.sql
sql_ms journal journal.sql
sql_ms suche_ohne suche_ohne.sql
sql_ms suche_spende suche_begriff.sql Spende
sql_ms suche_selten suche_begriff.sql "Rechnung 50003.pdf"
sql_ms suche_kein suche_begriff.sql gibtsnicht
sql_ms ea ea.sql
sql_ms kassabuch kassabuch.sql
sql_ms bao bao.sql

key=000102030405060708090a0b0c0d0e0f
iv=0f0e0d0c0b0a09080706050403020100
openssl enc -aes-128-cbc -K $key -iv $iv -in "$big" | base64 -w0 >"$ref/big.b64"
wall_ms enc_openssl "openssl enc -aes-128-cbc -K $key -iv $iv -in '$big' | base64 -w0 >'$ref/o.b64'"
wall_ms dec_openssl "base64 -d '$ref/big.b64' | openssl enc -d -aes-128-cbc -K $key -iv $iv >'$ref/o.bin'"
cmp -s "$ref/o.bin" "$big" || { echo "openssl-Rundweg stimmt nicht" >&2; exit 1; }
# opening by the short route: decrypt the database, then one query on it
openssl enc -aes-128-cbc -K $key -iv $iv -in "$db" | base64 -w0 >"$ref/db.b64"
wall_ms oeffnen "base64 -d '$ref/db.b64' | openssl enc -d -aes-128-cbc -K $key -iv $iv >'$ref/w.db' && sqlite3 '$ref/w.db' 'SELECT count(*) FROM sqlite_master' >/dev/null"
wall_ms schliessen "cp '$db' '$ref/c.db' && openssl enc -aes-128-cbc -K $key -iv $iv -in '$ref/c.db' | base64 -w0 >'$ref/c.b64' && shred -n 0 -z -u '$ref/c.db'"
wall_ms backup "sqlite3 '$db' \".backup '$ref/b.db'\""

"$py" - "$big" "$runs" >>"$out" <<'PY'
import sys, time, statistics
from cryptography.fernet import Fernet
path, runs = sys.argv[1], int(sys.argv[2])
f = Fernet(Fernet.generate_key())
enc, dec = [], []
for _ in range(runs):
    t = time.perf_counter()
    data = open(path, 'rb').read()
    tok = f.encrypt(data)
    open(path + '.fernet', 'wb').write(tok)
    enc.append((time.perf_counter() - t) * 1000)
    t = time.perf_counter()
    plain = f.decrypt(open(path + '.fernet', 'rb').read())
    open(path + '.plain', 'wb').write(plain)
    dec.append((time.perf_counter() - t) * 1000)
assert plain == data
import os
os.remove(path + '.fernet'); os.remove(path + '.plain')
print('enc_fernet', statistics.median(enc))
print('dec_fernet', statistics.median(dec))
PY

"$py" - "$dir" "$out" <<'PY'
import json, sys, os
d, refs = sys.argv[1], sys.argv[2]
ref = dict((l.split()[0], float(l.split()[1])) for l in open(refs) if l.strip())
prog = {}
for name in ('books.json', 'reports.json'):
    p = os.path.join(d, name)
    if os.path.exists(p):
        for b in json.load(open(p))['benchmarks']:
            if b.get('run_type', 'iteration') == 'iteration' or b.get('aggregate_name') == 'median':
                unit = {'ns': 1e-6, 'us': 1e-3, 'ms': 1, 's': 1000}[b['time_unit']]
                key = b['run_name'] if 'run_name' in b else b['name']
                if b.get('aggregate_name') == 'median' or key not in prog:
                    prog[key] = b['real_time'] * unit
rows = [
    ('Öffnen (entschlüsseln, init_db, Migrationen)', 'BM_Oeffnen/real_time', 'oeffnen', 'openssl+base64 -d, sqlite3'),
    ('Schließen (Checkpoint, verschlüsseln, löschen)', 'BM_Schliessen/real_time', 'schliessen', 'openssl+base64, shred'),
    ('Dashboard-Kennzahlen', 'BM_Dashboard', 'dashboard', 'sqlite3'),
    ('Journal WJ 2025 (Alle)', 'BM_Journal/Alle', 'journal', 'sqlite3'),
    ('Suche ohne Begriff', 'BM_Suche/ohne_Begriff', 'suche_ohne', 'sqlite3'),
    ("Suche 'Spende'", 'BM_Suche/Spende', 'suche_spende', 'sqlite3'),
    ("Suche 'Rechnung 50003.pdf' (selten)", 'BM_Suche/selten_Rechnung_50003', 'suche_selten', 'sqlite3'),
    ("Suche 'gibtsnicht'", 'BM_Suche/kein_Treffer', 'suche_kein', 'sqlite3'),
    ('E/A-Rechnung 2021 (Zahlen + Text)', 'BM_EaText', 'ea', 'sqlite3'),
    ('Kassabuch 2021 (Zahlen + Text)', 'BM_BuchText/Kassa', 'kassabuch', 'sqlite3'),
    ('BAO-Export 2021 (CSV)', 'BM_BaoExport', 'bao', 'sqlite3 .mode csv'),
    ('Backup', 'BM_Backup/real_time', 'backup', 'sqlite3 .backup'),
    ('Verschlüsseln 100 MB', 'BM_Verschluesseln100MB/real_time', 'enc_openssl', 'openssl+base64'),
    ('Verschlüsseln 100 MB', 'BM_Verschluesseln100MB/real_time', 'enc_fernet', 'Python Fernet'),
    ('Entschlüsseln 100 MB', 'BM_Entschluesseln100MB/real_time', 'dec_openssl', 'base64 -d+openssl'),
    ('Entschlüsseln 100 MB', 'BM_Entschluesseln100MB/real_time', 'dec_fernet', 'Python Fernet'),
]
print('| Aufgabe | Programm (ms) | Referenz | Referenz (ms) | Verhältnis |')
print('|---|---:|---|---:|---:|')
for label, b, r, how in rows:
    p, q = prog.get(b), ref.get(r)
    ps = f'{p:.1f}' if p is not None else '–'
    qs = f'{q:.1f}' if q is not None else '–'
    ratio = f'{p / q:.2f}×' if p is not None and q else '–'
    print(f'| {label} | {ps} | {how} | {qs} | {ratio} |')
PY
