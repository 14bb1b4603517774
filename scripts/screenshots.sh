#!/usr/bin/env bash
# Makes the pictures of the documentation: docs/main-window.png (the main
# window after a scan of the demo line), docs/settings-dialog.png and
# docs/line-search-dialog.png (the line-settings search after a search of the
# demo line).
#
# Runs the demo of scripts/run.sh on a virtual display (Xvfb) with the tool
# mbtester-screenshots in place of mbtester: it builds the same windows on the
# demo line, clicks "Начать" once they are up, saves both windows as PNG files
# into docs/, runs a line-settings search and saves its dialog too, and quits
# (app/Screenshots.cpp). Not part of the tests; run it by hand after changing
# the windows. BUILD_DIR chooses the build folder as for run.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$repo/docs"
rm -f "$repo/docs/main-window.png" "$repo/docs/settings-dialog.png" \
  "$repo/docs/line-search-dialog.png"
env -u DISPLAY "$repo/scripts/run.sh" --screenshots "$repo/docs"
for picture in main-window.png settings-dialog.png line-search-dialog.png; do
  [ -s "$repo/docs/$picture" ] || { echo "no docs/$picture was made" >&2; exit 1; }
done
echo "saved docs/main-window.png, docs/settings-dialog.png and docs/line-search-dialog.png"
