#!/usr/bin/env bash
# mbtester-cli.exe under Wine on COM3 of a Wine prefix, COM3 being a link to
# mbsim's pseudo-terminal (the demo line, mbsim runs natively on Linux):
# "scan 1 10" must print exactly what the Linux mbtester-cli prints on the
# same line (less the CR of the Windows line ends), and write the same
# journal, in Windows-1251 with CR LF line ends; "identify" must name the
# devices as on Linux.
#
#   CliScanUnderWine.sh MBSIM LINUX_CLI WINDOWS_CLI
set -euo pipefail
mbsim=$(realpath "$1")
linux_cli=$(realpath "$2")
windows_cli=$(realpath "$3")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

start_mbsim "$mbsim" "$WORK/ttySIM"
map_com 3 "$WORK/ttySIM"

mkdir "$WORK/linux" "$WORK/windows"
settings=$'[serial]\nport=3\n[modbus]\ntimeout=100\nt35=20\n'
printf '%s[ports]\ncom3=%s\n' "$settings" "$WORK/ttySIM" >"$WORK/linux/settings.ini"
printf '%s' "$settings" >"$WORK/windows/settings.ini"

(cd "$WORK/linux" && "$linux_cli" scan 1 10 >out 2>err) || fail "Linux mbtester-cli: $(cat "$WORK/linux/err")"
(cd "$WORK/windows" && wine "$windows_cli" scan 1 10 >out 2>err) ||
  fail "mbtester-cli.exe: $(cat "$WORK/windows/err")"

grep -q "получен номер = 1" "$WORK/linux/out" || fail "the Linux scan found no device: $(cat "$WORK/linux/out")"
tr -d '\r' <"$WORK/windows/out" >"$WORK/windows/out.lf"
diff -u "$WORK/linux/out" "$WORK/windows/out.lf" || fail "the lists differ from the Linux ones"
LC_ALL=C grep -q $'\r$' "$WORK/windows/out" || fail "mbtester-cli.exe printed no CR LF lines"

# Both ran the scan in a working folder of their own: settings.ini got the
# range, the journal the same block, less the banner's time.
grep -q '^start=1' "$WORK/windows/settings.ini" || fail "the scan range was not saved"
journal=$(ls "$WORK/windows"/Log_*.txt)
check_crlf_lines "$journal"
contains_cp1251 "$journal" "Опрашиваем устройство # 10" || fail "no Windows-1251 text in the journal"
tr -d '\r' <"$journal" | LC_ALL=C grep -av '^--------- ' >"$WORK/windows/journal.lf"
LC_ALL=C grep -av '^--------- ' "$WORK/linux"/Log_*.txt >"$WORK/linux/journal.lf"
[ "$(wc -l <"$WORK/linux/journal.lf")" -gt 100 ] || fail "the Linux journal is short"
cmp "$WORK/linux/journal.lf" "$WORK/windows/journal.lf" || fail "the journals differ"
# The export of the same scan: the same CSV as on Linux (JSON carries the
# start time and the device name, which differ by nature).
(cd "$WORK/linux" && "$linux_cli" scan 1 4 --format csv >csv) || fail "Linux export"
(cd "$WORK/windows" && wine "$windows_cli" scan 1 4 --format csv >csv) || fail "Windows export"
tr -d '\r' <"$WORK/windows/csv" | diff -u "$WORK/linux/csv" - || fail "the CSV export differs"
(cd "$WORK/windows" && wine "$windows_cli" scan 1 2 --format json >json) || fail "Windows JSON export"
grep -q '"COM3"' "$WORK/windows/json" || fail "the JSON does not name COM3: $(cat "$WORK/windows/json")"
# Who the devices of the demo line are: the same lines and exit status as on
# Linux; 2 answers function 43/14 in two parts, 3 has 17 only, 4 neither.
for address in 1 2 3 4; do
  linux_status=0
  (cd "$WORK/linux" && "$linux_cli" identify "$address" >"id$address" 2>"iderr$address") ||
    linux_status=$?
  windows_status=0
  (cd "$WORK/windows" && wine "$windows_cli" identify "$address" >"id$address" 2>"iderr$address") ||
    windows_status=$?
  [ "$linux_status" = "$windows_status" ] ||
    fail "identify $address: exit $windows_status under Wine, $linux_status on Linux"
  tr -d '\r' <"$WORK/windows/id$address" | diff -u "$WORK/linux/id$address" - ||
    fail "identify $address prints otherwise than on Linux"
done
grep -q "Модель: UFM-250 DN50 PN16" "$WORK/windows/id2" || fail "device 2 was not named whole: $(cat "$WORK/windows/id2")"
grep -q "функция не поддерживается" "$WORK/windows/iderr4" || fail "device 4: $(cat "$WORK/windows/iderr4")"
echo "mbtester-cli.exe under Wine: the same lists, journal, export and identification as on Linux"
