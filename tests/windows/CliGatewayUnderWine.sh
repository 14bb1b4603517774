#!/usr/bin/env bash
# mbtester-cli.exe under Wine through a TCP gateway: COM3 of settings.ini is
# mapped to mbsim's gateway (tcp://127.0.0.1:PORT, the demo line; mbsim runs
# natively on Linux). "scan 1 10" must print exactly what the Linux
# mbtester-cli prints through the same gateway (less the CR of the Windows
# line ends), and the JSON export must name the gateway as the device and
# hold the devices found.
#
#   CliGatewayUnderWine.sh MBSIM LINUX_CLI WINDOWS_CLI
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
windows_cli=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

start_mbsim_gateway "$mbsim"

mkdir "$WORK/linux" "$WORK/windows"
for side in linux windows; do
  printf '[serial]\nport=3\n[modbus]\ntimeout=200\nt35=20\n[ports]\ncom3=%s\n' "$GATEWAY" \
    >"$WORK/$side/settings.ini"
done

(cd "$WORK/linux" && "$linux_cli" scan 1 10 >out 2>err) || fail "Linux mbtester-cli: $(cat "$WORK/linux/err")"
(cd "$WORK/windows" && wine "$windows_cli" scan 1 10 >out 2>err) ||
  fail "mbtester-cli.exe through $GATEWAY: $(cat "$WORK/windows/err")"

grep -q "получен номер = 1" "$WORK/linux/out" || fail "the Linux scan found no device: $(cat "$WORK/linux/out")"
tr -d '\r' <"$WORK/windows/out" >"$WORK/windows/out.lf"
diff -u "$WORK/linux/out" "$WORK/windows/out.lf" || fail "the lists differ from the Linux ones"

(cd "$WORK/windows" && wine "$windows_cli" scan 1 2 --format json >json 2>err) ||
  fail "Windows JSON export: $(cat "$WORK/windows/err")"
grep -Eq "\"device\": ?\"$GATEWAY\"" "$WORK/windows/json" ||
  fail "the JSON does not name $GATEWAY: $(cat "$WORK/windows/json")"
grep -Eq '"address": ?1, "number_request": ?\{"result": ?"ok", "text": ?"", "number": ?1\}' \
  "$WORK/windows/json" || fail "the JSON holds no device 1: $(cat "$WORK/windows/json")"
echo "mbtester-cli.exe under Wine through $GATEWAY: the same lists as on Linux, and the JSON"
