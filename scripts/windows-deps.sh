#!/usr/bin/env bash
# Installs the Debian packages of the Windows build and its tests when they
# are missing: the mingw-w64 cross compiler (POSIX threads), Wine, zip, and
# for the window's test Xvfb and xdotool. Installing needs root (apt-get);
# as another user the script names what is missing and exits 1.
#
#   scripts/windows-deps.sh build    compiler and zip (scripts/build-windows.sh)
#   scripts/windows-deps.sh test     also Wine, Xvfb, xdotool (scripts/test-windows.sh)
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix zip)
case "${1:-test}" in
  build) ;;
  test) packages+=(wine wine64 xvfb xauth xdotool cmake) ;;
  *)
    echo "windows-deps.sh: build or test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "not installed: ${missing[*]}; run this as root (apt-get install ${missing[*]})" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
