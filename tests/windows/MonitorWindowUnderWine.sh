#!/usr/bin/env bash
# The window "Монитор линии" of mbtester on Windows (MonitorWindowWinTest.exe
# under Wine) listens on COM4 of a Wine prefix, a link to the tap of mbsim's
# demo line, while the Linux mbtester-cli scans that line as another master
# would; the test program checks the rows of the window's table. The window
# lives on a virtual display (Xvfb) started and stopped here.
#
#   MonitorWindowUnderWine.sh MBSIM LINUX_CLI TEST_EXE
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
test_exe=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

"$mbsim" --link "$WORK/ttySIM" --tap "$WORK/ttyTAP" >"$WORK/mbsim.out" 2>"$WORK/mbsim.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/ttyTAP" ] && [ -e "$WORK/ttySIM" ] && break; sleep 0.05; done
[ -e "$WORK/ttyTAP" ] || fail "mbsim did not make its tap"
map_com 4 "$WORK/ttyTAP"

mkdir "$WORK/linux" "$WORK/windows"
printf '[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n[ports]\ncom3=%s\n' "$WORK/ttySIM" \
  >"$WORK/linux/settings.ini"
# Wine's own desktop window hosts the window, as for mbtester.exe; the
# test's verdict comes back in its XML report.
(cd "$WORK/windows" &&
  exec wine explorer /desktop=monitor,1000x700 "$test_exe" --gtest_output=xml:result.xml) \
  >"$WORK/test.out" 2>&1 &
tester=$!
PIDS+=("$tester")
for _ in $(seq 600); do
  [ -e "$WORK/windows/listening" ] && break
  kill -0 "$tester" 2>/dev/null || break
  sleep 0.1
done
[ -e "$WORK/windows/listening" ] || { cat "$WORK/test.out" >&2; fail "the monitor did not listen"; }
# The other master: scans until the window has seen enough and the test ends.
for _ in $(seq 10); do
  kill -0 "$tester" 2>/dev/null || break
  (cd "$WORK/linux" && "$linux_cli" scan 1 3 >/dev/null 2>&1) || true
done
for _ in $(seq 600); do
  kill -0 "$tester" 2>/dev/null || break
  sleep 0.1
done
[ -s "$WORK/windows/result.xml" ] || { cat "$WORK/test.out" >&2; fail "the test left no report"; }
if ! grep -q 'failures="0"' "$WORK/windows/result.xml" || ! grep -q 'tests="1"' "$WORK/windows/result.xml"; then
  cat "$WORK/windows/result.xml" >&2
  fail "MonitorWindowWinTest failed"
fi
echo "mbtester on Windows: the monitor window showed the frames of the line"
