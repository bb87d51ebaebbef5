#!/usr/bin/env bash
# Installs the Debian packages of the Windows build: the MinGW-w64 cross
# compiler, what Debian's source packages need to be unpacked and built,
# Wine and Xvfb for the tests, NSIS for the installer. The Linux build's own
# list is scripts/install-deps.sh; this one is used by scripts/windows/ only.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  cmake ninja-build pkg-config dpkg-dev xz-utils bzip2 debian-archive-keyring
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n ccache
  tcl perl autoconf automake libtool patch
  wine64 wine xvfb xauth imagemagick
  python3 python3-bcrypt
  nsis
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
  echo "Alle Pakete für den Windows-Build sind bereits installiert."
else
  echo "Installiere für den Windows-Build: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
