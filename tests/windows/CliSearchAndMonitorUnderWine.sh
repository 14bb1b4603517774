#!/usr/bin/env bash
# mbtester-cli.exe under Wine: "detect" finds and applies the settings of a
# device that listens at 19200 bit/s on COM3 (a link to mbsim's terminal)
# while settings.ini says 9600; "monitor --format json" on COM4 (a link to
# the tap of the same line) prints valid JSON Lines of the frames the Linux
# mbtester-cli puts on the line meanwhile.
#
#   CliSearchAndMonitorUnderWine.sh MBSIM LINUX_CLI WINDOWS_CLI
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
windows_cli=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

printf '[bus]\npacing = yes\n[device 5]\nbaud = 19200\n[device 1]\nbaud = 19200\n' >"$WORK/line.ini"
"$mbsim" --link "$WORK/ttySIM" --tap "$WORK/ttyTAP" "$WORK/line.ini" \
  >"$WORK/mbsim.out" 2>"$WORK/mbsim.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -e "$WORK/ttyTAP" ] && [ -e "$WORK/ttySIM" ] && break; sleep 0.05; done
[ -e "$WORK/ttyTAP" ] || fail "mbsim did not make its terminals"
map_com 3 "$WORK/ttySIM"
map_com 4 "$WORK/ttyTAP"
mkdir "$WORK/linux" "$WORK/windows"

# detect: 9600 first (the settings in effect), then 19200, where 5 answers.
printf '[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n' >"$WORK/windows/settings.ini"
(cd "$WORK/windows" &&
  wine "$windows_cli" detect 4 6 --baud 9600,19200 --parity N --stopbits 1 --timeout 50 --apply \
    >out 2>err) || fail "detect: $(cat "$WORK/windows/err") $(cat "$WORK/windows/out")"
tr -d '\r' <"$WORK/windows/out" >"$WORK/windows/out.lf"
grep -qx "9600 8N1 - нет ответа" "$WORK/windows/out.lf" || fail "detect: $(cat "$WORK/windows/out.lf")"
grep -qx "19200 8N1 - ответил адрес 5" "$WORK/windows/out.lf" || fail "detect: $(cat "$WORK/windows/out.lf")"
grep -qx "Применены настройки: 19200 8N1" "$WORK/windows/out.lf" || fail "detect applied nothing"
tr -d '\r' <"$WORK/windows/settings.ini" | grep -qx 'baudrate=19200' || fail "settings.ini lacks 19200"

# monitor: listens on the tap while the Linux master scans 1..2 at 19200.
printf '[serial]\nport=4\nbaudrate=19200\n[modbus]\nt35=0\n' >"$WORK/windows/settings.ini"
printf '[serial]\nport=3\nbaudrate=19200\n[modbus]\ntimeout=100\nt35=20\n[ports]\ncom3=%s\n' \
  "$WORK/ttySIM" >"$WORK/linux/settings.ini"
(cd "$WORK/windows" && exec wine "$windows_cli" monitor --duration 8 --format json) \
  >"$WORK/windows/monitor.json" 2>"$WORK/windows/monitor.err" &
monitor=$!
PIDS+=("$monitor")
for _ in $(seq 100); do
  grep -q '"type":"start"' "$WORK/windows/monitor.json" 2>/dev/null && break
  sleep 0.1
done
grep -q '"type":"start"' "$WORK/windows/monitor.json" ||
  fail "the monitor did not start: $(cat "$WORK/windows/monitor.err")"
(cd "$WORK/linux" && "$linux_cli" scan 1 2 >/dev/null 2>&1) || true
wait "$monitor" || fail "monitor: $(cat "$WORK/windows/monitor.err")"
python3 - "$WORK/windows/monitor.json" <<'PY' || fail "the monitor's JSON Lines are not what the line carried"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8") if line.strip()]
kinds = [o["type"] for o in objects]
assert kinds[0] == "start" and kinds[-1] == "summary", kinds
frames = [o for o in objects if o["type"] == "frame"]
requests = [f for f in frames if f["role"] == "request"]
answers = [f for f in frames if f["role"] == "answer"]
assert len(requests) >= 2 and len(answers) >= 1, frames
assert all(f["crc_ok"] for f in frames), frames
PY
echo "mbtester-cli.exe under Wine: detect applied 19200 8N1, monitor printed the line as JSON Lines"
