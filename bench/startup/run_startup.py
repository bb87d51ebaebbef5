#!/usr/bin/env python3
"""Start-up time of VelmoraVerein: process start until its first dialog is
painted, against a minimal Qt Widgets program that shows one dialog.

  python3 bench/startup/run_startup.py BUILD_DIR [--n 15000] [--runs 11] [--out DIR] [--keyring]

BUILD_DIR is a build with -DVELMORA_BUILD_BENCHMARKS=ON that holds
src/app/velmoraverein, bench/velmora_bench_generate and
bench/velmora_bench_minimal_dialog. Without a display the script runs itself
again under xvfb-run. Both programs are started with VELMORA_STARTZEIT=1: the
first dialog that is painted prints its time (kit/startup_probe.h) and is
closed as if cancelled. The runs alternate program and reference, so a change
in the machine's load hits both; the report gives the medians and the median
of the per-pair ratios.

Scenarios:
  later  a book of N generated bookings, encrypted at rest, legal texts
         accepted: the start goes to the login dialog
  fresh  an empty data directory: the database is created and the start goes
         to the legal dialog
"""
import argparse
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def eula_version():
    text = open(os.path.join(SRC, "src/core/app/onboarding.h"), encoding="utf-8").read()
    return re.search(r'EULA_VERSION = QStringLiteral\("([^"]+)"\)', text).group(1)


def timed_run(cmd, env, timeout=60):
    """Starts cmd and returns the milliseconds from the start until the first
    dialog was painted; waits for the process to end."""
    start = time.time()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    shown = None
    for line in p.stdout:
        if line.startswith("ERSTER_DIALOG "):
            shown = int(line.split()[1]) / 1000.0
    p.wait(timeout=timeout)
    if shown is None:
        raise RuntimeError(f"kein Dialog gemeldet: {' '.join(cmd)} (Exit {p.returncode})")
    return (shown - start) * 1000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--n", type=int, default=15000)
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--out", default=os.path.join(SRC, "bench-out", "startup"))
    ap.add_argument("--keep", action="store_true", help="Arbeitsverzeichnis behalten")
    ap.add_argument("--keyring", action="store_true",
                    help="Schlüssel im Schlüsselbund (eigene D-Bus-Sitzung mit gnome-keyring) statt in einer Datei")
    a = ap.parse_args()

    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("Kein DISPLAY und kein xvfb-run (Paket xvfb).")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable] + sys.argv)
    if a.keyring and not os.environ.get("VELMORA_BENCH_KEYRING"):
        # a private session bus with its own unlocked keyring under a scratch
        # HOME, so nothing reaches the user's real keyring
        scratch = tempfile.mkdtemp(prefix="velmora-keyring-")
        os.makedirs(os.path.join(scratch, "home"))
        os.makedirs(os.path.join(scratch, "run"), mode=0o700)
        os.environ.update(HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=os.path.join(scratch, "run"),
                          VELMORA_BENCH_KEYRING="1")
        inner = ('echo -n bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"; rc=$?; '
                 'pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus '
                 'org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null '
                 '| awk "{print \\$2}"); [ -n "$pid" ] && kill "$pid"; '
                 'rm -rf "$(dirname "$HOME")"; exit $rc')
        os.execvp("dbus-run-session", ["dbus-run-session", "--", "sh", "-c", inner, "sh", sys.executable] + sys.argv)

    build = os.path.abspath(a.build)
    program = os.path.join(build, "src/app/velmoraverein")
    minimal = os.path.join(build, "bench/velmora_bench_minimal_dialog")
    generator = os.path.join(build, "bench/velmora_bench_generate")
    for f in (program, minimal, generator):
        if not os.access(f, os.X_OK):
            sys.exit(f"fehlt: {f} (Build mit -DVELMORA_BUILD_BENCHMARKS=ON)")

    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velmora-start-")
    os.chmod(work, 0o700)
    env = dict(os.environ)
    for k in ("QT_QPA_PLATFORM", "VELMORA_DATA_DIR", "VELMORA_MASTER_PASSWORD"):
        env.pop(k, None)
    env.update({
        "VELMORA_STARTZEIT": "1",
        "HOME": os.path.join(work, "home"),
        "XDG_CONFIG_HOME": os.path.join(work, "home/.config"),
        "XDG_DATA_HOME": os.path.join(work, "home/.local/share"),
        "VELMORA_KEY_DIR": os.path.join(work, "schluessel"),
        "VELMORA_INITIAL_ADMIN_PASSWORD": "Bench#Pass1",
        "VELMORA_LOG_STDERR": "0",
    })
    if not a.keyring:
        env["VELMORA_SECRET_STORE"] = "datei"  # the key in a file of this folder, not in a keyring
    os.makedirs(env["HOME"], exist_ok=True)

    # the book: generated, legal texts accepted, encrypted by a first start
    book = os.path.join(a.out, f"velmora_{a.n}.db")
    if not os.path.exists(book):
        subprocess.run([generator, book, str(a.n)], check=True, stdout=subprocess.DEVNULL)
    data = os.path.join(work, "daten")
    os.makedirs(data)
    shutil.copy(book, os.path.join(data, "velmoraverein.db"))
    with sqlite3.connect(os.path.join(data, "velmoraverein.db")) as c:
        for key, value in (("eula_accepted", "1"), ("eula_version", eula_version())):
            c.execute("INSERT OR REPLACE INTO config (key, value) VALUES (?, ?)", (key, value))
    timed_run([program, "--data-dir", data], env)  # encrypts it at the end
    if not os.path.exists(os.path.join(data, "velmoraverein.db.db.enc")):
        sys.exit("Die erste Sitzung hat die Datenbank nicht verschlüsselt.")

    results = {}
    for scenario in ("later", "fresh"):
        prog, ref = [], []
        for i in range(a.runs):
            if scenario == "fresh":
                target = os.path.join(work, f"neu{i}")
                shutil.rmtree(os.path.join(work, "schluessel-neu"), ignore_errors=True)
                run_env = dict(env, VELMORA_KEY_DIR=os.path.join(work, "schluessel-neu"))
            else:
                target, run_env = data, env
            pair = [("p", [program, "--data-dir", target], run_env), ("r", [minimal], env)]
            if i % 2:
                pair.reverse()  # alternate which of the two goes first
            for kind, cmd, e in pair:
                (prog if kind == "p" else ref).append(timed_run(cmd, e))
        ratios = sorted(p / r for p, r in zip(prog, ref))
        results[scenario] = (prog, ref, ratios)

    store = "Schlüsselbund (gnome-keyring)" if a.keyring else "Datei"
    lines = [f"# Start bis erster Dialog (ms), {a.runs} Paare, abwechselnd; Buchungen: {a.n}; Schlüssel: {store}",
             f"# Last vorher/nachher: {open('/proc/loadavg').read().split()[0]}"]
    for scenario, (prog, ref, ratios) in results.items():
        lines.append(f"{scenario}: Programm Median {statistics.median(prog):.0f} ms "
                     f"(min {min(prog):.0f}, max {max(prog):.0f}); "
                     f"Referenz Median {statistics.median(ref):.0f} ms "
                     f"(min {min(ref):.0f}, max {max(ref):.0f}); "
                     f"Verhältnis Median {statistics.median(ratios):.2f}×")
        lines.append(f"  Programm: {' '.join(f'{x:.0f}' for x in prog)}")
        lines.append(f"  Referenz: {' '.join(f'{x:.0f}' for x in ref)}")
    report = "\n".join(lines)
    print(report)
    name = "startup-keyring.txt" if a.keyring else "startup.txt"
    with open(os.path.join(a.out, name), "w", encoding="utf-8") as f:
        f.write(report + "\n")
    if a.keep:
        print(f"Arbeitsverzeichnis: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
