#!/usr/bin/env bash
# The Win32 windows resized and drawn at their screen's resolution
# (TableFormWinTest.exe under Wine) on a virtual display (Xvfb) started and
# stopped here: once at 96 dpi in the run's Wine prefix, once at 144 dpi
# (LogPixels) in a prefix of its own, so that no other test sees that
# resolution.
#
#   TableFormUnderWine.sh TABLE_FORM_WIN_TEST
set -euo pipefail
test_exe=$(realpath "$1")
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90 1600x1200
PIDS+=("$MBT_XVFB_PID")

# run_at DPI: the test program on Wine's own desktop, as mbtester.exe runs.
run_at() {
  local dpi=$1 report="$WORK/result-$1.xml"
  (cd "$WORK" && MBT_EXPECT_DPI=$dpi wine explorer /desktop=forms,1600x1200 "$test_exe" \
    --gtest_output=xml:"$(basename "$report")") >"$WORK/test-$dpi.out" 2>&1 || true
  [ -s "$report" ] || { cat "$WORK/test-$dpi.out" >&2; fail "the test at $dpi dpi left no report"; }
  if ! grep -q 'failures="0"' "$report" || ! grep -q 'errors="0"' "$report"; then
    cat "$WORK/test-$dpi.out" >&2
    fail "TableFormWinTest failed at $dpi dpi"
  fi
}

run_at 96
use_new_prefix "$WORK/prefix-144"
set_wine_dpi 144
run_at 144
echo "mbtester on Windows: the resized forms placed their controls by their anchors, at 96 and 144 dpi"
