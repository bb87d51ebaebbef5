#!/bin/sh
# Runs a test binary inside a private D-Bus session with its own unlocked
# gnome-keyring, under a scratch HOME, so that nothing reaches the user's
# real keyring. Without dbus-run-session or gnome-keyring the binary runs
# as it is (its keyring tests then skip).
set -u
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  exec "$@"
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/home" "$T/run"
chmod 700 "$T/run"
HOME="$T/home" XDG_RUNTIME_DIR="$T/run" VELMORA_TEST_KEYRING=1 \
  dbus-run-session -- sh -c '
    echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$@"; rc=$?
    # the keyring daemon of this session only, found by its bus name
    pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk "{print \$2}")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    exit $rc' sh "$@"
