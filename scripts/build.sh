#!/usr/bin/env bash
# Configures and builds everything the tests need (programs, tests, benchmark)
# into build/, or BUILD_DIR. A user whose build/ is another user's builds in a
# folder of their own (scripts/common.sh says which; the script names it).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/common.sh"
build_dir=${BUILD_DIR:-$(mbt_folder build)}
mbt_configure "$build_dir" -DMBT_BUILD_APP=ON -DMBT_BUILD_TESTS=ON -DMBT_BUILD_BENCH=ON
cmake --build "$build_dir" -j"$(nproc)"
