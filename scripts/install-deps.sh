#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Runs apt only when something is missing, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest
  qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation2
  libmodbus-dev
  ser2net
  clang libclang-rt-14-dev
  xvfb xauth xdotool
  g++-mingw-w64-x86-64-posix wine wine64 zip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run this as root (or with sudo)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi
