#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test VelmoraVerein.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-translations-l10n
  libsqlitecpp-dev libsqlite3-dev sqlite3
  libssl-dev openssl libcrypt-dev
  libqrencode-dev qtkeychain-qt6-dev libsecret-1-0
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  poppler-utils qpdf zbar-tools imagemagick
  xvfb xauth dbus dbus-x11 gnome-keyring xdg-utils
  fonts-liberation2 fonts-dejavu-core fonts-noto-color-emoji
  python3 python3-bcrypt python3-cryptography python3-stdnum locales faketime libxml2-utils
  dpkg-dev file fakeroot librsvg2-bin desktop-file-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "Alle Pakete sind bereits installiert."
else
  echo "Installiere: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The Austrian locale: Qt adopts the system's locale at start, and a test
# checks that money comes out the same under a German number format.
if ! locale -a 2>/dev/null | grep -qi '^de_AT\.utf-\?8$'; then
  $SUDO localedef -i de_AT -f UTF-8 de_AT.UTF-8 || echo "Hinweis: Locale de_AT.UTF-8 konnte nicht erzeugt werden."
fi
