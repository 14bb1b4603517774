#!/usr/bin/env bash
# Takes pictures of the windows after a scan and a line-settings search of
# the demo line: main-window.png, settings-dialog.png,
# line-search-dialog.png, register-window.png and monitor-window.png.
# QT_SCALE_FACTOR=1.5 in the environment takes them at 150 % (the windows'
# layout and fonts scaled, as on a screen of 144 dpi).
#
#   scripts/screenshots.sh          into <build folder>/screenshots/ (the
#                                   folder is named at the end)
#   scripts/screenshots.sh DIR      into DIR
#   scripts/screenshots.sh --docs   into docs/, the pictures of the README
#
# Runs the demo of scripts/run.sh on a virtual display (Xvfb) with the tool
# mbtester-screenshots in place of mbtester: it builds the same windows on the
# demo line, clicks "Начать" once they are up, saves both windows as PNG files,
# runs a line-settings search and saves its dialog too, and quits
# (app/Screenshots.cpp). Not part of the tests; run it with --docs
# after changing the windows. For docs/ the simulator's link is the neutral
# /tmp/ttySIM, so that the device field of the settings dialog shows no
# folder of this machine (DEMO_LINK chooses another). BUILD_DIR chooses the
# build folder as for run.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/common.sh"

case "${1:-}" in
  --docs)
    out="$repo/docs"
    export DEMO_LINK=${DEMO_LINK:-/tmp/ttySIM}
    ;;
  -h|--help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  "") out="${BUILD_DIR:-$(mbt_folder build)}/screenshots" ;;
  -*)
    echo "usage: $0 [--docs | DIR]" >&2
    exit 2
    ;;
  *) out=$1 ;;
esac

mkdir -p "$out"
out=$(cd "$out" && pwd)
pictures="main-window.png settings-dialog.png line-search-dialog.png register-window.png monitor-window.png"
for picture in $pictures; do rm -f "$out/$picture"; done
env -u DISPLAY "$repo/scripts/run.sh" --screenshots "$out"
for picture in $pictures; do
  [ -s "$out/$picture" ] || { echo "no $out/$picture was made" >&2; exit 1; }
done
echo "saved $pictures in $out"
