#!/usr/bin/env bash
# Installs the Debian packages the scripts need, in groups:
#
#   build     compiler, CMake, Qt 6, its translations (Qt's own dialogs in
#             Russian) and the window's fonts: what mbtester and mbsim need
#             to build and run (scripts/run.sh)
#   display   Xvfb, the virtual display of scripts/run.sh without $DISPLAY
#   test      GoogleTest, libmodbus (an independent master the tests and the
#             benchmark compare with), ser2net (a third-party TCP gateway the
#             tests put in front of mbsim), mbpoll (an independent Modbus TCP
#             master the tests read mbsim's Modbus TCP gateway with),
#             python3-pymodbus (a third-party Modbus TCP server mbtester-cli
#             reads in the tests), clang and its libFuzzer (scripts/fuzz.sh)
#   package   what scripts/package.sh and the package's tests use: dpkg-dev
#             and file (dependencies from the shared libraries), lintian,
#             desktop-file-validate, man
#
# The Windows build's packages are scripts/windows-deps.sh's.
#
#   scripts/install-deps.sh [--check] [GROUP...]    no group: all of them
#
# Runs apt only when something is missing, so a second run costs nothing.
# Installing needs root; as another user the script names what is missing
# and how to install it, and exits 1. --check only names what is missing
# (stdout, one line) and exits 1 when something is.
set -euo pipefail

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build display test package)

packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=(build-essential cmake qt6-base-dev qt6-translations-l10n libgl-dev fonts-dejavu-core fonts-liberation2) ;;
    display) packages+=(xvfb xauth) ;;
    test) packages+=(pkg-config git libgtest-dev libgmock-dev googletest libmodbus-dev ser2net mbpoll python3-pymodbus clang libclang-rt-14-dev) ;;
    package) packages+=(dpkg-dev file lintian desktop-file-utils man-db) ;;
    *)
      echo "install-deps.sh: unknown group '$group' (build, display, test, package)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ $check -eq 1 ]; then
  echo "${missing[*]}"
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  cat >&2 <<MSG
These Debian packages are needed and not installed: ${missing[*]}
Installing them needs root. Run this once as root (for example with sudo), then start again:
  bash $(cd "$(dirname "$0")" && pwd)/install-deps.sh ${groups[*]}
MSG
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
