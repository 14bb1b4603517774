#!/usr/bin/env bash
# mbtester.exe under Wine on a virtual display (Xvfb, started and stopped
# here): the menu bar opened from the keyboard (F10, three times Right,
# Enter) opens "Монитор линии", which listens on COM4 of the Wine prefix, a
# link to the tap of mbsim's demo line, while the Linux mbtester-cli scans
# that line. mbsim's count at its end shows that the window read what the
# line carried: some bytes, none left unread. Esc closes the window, "Выход"
# from the keyboard ends the program.
#
#   MonitorFromMenuUnderWine.sh MBSIM MBTESTER_CLI MBTESTER_EXE
set -euo pipefail
mbsim=$(realpath "$1")
cli=$(realpath "$2")
mbtester=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

"$mbsim" -v --link "$WORK/ttySIM" --tap "$WORK/ttyTAP" >"$WORK/mbsim.out" 2>"$WORK/mbsim.log" &
sim=$!
PIDS+=("$sim")
for _ in $(seq 100); do [ -e "$WORK/ttyTAP" ] && break; sleep 0.05; done
[ -e "$WORK/ttyTAP" ] || fail "mbsim did not make its tap"
map_com 4 "$WORK/ttyTAP"
mkdir "$WORK/run" "$WORK/linux"
printf '[serial]\nport=4\n[modbus]\nt35=0\n' >"$WORK/run/settings.ini"
printf '[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n[ports]\ncom3=%s\n' "$WORK/ttySIM" \
  >"$WORK/linux/settings.ini"

start_window "$mbtester" "$WORK/run"
xdotool key --delay 300 F10 Right Right Right Return
timeout 30 xdotool search --sync --onlyvisible --name "Монитор линии" >/dev/null ||
  fail "F10, Right x3, Enter did not open the monitor window"
sleep 2
(cd "$WORK/linux" && "$cli" scan 1 5 >"$WORK/scan.out" 2>&1) || {
  cat "$WORK/scan.out" >&2
  fail "the Linux scan of the line failed"
}
sleep 1

xdotool key Escape
wait_window_gone "Монитор линии" "Esc"
sleep 1
exit_from_menu

# mbsim's summary: what the tap carried to its listener, and what the
# listener left unread.
kill "$sim"
wait "$sim" 2>/dev/null || true
summary=$(grep -E 'tap carried [0-9]+ bytes' "$WORK/mbsim.log" || true)
[[ "$summary" =~ tap\ carried\ ([0-9]+)\ bytes,\ dropped\ ([0-9]+) ]] || {
  tail -5 "$WORK/mbsim.log" >&2
  fail "mbsim gave no summary of its tap"
}
carried=${BASH_REMATCH[1]}
dropped=${BASH_REMATCH[2]}
[ "$carried" -gt 0 ] || fail "the monitor window did not listen: the tap carried nothing"
[ "$dropped" -eq 0 ] || fail "the monitor window left $dropped bytes unread"
echo "mbtester.exe under Wine: the monitor opened from the menu read all $carried bytes of the scan"
