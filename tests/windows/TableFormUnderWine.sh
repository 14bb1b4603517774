#!/usr/bin/env bash
# The Win32 forms resized (TableFormWinTest.exe under Wine) on a virtual
# display (Xvfb) started and stopped here.
#
#   TableFormUnderWine.sh TABLE_FORM_WIN_TEST
set -euo pipefail
test_exe=$(realpath "$1")
source "$(dirname "$0")/WineTestSupport.sh"
source "$(dirname "$0")/../../scripts/common.sh"  # mbt_start_xvfb
wine_test_begin

mbt_start_xvfb 90
PIDS+=("$MBT_XVFB_PID")
# Wine's own desktop window hosts the windows, as for mbtester.exe.
(cd "$WORK" && wine explorer /desktop=forms,1024x768 "$test_exe" --gtest_output=xml:result.xml) \
  >"$WORK/test.out" 2>&1 || true
[ -s "$WORK/result.xml" ] || { cat "$WORK/test.out" >&2; fail "the test left no report"; }
if ! grep -q 'failures="0"' "$WORK/result.xml" || ! grep -q 'errors="0"' "$WORK/result.xml"; then
  cat "$WORK/test.out" >&2
  fail "TableFormWinTest failed"
fi
echo "mbtester on Windows: the resized forms placed their controls by their anchors"
