#!/usr/bin/env bash
# mbtester.exe under Wine on a virtual display (Xvfb, started and stopped
# here): the menu bar opened from the keyboard (F10, Right, Enter) opens the
# dialog "Поиск настроек линии"; Enter starts the search over 4..6 on COM4
# of the Wine prefix, a link to mbsim's pseudo-terminal with one device at
# 5 that listens at 19200 bit/s while settings.ini says 9600. The search
# finds 19200 8N1 and selects it; a click on "Применить" writes it into
# settings.ini; Esc closes the dialog, and "Выход" from the keyboard the
# program.
#
#   SearchDialogUnderWine.sh MBSIM MBTESTER_EXE [SCREENSHOT.png]
#
# With SCREENSHOT.png the dialog is saved there once the search is done.
set -euo pipefail
mbsim=$(realpath "$1")
mbtester=$(realpath "$2")
screenshot=${3:-}
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

printf '[bus]\npacing = yes\n[device 5]\nbaud = 19200\n' >"$WORK/line.ini"
"$mbsim" --link "$WORK/ttySIM" "$WORK/line.ini" >"$WORK/mbsim.out" 2>"$WORK/mbsim.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/ttySIM" ] && break; sleep 0.05; done
[ -e "$WORK/ttySIM" ] || fail "mbsim did not make its terminal"
map_com 4 "$WORK/ttySIM"
mkdir "$WORK/run"
printf '[serial]\nport=4\n[modbus]\ntimeout=100\nt35=20\n[scan]\nstart=4\nend=6\n' >"$WORK/run/settings.ini"

start_window "$mbtester" "$WORK/run"

# The menu bar from the keyboard: F10, then the second command.
xdotool key --delay 300 F10 Right Return
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name "Поиск настроек линии" | head -1) ||
  fail "F10, Right, Enter did not open the search dialog"
sleep 1
# Enter presses the default button "Начать".
xdotool key Return

journal=""
for _ in $(seq 600); do
  journal=$(ls "$WORK/run"/Log_*.txt 2>/dev/null | head -1 || true)
  if [ -n "$journal" ] && contains_cp1251 "$journal" "LineSearch : найдены настройки 19200 8N1"; then
    break
  fi
  sleep 0.1
done
[ -n "$journal" ] || fail "the search wrote no journal: Enter did not start it"
if ! contains_cp1251 "$journal" "LineSearch : найдены настройки 19200 8N1"; then
  iconv -f CP1251 -t UTF-8 "$journal" >&2 || true
  fail "the search did not find 19200 8N1"
fi
contains_cp1251 "$journal" "LineSearch : 19200 8N1, адрес 5 - получен номер = 5" ||
  fail "the journal lacks the answering address"
sleep 1
if [ -n "$screenshot" ]; then
  import -window "$dialog" "$screenshot"
fi

# "Применить" (its place in the dialog's window, frame included): the find
# the search selected goes into settings.ini.
xdotool mousemove --window "$dialog" 352 266 click 1
wait_setting "$WORK/run/settings.ini" '^baudrate=19200' "Применить did not store 19200"

xdotool key Escape
wait_window_gone "Поиск настроек линии" "Esc"
# The keyboard is the main window's again: "Выход" from it.
sleep 1
exit_from_menu
echo "mbtester.exe under Wine: the search dialog from the keyboard found and applied 19200 8N1"
