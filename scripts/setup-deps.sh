#!/usr/bin/env bash
# Installs the Debian packages that the build, the program and the tests need;
# only those that are missing, so a second run does nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6opengl6-dev
  qt6-translations-l10n
  libgl-dev
  libxlsxwriter-dev libminizip-dev libfreexl-dev libhidapi-dev
  libgtest-dev libgmock-dev
  libsqlite3-dev
  libsodium-dev
  clang libclang-rt-dev
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
