#!/usr/bin/env bash
# The COM ports present under Wine: links COM7 and COM123 of the Wine prefix
# (COM123 as a USB adapter above COM9 would be numbered) to a file of the
# test, then runs PresentPortsWinTest.exe, which must list both with their
# numbers and not COM124. The links are removed at the end.
#
#   PresentPortsUnderWine.sh PRESENT_PORTS_WIN_TEST
set -euo pipefail
test_exe=$(realpath "$1")
source "$(dirname "$0")/WineTestSupport.sh"
wine_test_begin

for n in 7 123 124; do
  [ ! -e "$WINEPREFIX/dosdevices/com$n" ] || fail "COM$n of the prefix is taken already"
done
: >"$WORK/ttyTEST"
map_com 7 "$WORK/ttyTEST"
map_com 123 "$WORK/ttyTEST"

MBT_LINKED_PORTS=7,123 MBT_ABSENT_PORT=124 wine "$test_exe"
