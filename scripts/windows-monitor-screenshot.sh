#!/usr/bin/env bash
# Makes docs/windows-monitor-window.png: the window "Монитор линии" of
# mbtester.exe under Wine (on a virtual display started and stopped here),
# opened from the keyboard (F10, then to the command, Enter) on COM4 of a
# Wine prefix, a link to the tap of mbsim's demo line, while the Linux
# mbtester-cli scans that line. Not part of the tests; run it by hand after
# changing the window. Needs the Linux build (BUILD_DIR, default build/) and
# the Windows build (BUILD_WIN_DIR, default build-win/), xdotool, xwd
# (x11-apps) and ImageMagick's convert.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_dir=$(realpath "${BUILD_DIR:-build}")
mbtester=$(realpath "${BUILD_WIN_DIR:-build-win}/win32/mbtester.exe")
source tests/windows/WineTestSupport.sh
source scripts/common.sh
wine_test_begin
mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

"$build_dir/sim/mbsim" --link "$WORK/ttySIM" --tap "$WORK/ttyTAP" >"$WORK/mbsim.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/ttyTAP" ] && break; sleep 0.05; done
map_com 4 "$WORK/ttyTAP"
mkdir "$WORK/run" "$WORK/linux"
printf '[serial]\nport=4\n[modbus]\nt35=0\n' >"$WORK/run/settings.ini"
printf '[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n[ports]\ncom3=%s\n' "$WORK/ttySIM" \
  >"$WORK/linux/settings.ini"
(cd "$WORK/run" && exec wine explorer /desktop=mbtester,1000x700 "$mbtester") >"$WORK/wine.log" 2>&1 &
PIDS+=($!)
timeout 60 xdotool search --sync --onlyvisible --name "Тест Modbus устройств" >/dev/null ||
  fail "the main window did not appear"
sleep 2
xdotool key --delay 300 F10 Right Right Right Return
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Монитор линии" | head -1) ||
  fail "the monitor window did not open"
sleep 2
(cd "$WORK/linux" && "$build_dir/cli/mbtester-cli" scan 1 5 >/dev/null 2>&1) || true
sleep 1
mkdir -p docs
xwd -id "$window" -silent | convert xwd:- docs/windows-monitor-window.png
echo "saved docs/windows-monitor-window.png"
