#!/usr/bin/env bash
# mbtester-cli.exe under Wine through a Modbus TCP gateway: COM3 of
# settings.ini is mapped to mbsim's (mbtcp://127.0.0.1:PORT, the demo line;
# mbsim runs natively on Linux and answers exception 0x0B for a silent
# address). "scan 1 10" and a register read must print exactly what the
# Linux mbtester-cli prints through the same gateway (less the CR of the
# Windows line ends), the scan must list silent addresses as silent, and the
# journal must show the frames with their MBAP header. Then, on Windows, a
# poll session of three reads and a write read back go through the gateway,
# and the line-settings search is refused there. Last, a gateway that floods
# the connection with answers to other transactions (tests/cli/HostileGateway.py)
# must not hold a read past its time-out, nor fill the journal.
#
#   CliModbusTcpUnderWine.sh MBSIM LINUX_CLI WINDOWS_CLI
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
windows_cli=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

start_mbsim_gateway "$mbsim" mbtcp --mbtcp-timeout-ms 400

mkdir "$WORK/linux" "$WORK/windows"
for side in linux windows; do
  printf '[serial]\nport=3\n[modbus]\ntimeout=2000\nt35=20\n[ports]\ncom3=%s\n' "$GATEWAY" \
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
contains_cp1251 "$journal" '[0][0][0][6][1][3]' ||
  fail "the journal shows no MBAP frame: $(iconv -f CP1251 -t UTF-8 "$journal" | head -n 40)"

for side in linux windows; do
  if [ "$side" = linux ]; then run=("$linux_cli"); else run=(wine "$windows_cli"); fi
  (cd "$WORK/$side" && "${run[@]}" read 1 0 2 >read 2>err) ||
    fail "$side read through $GATEWAY: $(cat "$WORK/$side/err")"
done
tr -d '\r' <"$WORK/windows/read" >"$WORK/windows/read.lf"
[ -s "$WORK/linux/read" ] || fail "the Linux read printed nothing"
diff -u "$WORK/linux/read" "$WORK/windows/read.lf" || fail "the reads differ"

cd "$WORK/windows"
wine "$windows_cli" read 1 0 2 --poll 200 --count 3 >poll 2>err ||
  fail "the poll through $GATEWAY failed: $(cat err)"
grep -q "запросов 3, ответов 3" poll || fail "the poll did not read three times: $(cat poll)"
wine "$windows_cli" write 1 0 230 --function 16 -y >write 2>err ||
  fail "the write through $GATEWAY failed: $(cat err)"
grep -q "записано и прочитано: 230" write || fail "the write was not read back: $(cat write)"
status=0
wine "$windows_cli" detect 1 5 >detect 2>err || status=$?
[ "$status" -eq 2 ] || fail "detect behind $GATEWAY ended with $status, not 2: $(cat err)"
grep -q "шлюз" err || fail "detect behind $GATEWAY did not say why: $(cat err)"
cd - >/dev/null

python3 "$(dirname "$0")/../cli/HostileGateway.py" --flood 60 --lifetime 120 >"$WORK/hostile.out" \
  2>"$WORK/hostile.log" &
PIDS+=($!)
hostile=""
for i in $(seq 100); do
  hostile=$(head -n 1 "$WORK/hostile.out" 2>/dev/null || true)
  [ -n "$hostile" ] && break
  sleep 0.05
done
[ -n "$hostile" ] || fail "the flooding gateway named no port: $(cat "$WORK/hostile.log")"
mkdir "$WORK/flood"
printf '[serial]\nport=3\n[modbus]\ntimeout=500\n[ports]\ncom3=mbtcp://127.0.0.1:%s\n' "$hostile" \
  >"$WORK/flood/settings.ini"
cd "$WORK/flood"
started=$(date +%s)
status=0
timeout 100 wine "$windows_cli" read 1 0 >out 2>err || status=$?
took=$(($(date +%s) - started))
[ "$status" -eq 1 ] || fail "the read from the flooding gateway ended with $status, not 1: $(cat err)"
tr -d '\r' <err | grep -qx "нет ответа" || fail "the read from the flooding gateway said: $(cat err)"
# Wine's own start-up included; the flood goes on for 60 s.
[ "$took" -lt 30 ] || fail "the read from the flooding gateway took $took s"
journal=$(ls "$WORK/flood"/Log_* | head -n 1)
size=$(stat -c %s "$journal")
[ "$size" -lt 16384 ] || fail "the journal of one read from the flooding gateway holds $size bytes"
contains_cp1251 "$journal" "за соединение отброшено лишних ответов шлюза: " ||
  fail "the journal does not count the stray answers: $(iconv -f CP1251 -t UTF-8 "$journal")"
cd - >/dev/null
echo "mbtester-cli.exe under Wine through $GATEWAY: the same scan and read as on Linux, MBAP in the journal, a poll, a write, the search refused; a flooding gateway: the read ended by its time-out in $took s, journal $size bytes"
