#!/usr/bin/env bash
# Installs what is missing, builds into build/ (BUILD_DIR chooses another
# folder; see scripts/common.sh for a build/ that is another user's), makes
# the Debian package (scripts/package.sh, so that the package's tests run on
# it), runs the fuzzers for a bounded time, then every test with CTest
# (window tests included, on Qt's offscreen platform), then the Windows build
# and its tests under Wine (scripts/test-windows.sh).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
. scripts/common.sh

scripts/install-deps.sh
build_dir=${BUILD_DIR:-$(mbt_folder build)}
BUILD_DIR="$build_dir" scripts/build.sh

MBT_PACKAGE=$(scripts/package.sh)
export MBT_PACKAGE
echo "package: $MBT_PACKAGE"

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j2

# The Windows build and its tests under Wine, against the Linux build's mbsim.
BUILD_DIR="$build_dir" scripts/test-windows.sh
