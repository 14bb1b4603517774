#!/usr/bin/env bash
# mbtester.exe under Wine on a virtual display (Xvfb, started and stopped
# here): F10 and Enter open "Настройки"; its port list offers the COM ports
# the system has, by number, COM123 of the Wine prefix (linked to a file of
# the test, as a USB adapter above COM9 would be numbered) among them, and
# the configured COM7, which the prefix lacks, first; End selects the last
# port, COM123, and Enter confirms: settings.ini says port=123. A gateway's
# address typed in the device field goes into [ports] for COM123. "Выход"
# from the keyboard ends the program.
#
#   SettingsDialogUnderWine.sh MBTESTER_EXE [SCREENSHOT.png]
#
# With SCREENSHOT.png the dialog is saved there as it opens.
set -euo pipefail
mbtester=$(realpath "$1")
screenshot=${2:-}
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

for n in 7 123; do
  [ ! -e "$WINEPREFIX/dosdevices/com$n" ] || fail "COM$n of the prefix is taken already"
done
: >"$WORK/ttyTEST"
map_com 123 "$WORK/ttyTEST"
mkdir "$WORK/run"
printf '[serial]\nport=7\n' >"$WORK/run/settings.ini"

start_window "$mbtester" "$WORK/run"

# The menu bar's first command.
xdotool key --delay 300 F10 Return
dialog=$(timeout 30 xdotool search --sync --onlyvisible --name "^Настройки$" | head -1) ||
  fail "F10, Enter did not open the settings dialog"
sleep 1
if [ -n "$screenshot" ]; then
  xwd -id "$dialog" -silent | convert xwd:- "$screenshot"
fi
# The focus starts on the port list: End takes its last item, Enter the
# default button "Установить".
xdotool key --delay 300 End Return
wait_setting "$WORK/run/settings.ini" '^port=123' \
  "the port list did not offer COM123 last, or Enter did not store it"
wait_window_gone "^Настройки$" "Enter"

# Opened again: from the port list eleven Tabs reach the device field, which
# shows COM123; its text replaced by a gateway's address and Enter store the
# address for COM123 in [ports], as on Linux.
xdotool key --delay 300 F10 Return
timeout 30 xdotool search --sync --onlyvisible --name "^Настройки$" >/dev/null ||
  fail "the settings dialog did not open for the device field"
sleep 1
xdotool key --delay 150 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab End
xdotool key --delay 50 $(printf 'BackSpace %.0s' $(seq 12))
xdotool type --delay 100 "tcp://127.0.0.1:4001"
xdotool key Return
wait_setting "$WORK/run/settings.ini" '^com123=tcp://127.0.0.1:4001' \
  "the address typed in the device field was not stored for COM123"
grep -q '^port=123' "$WORK/run/settings.ini" || fail "the device field changed the port"
wait_window_gone "^Настройки$" "Enter in the device field"

# Opened again, another port chosen and Esc: the file stays as it is.
xdotool key --delay 300 F10 Return
timeout 30 xdotool search --sync --onlyvisible --name "^Настройки$" >/dev/null ||
  fail "the settings dialog did not open a second time"
sleep 1
xdotool key --delay 300 Home Escape
sleep 1
grep -q '^port=123' "$WORK/run/settings.ini" || fail "Esc changed the port"

sleep 1
exit_from_menu
echo "mbtester.exe under Wine: the settings dialog offered COM123, stored it and a gateway for it from the keyboard"
