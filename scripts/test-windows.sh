#!/usr/bin/env bash
# The Windows tests under Wine: builds the Windows suites and programs with
# mingw-w64 into build-win/ (BUILD_WIN_DIR), makes one Wine prefix for the
# run, and runs them with CTest: the core's suites, the Windows suites
# (settings file, journal, COM port, pumps, window) and the end-to-end runs
# of mbtester-cli.exe and mbtester.exe against the Linux build's mbsim
# (BUILD_DIR, default build/; its mbsim and mbtester-cli are built when
# missing). The window's suite runs on a virtual display (Xvfb) started here;
# the prefix's wineserver and the display are stopped at the end.
#
# Installs the cross compiler, Wine, Xvfb and xdotool when missing
# (scripts/windows-deps.sh; root needed then).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
. scripts/common.sh
build_dir=${BUILD_WIN_DIR:-build-win}
linux_dir=$(realpath -m "${BUILD_DIR:-build}")

scripts/windows-deps.sh test
if [ ! -x "$linux_dir/sim/mbsim" ] || [ ! -x "$linux_dir/cli/mbtester-cli" ]; then
  cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$linux_dir" -j2 --target mbsim mbtester-cli
fi

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBT_BUILD_TESTS=ON -DMBT_LINUX_BUILD_DIR="$linux_dir" >/dev/null
cmake --build "$build_dir" -j2

work=$(mktemp -d "${TMPDIR:-/tmp}/mbt-wine-run-XXXXXX")
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX="$work/prefix" WINEDEBUG=-all
echo "making the Wine prefix of this run"
# One wineserver for the whole run, kept until the cleanup ends it: left to
# itself it quits a few seconds after a test's last program, and the next
# test's first program could reach it just as it went ("wine client error:
# recvmsg: Connection reset by peer"). Started before the prefix is made, so
# that the prefix's services (which then live as long) hold no test's output
# open.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
wineboot -i >/dev/null 2>&1 </dev/null

mbt_start_xvfb 80
pids+=("$MBT_XVFB_PID")

ctest --test-dir "$build_dir" --output-on-failure -j2
