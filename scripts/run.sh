#!/usr/bin/env bash
# Builds mbtester and starts it.
#
#   scripts/run.sh                          demo on simulated devices, no hardware
#   scripts/run.sh --device /dev/ttyUSB0    on a real RS-485 adapter
#   scripts/run.sh --screenshots DIR        demo pictures of the windows into DIR
#
# Builds only what it starts: mbtester and the simulator mbsim (or the tool
# mbtester-screenshots), Release, without tests, benchmark or fuzzer, into
# build/ (BUILD_DIR chooses another folder). A folder of the clone that is
# another user's (build/ after a build as root) is left alone and a folder
# of the user's own is used instead (scripts/common.sh says where; the
# script names it). A build folder configured by scripts/test.sh is reused
# as it is.
#
# Needs no root when the Debian packages are there. When some are missing it
# names them; as root it installs them (scripts/install-deps.sh build, and
# display without $DISPLAY).
#
# Demo (no argument): makes demo/ (the same rule as build/), starts mbsim
# with its built-in demo line (a good device at 1, one at 2 that reports 5,
# one at 3 that needs a correction, one at 4 that refuses the number
# request) on a pseudo-terminal linked as demo/ttySIM (DEMO_LINK chooses
# another path), writes demo/settings.ini so that Com3 opens that link with
# a 100 ms time-out and the scan range 1..10, and runs mbtester in demo/
# (journals land there too). "Начать" fills all four lists within a second
# or two. The line also has a tap, demo/ttySIM-tap, on which a second master
# (mbsim --poll) reads one device a second; settings.ini maps Com4 to it and
# names Com4 the monitor's own port ([monitor] port=COM4), so that "Монитор
# линии" shows that traffic at once while the operations go on using Com3.
# mbsim is stopped when the program ends.
#
# --device PATH: writes com3=PATH into section [ports] of ./settings.ini in the
# current folder (other settings kept) and runs mbtester in that folder, with
# Com3 selected in the settings. No simulator.
#
# Without $DISPLAY the program runs on a virtual display (Xvfb, started here
# on a free display number and stopped at the end); the script says how to
# look at it with what is installed.
#
# --screenshots DIR: the demo, but instead of mbtester the tool
# mbtester-screenshots builds the same windows in demo/, runs one scan, saves
# DIR/main-window.png and DIR/settings-dialog.png, runs one line-settings
# search, saves DIR/line-search-dialog.png and quits (used by
# scripts/screenshots.sh).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/common.sh"

device=""
screenshots=""
case "${1:-}" in
  "") ;;
  --device)
    device=${2:?"--device needs a path, e.g. /dev/ttyUSB0"}
    ;;
  --screenshots)
    screenshots=${2:?"--screenshots needs a folder, e.g. docs"}
    mkdir -p "$screenshots"
    screenshots=$(cd "$screenshots" && pwd)
    ;;
  -h|--help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: $0 [--device /dev/ttyUSB0 | --screenshots DIR]" >&2
    exit 2
    ;;
esac

# ini_set FILE SECTION KEY VALUE: sets one key, keeping everything else.
# Section and key names match regardless of case, as the program reads them.
ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  touch "$file"
  tmp=$(mktemp "$file.XXXXXX")
  awk -v s="$section" -v k="$key" -v v="$value" '
    # Blank lines are held back, so that a new key goes before the blank
    # lines that end its section.
    function blanks() { while (held > 0) { print ""; held-- } }
    function flush() { if (insec && !done) { print k "=" v; done = 1 } }
    /^[ \t]*$/ { held++; next }
    /^[ \t]*\[/ {
      flush(); blanks()
      name = $0; sub(/^[ \t]*\[/, "", name); sub(/\].*$/, "", name)
      insec = (tolower(name) == tolower(s))
      if (insec) seen = 1
      print; next
    }
    insec && !done {
      line = $0; sub(/^[ \t]+/, "", line)
      split(line, kv, "="); name = kv[1]; sub(/[ \t]+$/, "", name)
      if (index(line, "=") && tolower(name) == tolower(k)) {
        blanks(); print k "=" v; done = 1; next
      }
    }
    { blanks(); print }
    END {
      flush(); blanks()
      if (!seen) print "[" s "]\n" k "=" v
    }' "$file" >"$tmp"
  mv "$tmp" "$file"
}

groups=(build)
[ -n "${DISPLAY:-}" ] || groups+=(display)
"$repo/scripts/install-deps.sh" "${groups[@]}"

build_dir=${BUILD_DIR:-$(mbt_folder build)}
case "$build_dir" in /*) ;; *) build_dir="$repo/$build_dir" ;; esac
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  mbt_configure "$build_dir" -DMBT_BUILD_APP=ON -DMBT_BUILD_TESTS=OFF -DMBT_BUILD_BENCH=OFF \
    -DMBT_BUILD_FUZZ=OFF
fi
program=mbtester
[ -z "$screenshots" ] || program=mbtester-screenshots
echo "building $program and mbsim in $build_dir ..."
cmake --build "$build_dir" -j"$(nproc)" --target "$program" mbsim >/dev/null
mbtester="$build_dir/app/$program"
mbsim="$build_dir/sim/mbsim"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "$device" ]; then
  workdir=$(mbt_folder demo)
  link=${DEMO_LINK:-$workdir/ttySIM}
  tap=$link-tap
  "$mbsim" --link "$link" --tap "$tap" --poll 1000 >"$workdir/mbsim.out" \
    2>"$workdir/mbsim.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -e "$link" ] && [ -e "$tap" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$workdir/mbsim.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -e "$link" ] || { echo "mbsim did not make $link" >&2; exit 1; }
  ini="$workdir/settings.ini"
  ini_set "$ini" serial port 3
  ini_set "$ini" modbus timeout 100
  ini_set "$ini" modbus t35 20
  ini_set "$ini" scan start 1
  ini_set "$ini" scan end 10
  ini_set "$ini" ports com3 "$link"
  ini_set "$ini" ports com4 "$tap"
  ini_set "$ini" monitor port COM4
  echo "demo: simulated devices on $link, working folder $workdir"
  echo "  \"Монитор линии\" listens on Com4, the line's tap, where a second master polls"
else
  workdir=$PWD
  ini_set "$workdir/settings.ini" serial port 3
  ini_set "$workdir/settings.ini" ports com3 "$device"
  echo "Com3 opens $device (settings in $workdir/settings.ini)"
fi

if [ -z "${DISPLAY:-}" ]; then
  mbt_start_xvfb 99
  pids+=("$MBT_XVFB_PID")
  if [ -z "$screenshots" ]; then
    echo "no display: mbtester runs on the virtual display $DISPLAY."
    if command -v x11vnc >/dev/null; then
      echo "  look at it:  x11vnc -display $DISPLAY -localhost -nopw  (then a VNC viewer on localhost:5900)"
    else
      echo "  look at it:  install a VNC server (as root: apt-get install x11vnc), then"
      echo "               x11vnc -display $DISPLAY -localhost -nopw  (and a VNC viewer on localhost:5900)"
    fi
    if command -v import >/dev/null; then
      echo "  a picture:   import -display $DISPLAY -window root picture.png"
    else
      echo "  pictures:    scripts/screenshots.sh  (a demo scan and search of the windows)"
    fi
    echo "  end it:      Ctrl+C"
  fi
fi

cd "$workdir"
if [ -n "$screenshots" ]; then
  "$mbtester" "$workdir" "$screenshots" &
else
  "$mbtester" &
fi
app=$!
pids=("$app" "${pids[@]}")
status=0
wait "$app" || status=$?
# mbtester ends with 0 once it has started; the screenshot tool says whether
# it saved both.
exit "$status"
