#!/usr/bin/env bash
# Installs what is missing, builds, runs a bounded fuzz run of the answer
# checks, then every test with CTest (window tests included, on Qt's
# offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j2

# The Windows build and its tests under Wine, against the Linux build's mbsim.
BUILD_DIR="${BUILD_DIR:-build}" scripts/test-windows.sh
