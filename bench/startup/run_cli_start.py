#!/usr/bin/env python3
"""Wall time of one command of velmoraverein-cli on a generated book: the
start as it is (the admin's hash was checked once before and is remembered)
against the first start after a password change (the check for the former
default password runs for the new hash: one bcrypt more, as every start
used to pay), and against one bcrypt check alone.

  /usr/bin/python3 bench/startup/run_cli_start.py CLI BOOK.db [--runs 11] [-- COMMAND...]

CLI is the built velmoraverein-cli, BOOK.db a generated book (for example
/work/bench/velmora_1000.db; it is copied, never changed). The default command
is "report ea --year 2025". Each run starts from a fresh copy of one of two
prepared data directories (copied outside the timing); the runs alternate.
Needs python3-bcrypt (/usr/bin/python3 on Debian) to set the admin password.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import bcrypt

PASSWORD = "Bench#Pass1"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cli")
    ap.add_argument("book")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("command", nargs="*", default=["report", "ea", "--year", "2025"])
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="velmora-cli-")
    env = dict(os.environ)
    for k in ("VELMORA_DATA_DIR", "VELMORA_MASTER_PASSWORD", "VELMORA_TEST_HEUTE"):
        env.pop(k, None)
    env.update({"HOME": os.path.join(work, "home"), "VELMORA_KEY_DIR": os.path.join(work, "schluessel"),
                "VELMORA_SECRET_STORE": "datei", "VELMORA_PASSWORD": PASSWORD})
    os.makedirs(env["HOME"])

    # the book with a known admin password that needs no change
    base = os.path.join(work, "basis")
    os.makedirs(base)
    db = os.path.join(base, "velmoraverein.db")
    shutil.copy(a.book, db)
    old_password = "Alt#Pass11"
    with sqlite3.connect(db) as c:
        old = bcrypt.hashpw(old_password.encode(), bcrypt.gensalt(12, prefix=b"2b")).decode()
        c.execute("UPDATE benutzer SET passwort_hash = ?, pw_change_required = 0 WHERE benutzername = 'admin'", (old,))
    cmd = lambda d: [a.cli, "--data-dir", d] + a.command
    quiet = dict(check=True, capture_output=True)

    # encrypted; the old hash checked and remembered by the first start
    subprocess.run([a.cli, "--data-dir", base, "init"], env=env, **quiet)
    # "ohne": the password changed since, so the next start checks the new hash
    subprocess.run([a.cli, "--data-dir", base, "passwd"],
                   env=dict(env, VELMORA_PASSWORD=old_password, VELMORA_NEW_PASSWORD=PASSWORD), **quiet)
    ohne = os.path.join(work, "ohne")
    shutil.copytree(base, ohne)
    # "mit": after one command, which checked the new hash and remembered it
    subprocess.run(cmd(base), env=env, **quiet)
    mit = os.path.join(work, "mit")
    shutil.copytree(base, mit)
    h = bcrypt.hashpw(PASSWORD.encode(), bcrypt.gensalt(12, prefix=b"2b")).decode()

    # the floor of any command that logs in: one bcrypt check at cost 12,
    # timed alone (python3-bcrypt, no process start)
    def one_bcrypt():
        start = time.perf_counter()
        bcrypt.checkpw(PASSWORD.encode(), h.encode())
        return (time.perf_counter() - start) * 1000

    times = {"mit": [], "ohne": [], "bcrypt": []}
    for i in range(a.runs):
        order = ["mit", "ohne"] if i % 2 == 0 else ["ohne", "mit"]
        times["bcrypt"].append(one_bcrypt())
        for kind in order:
            run_dir = os.path.join(work, "lauf")
            shutil.rmtree(run_dir, ignore_errors=True)
            shutil.copytree(mit if kind == "mit" else ohne, run_dir)
            start = time.perf_counter()
            r = subprocess.run(cmd(run_dir), env=env, capture_output=True)
            times[kind].append((time.perf_counter() - start) * 1000)
            if r.returncode != 0:
                sys.exit(f"Befehl fehlgeschlagen ({r.returncode}): {r.stderr.decode()}")
    m, o = times["mit"], times["ohne"]
    diffs = sorted(y - x for x, y in zip(m, o))
    rest = sorted(x - b for x, b in zip(m, times["bcrypt"]))
    print(f"Befehl: velmoraverein-cli {' '.join(a.command)}; {a.runs} Paare, abwechselnd; "
          f"Last: {open('/proc/loadavg').read().split()[0]}")
    print(f"mit gemerkter Prüfung:  Median {statistics.median(m):.0f} ms (min {min(m):.0f}, max {max(m):.0f})")
    print(f"ohne (Prüfung erneut):  Median {statistics.median(o):.0f} ms (min {min(o):.0f}, max {max(o):.0f})")
    print(f"Differenz je Paar: Median {statistics.median(diffs):.0f} ms")
    print(f"eine bcrypt-Prüfung allein: Median {statistics.median(times['bcrypt']):.0f} ms; "
          f"Befehl ohne diese: Median {statistics.median(rest):.0f} ms")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
