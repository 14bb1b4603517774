#!/usr/bin/env bash
# mbtester.exe's command line under Wine. With its standard streams in files
# it shows no message box, which would wait for a click: --help writes the
# help to the standard output and ends with 0; an unknown argument is named
# on the standard error, with the pointer to the help, and ends with 2. With
# streams that are no pipe or file (/dev/null, a character device as a
# console is) the usage error comes in a message box on a virtual display
# (Xvfb, started and stopped here) and the program waits for it; Enter
# closes it and the program ends (its exit code stays with the Wine desktop
# that shows it, so only the stream runs check 2). No main window opens.
#
#   StartUnderWine.sh MBTESTER_EXE
set -euo pipefail
mbtester=$(realpath "$1")
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin
# The display first: a Wine session started without one stays without.
mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")

# run NAME ARGS...: runs mbtester.exe in $WORK with its streams in NAME.out
# and NAME.err; sets STATUS. A program that does not end within 60 s (a box
# waiting for a click) fails the test.
run() {
  local name=$1
  shift
  (cd "$WORK" && exec wine "$mbtester" "$@") >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null &
  local pid=$!
  PIDS+=("$pid")
  local _
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "mbtester.exe $* did not end (a message box?)"
  STATUS=0
  wait "$pid" || STATUS=$?
}

run help --help
[ "$STATUS" -eq 0 ] || fail "--help ended with $STATUS"
for line in "Использование: mbtester [--user-folder]" \
  "%LOCALAPPDATA%\\mbtester" \
  "  --user-folder   работать в папке пользователя"; do
  grep -qF -- "$line" "$WORK/help.out" || {
    cat "$WORK/help.out" >&2
    fail "the help lacks: $line"
  }
done
if grep -qE -- "XDG|-platform|ключи Qt" "$WORK/help.out"; then
  fail "the help names what Linux or Qt has"
fi

run bogus --user-folder --bogus
[ "$STATUS" -eq 2 ] || fail "--bogus ended with $STATUS, not 2"
grep -qF "mbtester: неизвестный аргумент: --bogus" "$WORK/bogus.err" || {
  cat "$WORK/bogus.err" >&2
  fail "the error does not name --bogus"
}
grep -qF "Справка: mbtester --help" "$WORK/bogus.err" || fail "the error does not point to --help"
[ ! -e "$WORK/settings.ini" ] || fail "a start with a usage error wrote settings.ini"

# A desktop of its own on this display: the prefix's default desktop may be
# on another one.
(cd "$WORK" && exec wine explorer /desktop=mbtester-start,640x480 "$mbtester" --bogus) \
  >/dev/null 2>&1 </dev/null &
app=$!
PIDS+=("$app")
# Taken whole, not through head: xdotool may list the box more than once.
box=$(timeout 60 xdotool search --sync --onlyvisible --name "Тест Modbus устройств" || true)
box=${box%%$'\n'*}
[ -n "$box" ] || fail "--bogus without streams showed no message box"
kill -0 "$app" 2>/dev/null || fail "the program did not wait for its box to be closed"
sleep 1
xdotool key Return
for _ in $(seq 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "Enter did not close the box"
echo "mbtester.exe under Wine: --help (exit 0) and --bogus (exit 2) on the standard streams, --bogus in a box"
