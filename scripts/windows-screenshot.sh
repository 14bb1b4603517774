#!/usr/bin/env bash
# Makes docs/windows-main-window.png: the Windows window (mbtester.exe under
# Wine, on a virtual display) after a scan of the demo line, started from the
# keyboard, as the window's end-to-end test runs it. Not part of the tests;
# run it by hand after changing the window. Needs the Linux build's mbsim
# (BUILD_DIR, default build/), the Windows build (BUILD_WIN_DIR, default
# build-win/; scripts/test-windows.sh or build-windows.sh make both), xwd
# (x11-apps) and ImageMagick's convert.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
mkdir -p docs
bash tests/windows/WindowScanUnderWine.sh "${BUILD_DIR:-build}/sim/mbsim" \
  "${BUILD_WIN_DIR:-build-win}/win32/mbtester.exe" "$repo/docs/windows-main-window.png"
echo "saved docs/windows-main-window.png"
