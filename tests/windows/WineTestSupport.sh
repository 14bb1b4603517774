# Shell support of the end-to-end tests of the Windows programs under Wine;
# sourced, not run. Every test calls wine_test_begin first: it makes a
# working folder and, when no WINEPREFIX is given, a Wine prefix of its own;
# wine_test_end (on EXIT) stops what the test started, by pid, removes the
# COM links it made in the prefix, and stops the wineserver of a prefix the
# test made.

wine_test_begin() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/mbt-wine-XXXXXX")
  PIDS=()
  LINKS=()
  OWN_PREFIX=""
  MADE_PREFIXES=()
  export WINEDEBUG=${WINEDEBUG:--all}
  if [ -z "${WINEPREFIX:-}" ]; then
    OWN_PREFIX="$WORK/prefix"
    export WINEPREFIX="$OWN_PREFIX"
    wineboot -i >/dev/null 2>&1
  fi
  trap wine_test_end EXIT
}

wine_test_end() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  local link
  for link in "${LINKS[@]}"; do
    rm -f "$link"
  done
  local prefix
  for prefix in $OWN_PREFIX "${MADE_PREFIXES[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$WORK"
}

# use_new_prefix PATH: from here on the test runs in a new Wine prefix at
# PATH (one whose settings it may change), stopped at the end.
use_new_prefix() {
  export WINEPREFIX="$1"
  MADE_PREFIXES+=("$1")
  wineboot -i >/dev/null 2>&1
}

# set_wine_dpi DPI: the screen's resolution of the prefix's programs started
# from here on, as Windows' display scaling sets it (96 is 100 %, 144 is
# 150 %).
set_wine_dpi() {
  local key
  for key in 'HKCU\Control Panel\Desktop' \
    'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  done
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# start_mbsim MBSIM LINK: the demo line on a pseudo-terminal linked as LINK.
start_mbsim() {
  "$1" --link "$2" >"$WORK/mbsim.out" 2>"$WORK/mbsim.log" &
  PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -e "$2" ] && return 0
    sleep 0.05
  done
  cat "$WORK/mbsim.log" >&2
  fail "mbsim did not make $2"
}

# map_com N PATH: COM<N> of the Wine prefix opens PATH (until the test ends).
map_com() {
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"
  LINKS+=("$WINEPREFIX/dosdevices/com$1")
}

# start_mbsim_gateway MBSIM [tcp|mbtcp [OPTION...]]: the demo line behind
# mbsim's gateway (transparent, or Modbus TCP with mbtcp and mbsim's OPTIONs)
# on a port of loopback the system picks; sets GATEWAY to its tcp:// or
# mbtcp:// address.
start_mbsim_gateway() {
  local mbsim=$1 kind=${2:-tcp}
  shift $(($# < 2 ? $# : 2))
  "$mbsim" --"$kind" 127.0.0.1:0 "$@" >"$WORK/gateway.out" 2>"$WORK/gateway.log" &
  PIDS+=($!)
  local i
  for i in $(seq 100); do
    GATEWAY=$(head -n 1 "$WORK/gateway.out" 2>/dev/null || true)
    case "$GATEWAY" in "$kind"://*:[0-9]*) return 0 ;; esac
    sleep 0.05
  done
  cat "$WORK/gateway.log" >&2
  fail "mbsim printed no gateway address"
}

# start_window EXE FOLDER [WxH]: mbtester.exe EXE working in FOLDER, on a
# Wine desktop window of its own, 800x640 unless WxH says otherwise (which
# draws the window's frame and keeps the keyboard focus where Wine puts it:
# the display has no window manager); waits for its main window and sets APP
# to the pid to watch.
start_window() {
  (cd "$2" && exec wine explorer /desktop=mbtester,"${3:-800x640}" "$1") >"$WORK/wine.log" 2>&1 &
  APP=$!
  PIDS+=("$APP")
  timeout 60 xdotool search --sync --onlyvisible --name "Тест Modbus устройств" >/dev/null ||
    fail "the main window did not appear"
  # Until the controls are painted the keys may reach a window still being made.
  sleep 2
}

# wait_program_end WHAT: the program of start_window ends within 30 s, or the
# test fails saying WHAT did not end it.
wait_program_end() {
  local i
  for i in $(seq 300); do
    kill -0 "$APP" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$1 did not end the program"
}

# wait_window_gone NAME WHAT: no visible window is named NAME within 5 s,
# or the test fails saying WHAT did not close it.
wait_window_gone() {
  local i
  for i in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "$2 did not close the window $1"
}

# wait_setting FILE PATTERN WHAT: FILE has a line matching PATTERN (grep)
# within 5 s; otherwise the test shows FILE and fails saying WHAT.
wait_setting() {
  local i
  for i in $(seq 50); do
    grep -q "$2" "$1" && return 0
    sleep 0.1
  done
  cat "$1" >&2
  fail "$3"
}

# exit_from_menu: "Выход", the menu bar's last command, from the keyboard
# (F10, six times Right, Enter) ends the program.
exit_from_menu() {
  xdotool key --delay 300 F10 Right Right Right Right Right Right Return
  wait_program_end "F10, Right x6, Enter (Выход)"
}

# check_windows_journal FILE: every line ends with CR LF.
check_crlf_lines() {
  local file=$1
  [ -s "$file" ] || fail "no journal $file"
  if LC_ALL=C grep -q $'[^\r]$' "$file" || LC_ALL=C grep -q '^$' "$file"; then
    fail "$file has a line without CR LF"
  fi
}

# contains_cp1251 FILE TEXT: FILE holds TEXT (UTF-8 here) as Windows-1251 bytes.
contains_cp1251() {
  local needle
  needle=$(printf '%s' "$2" | iconv -f UTF-8 -t CP1251)
  LC_ALL=C grep -qF -- "$needle" "$1"
}
