#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: the emulator of the
# Windows build's tests (CMAKE_CROSSCOMPILING_EMULATOR).
#
# Uses $WINEPREFIX when it is set (scripts/test-windows.sh makes one prefix
# per test run and stops its wineserver at the end); otherwise Wine's own
# default prefix. Wine's debug channels stay quiet unless WINEDEBUG says
# otherwise, so a test's output is the program's.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
exec wine "$@"
