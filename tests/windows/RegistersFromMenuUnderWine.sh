#!/usr/bin/env bash
# mbtester.exe under Wine on a virtual display (Xvfb, started and stopped
# here): the menu bar opened from the keyboard (F10, four times Right,
# Enter) opens "Регистры устройства" on COM4 of the Wine prefix (a link to
# mbsim's pseudo-terminal, the demo line); Enter reads device 1's holding
# registers 0..9 once (the default button "Старт"), and the journal in the
# working folder (Windows-1251, CR LF) shows the register session, the block
# read and its statistics: one request, one answer. Then, from the keyboard
# too, the table's first row is selected and 230 typed in "Значение": Enter
# there asks "Поменять значение" about a write of that row (not a new read), and
# Enter in the box writes it by function 16, as settings.ini asks. Esc
# closes the window, "Выход" from the keyboard ends the program.
#
#   RegistersFromMenuUnderWine.sh MBSIM MBTESTER_EXE [SCREENSHOT.png]
#
# With SCREENSHOT.png the register window is saved there after the read.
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
# Device 1, the thermostat, writes only by function 16: the list "Запись"
# says always 16.
printf '[serial]\nport=4\n[modbus]\ntimeout=200\nt35=20\n[registers]\nwrite_function=16\n' \
  >"$WORK/run/settings.ini"

start_window "$mbtester" "$WORK/run"
xdotool key --delay 300 F10 Right Right Right Right Return
window=$(timeout 30 xdotool search --sync --onlyvisible --name "Регистры устройства" | head -1) ||
  fail "F10, Right x4, Enter did not open the register window"
sleep 1
xdotool key Return

journal=""
for _ in $(seq 100); do
  journal=$(ls "$WORK/run"/Log_*.txt 2>/dev/null | head -1 || true)
  if [ -n "$journal" ] && contains_cp1251 "$journal" "запросов 1, ответов 1"; then break; fi
  sleep 0.2
done
[ -n "$journal" ] || fail "Enter in the register window read nothing: no journal"
for text in "Начинаем работу с регистрами" "устройство 1, таблица holding" \
  "запросов 1, ответов 1, без ответа 0"; do
  if ! contains_cp1251 "$journal" "$text"; then
    iconv -f CP1251 -t UTF-8 "$journal" >&2 || true
    fail "the journal lacks: $text"
  fi
done
check_crlf_lines "$journal"

# From the device field (where the focus stayed): Tab over the table, first
# address, count, "Старт", "Идентификация", the interval and the write
# function (the disabled "Стоп" is skipped) to the rows; Down selects the
# first; three Tabs over type and order reach the value.
xdotool key --delay 150 Tab Tab Tab Tab Tab Tab Tab Tab Down Tab Tab Tab
sleep 0.5
xdotool type --delay 100 230
xdotool key Return
timeout 15 xdotool search --sync --onlyvisible --name "Поменять значение" \
  >/dev/null || fail "Enter in the value field did not ask to write 230 to device 1's register 0"
xdotool key Return
for _ in $(seq 100); do
  contains_cp1251 "$journal" "запись выполнена" && break
  sleep 0.2
done
for text in "запись: устройство 1, функция 16" "значения 0x00E6" "запись выполнена"; do
  if ! contains_cp1251 "$journal" "$text"; then
    iconv -f CP1251 -t UTF-8 "$journal" >&2 || true
    fail "after Enter in the value field the journal lacks: $text"
  fi
done

if [ -n "$screenshot" ]; then
  sleep 1
  xwd -silent -id "$window" | convert xwd:- "$screenshot"
fi

xdotool key Escape
wait_window_gone "Регистры устройства" "Esc"
sleep 1
exit_from_menu
echo "mbtester.exe under Wine: the register window read device 1 from the menu and wrote it by Enter"
