#!/usr/bin/env bash
# Takes pictures of every window of mbtester.exe under Wine at a screen
# resolution: the main window after a scan of the demo line, the settings
# dialog, the search dialog during a search, "Регистры устройства" and
# "Монитор линии" (on the line's tap, where a second master polls), each
# opened from the keyboard as a user would.
#
#   scripts/windows-screenshots.sh DIR [DPI]
#
# DPI is Wine's LogPixels, as Windows' display scaling sets it: 96 (100 %,
# the default), 120, 144 (150 %), 192 (200 %). The pictures are DIR/
# windows-main-window.png, windows-settings-dialog.png,
# windows-line-search-dialog.png, windows-register-window.png and
# windows-monitor-window.png. Runs in a Wine prefix and on a virtual display
# (Xvfb) of its own, both ended at the end. Not part of the tests; needs the
# Linux build's mbsim (BUILD_DIR, default build/), the Windows build
# (BUILD_WIN_DIR, default build-win/; scripts/test-windows.sh makes both),
# xdotool and ImageMagick.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?"usage: $0 DIR [DPI]"}
dpi=${2:-96}
mkdir -p "$out"
out=$(cd "$out" && pwd)
mbsim=$(realpath "$repo/${BUILD_DIR:-build}/sim/mbsim")
mbtester=$(realpath "$repo/${BUILD_WIN_DIR:-build-win}/win32/mbtester.exe")
cd "$repo"
unset WINEPREFIX  # a prefix of its own: its resolution is set here
source tests/windows/WineTestSupport.sh
source scripts/common.sh
wine_test_begin
set_wine_dpi "$dpi"
mbt_start_xvfb 90 2400x1800
PIDS+=("$MBT_XVFB_PID")

"$mbsim" --link "$WORK/ttySIM" --tap "$WORK/ttyTAP" --poll 1000 >"$WORK/mbsim.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/ttyTAP" ] && break; sleep 0.05; done
map_com 3 "$WORK/ttySIM"
map_com 4 "$WORK/ttyTAP"
mkdir "$WORK/run"
printf '[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n[scan]\nstart=1\nend=6\n[monitor]\nport=COM4\n' \
  >"$WORK/run/settings.ini"

# shoot TITLE NAME: saves the window named TITLE as DIR/NAME.
shoot() {
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -1) ||
    fail "no window $1"
  sleep 2
  import -window "$window" "$out/$2"
  echo "saved $out/$2"
}

start_window "$mbtester" "$WORK/run" 2300x1700
# The focus starts on "от": Tab, Tab reach "Начать".
xdotool key --delay 150 Tab Tab space
sleep 4
shoot "Тест Modbus устройств" windows-main-window.png

xdotool key --delay 300 F10 Return
shoot "^Настройки$" windows-settings-dialog.png
xdotool key Escape
sleep 1

xdotool key --delay 300 F10 Right Return
sleep 1
xdotool key Return  # "Начать"
sleep 6
shoot "Поиск настроек линии" windows-line-search-dialog.png
xdotool key Escape
sleep 2

# After the scan "Сохранить результаты…" is enabled: the fourth command is
# "Регистры устройства", the third "Монитор линии".
xdotool key --delay 300 F10 Right Right Right Right Return
shoot "Регистры устройства" windows-register-window.png
xdotool key alt+F4
sleep 1

xdotool key --delay 300 F10 Right Right Right Return
sleep 4
shoot "Монитор линии" windows-monitor-window.png
