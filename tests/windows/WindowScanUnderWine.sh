#!/usr/bin/env bash
# mbtester.exe under Wine on a virtual display (Xvfb, started and stopped
# here): the window comes up on COM4 of the Wine prefix (a link to mbsim's
# pseudo-terminal, the demo line), a scan of 1..6 is started from the
# keyboard (Tab, Tab to "Начать", Space), Alt+F4 closes the window, which
# waits for the scan to end, and the journal in the working folder
# (Log_*.txt, CR LF, Windows-1251) shows the whole scan and the answers of
# the devices.
#
#   WindowScanUnderWine.sh MBSIM MBTESTER_EXE [SCREENSHOT.png]
#
# With SCREENSHOT.png the window is saved there once the scan is done (xwd,
# and ImageMagick's convert; scripts/windows-screenshot.sh).
set -euo pipefail
mbsim=$(realpath "$1")
mbtester=$(realpath "$2")
screenshot=${3:-}
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

start_mbsim "$mbsim" "$WORK/ttySIM"
map_com 4 "$WORK/ttySIM"
mkdir "$WORK/run"
printf '[serial]\nport=4\n[modbus]\ntimeout=100\nt35=20\n[scan]\nstart=1\nend=6\n' >"$WORK/run/settings.ini"

start_window "$mbtester" "$WORK/run"
# The focus starts on "от" (SlaveAdrFrom): Tab, Tab reach "Начать".
xdotool key --delay 150 Tab Tab space

journal=""
for _ in $(seq 300); do
  journal=$(ls "$WORK/run"/Log_*.txt 2>/dev/null | head -1 || true)
  if [ -n "$journal" ] && contains_cp1251 "$journal" "Опрашиваем устройство # 6"; then break; fi
  sleep 0.1
done
[ -n "$journal" ] || fail "the scan wrote no journal: the keys did not start it"
contains_cp1251 "$journal" "Опрашиваем устройство # 6" || fail "the scan did not reach address 6"

if [ -n "$screenshot" ]; then
  sleep 2  # the last answer and the repaint
  xwd -root -silent | convert xwd:- -crop 800x640+0+0 +repage "$screenshot"
fi

# The window closes once the scan has ended (a pending close during an
# operation waits for it).
xdotool key alt+F4
wait_program_end "Alt+F4"

check_crlf_lines "$journal"
for text in "Опрашиваем устройство # 1" "ModbusDataTransmitting: [1][3][2][0][1][121][132]" \
  "значения регистров : [3]" "Опрашиваем устройство # 6"; do
  if ! contains_cp1251 "$journal" "$text"; then
    iconv -f CP1251 -t UTF-8 "$journal" >&2 || true
    fail "the journal lacks: $text"
  fi
done
# The whole block: the last request of the scan is followed by its closing line.
tail -c 200 "$journal" | LC_ALL=C grep -aq $'\r\n$' || fail "the journal ends in the middle of a line"
grep -q '^end=6' "$WORK/run/settings.ini" || fail "the scan range was not saved"
echo "mbtester.exe under Wine: a scan started from the keyboard is in the journal"
