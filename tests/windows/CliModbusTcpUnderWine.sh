#!/usr/bin/env bash
# mbtester-cli.exe under Wine through a Modbus TCP gateway: COM3 of
# settings.ini is mapped to mbsim's (mbtcp://127.0.0.1:PORT, the demo line;
# mbsim runs natively on Linux and answers exception 0x0B for a silent
# address). "scan 1 10" and a register read must print exactly what the
# Linux mbtester-cli prints through the same gateway (less the CR of the
# Windows line ends), the scan must list silent addresses as silent, and the
# journal must show the frames with their MBAP header.
#
#   CliModbusTcpUnderWine.sh MBSIM LINUX_CLI WINDOWS_CLI
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
windows_cli=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

start_mbsim_gateway "$mbsim" mbtcp --mbtcp-timeout-ms 100

mkdir "$WORK/linux" "$WORK/windows"
for side in linux windows; do
  printf '[serial]\nport=3\n[modbus]\ntimeout=1000\nt35=20\n[ports]\ncom3=%s\n' "$GATEWAY" \
    >"$WORK/$side/settings.ini"
done

(cd "$WORK/linux" && "$linux_cli" scan 1 10 >out 2>err) || fail "Linux mbtester-cli: $(cat "$WORK/linux/err")"
(cd "$WORK/windows" && wine "$windows_cli" scan 1 10 >out 2>err) ||
  fail "mbtester-cli.exe through $GATEWAY: $(cat "$WORK/windows/err")"

grep -q "получен номер = 1" "$WORK/linux/out" || fail "the Linux scan found no device: $(cat "$WORK/linux/out")"
grep -q "^10 : запрос номера- нет ответа" "$WORK/linux/out" ||
  fail "a silent address is not listed as silent: $(cat "$WORK/linux/out")"
tr -d '\r' <"$WORK/windows/out" >"$WORK/windows/out.lf"
diff -u "$WORK/linux/out" "$WORK/windows/out.lf" || fail "the scan's lists differ from the Linux ones"

journal=$(ls "$WORK/windows"/Log_* | head -n 1)
iconv -f CP1251 -t UTF-8 "$journal" | grep -q '\[0\]\[0\]\[0\]\[6\]\[1\]\[3\]' ||
  fail "the journal shows no MBAP frame: $(iconv -f CP1251 -t UTF-8 "$journal" | head -n 40)"

for side in linux windows; do
  if [ "$side" = linux ]; then run=("$linux_cli"); else run=(wine "$windows_cli"); fi
  (cd "$WORK/$side" && "${run[@]}" read 1 0 2 >read 2>err) ||
    fail "$side read through $GATEWAY: $(cat "$WORK/$side/err")"
done
tr -d '\r' <"$WORK/windows/read" >"$WORK/windows/read.lf"
[ -s "$WORK/linux/read" ] || fail "the Linux read printed nothing"
diff -u "$WORK/linux/read" "$WORK/windows/read.lf" || fail "the reads differ"
echo "mbtester-cli.exe under Wine through $GATEWAY: the same scan and read as on Linux, MBAP in the journal"
