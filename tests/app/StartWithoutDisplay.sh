#!/usr/bin/env bash
# mbtester's start without a display (DISPLAY, WAYLAND_DISPLAY and
# QT_QPA_PLATFORM unset, as on a server over ssh): --help still writes the
# help and ends with 0; an unknown argument is still a usage error that ends
# with 2, Qt's own options beside it or not; a command line without one
# gets one sentence that the display is missing and ends with 1, not Qt's
# abort. Nothing is made in the user's folder.
#
#   StartWithoutDisplay.sh MBTESTER
set -uo pipefail
mbtester=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run NAME ARGS...: runs mbtester in $WORK without a display, its streams in
# NAME.out and NAME.err; sets STATUS.
run() {
  local name=$1
  shift
  STATUS=0
  (cd "$WORK" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    XDG_DATA_HOME="$WORK/data" timeout 60 "$mbtester" "$@") \
    >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null || STATUS=$?
}

# expect NAME STATUS STDERR: the run ended with STATUS, and wrote STDERR
# (exactly) on the standard error and nothing on the standard output.
expect() {
  local name=$1 status=$2 err=$3
  [ "$STATUS" -eq "$status" ] || {
    cat "$WORK/$name.err" >&2
    fail "$name ended with $STATUS, not $status"
  }
  [ "$(cat "$WORK/$name.err")" = "$err" ] || {
    cat "$WORK/$name.err" >&2
    fail "$name: the standard error is not: $err"
  }
  [ ! -s "$WORK/$name.out" ] || fail "$name wrote on the standard output"
}

run help --help
[ "$STATUS" -eq 0 ] || fail "--help ended with $STATUS"
grep -qF -- "  --user-folder   работать в папке пользователя" "$WORK/help.out" || fail "no help"

usage=$'mbtester: неизвестный аргумент: --bogus\nСправка: mbtester --help'
run bogus --bogus
expect bogus 2 "$usage"
run beside -style fusion --reverse --bogus -platform xcb
expect beside 2 "$usage"
run single -x
expect single 2 $'mbtester: неизвестный аргумент: -x\nСправка: mbtester --help'

nodisplay="mbtester: не удалось открыть окно: нет доступного дисплея (DISPLAY или WAYLAND_DISPLAY); без дисплея работает mbtester-cli"
run plain
expect plain 1 "$nodisplay"
run qt -platform xcb -style=fusion --reverse
expect qt 1 "$nodisplay"
run folder --user-folder
expect folder 1 "$nodisplay"
[ ! -e "$WORK/data" ] || fail "a start without a display made the user's folder"

echo "mbtester without a display: --help (0), usage errors (2), no display (1)"
