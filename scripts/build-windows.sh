#!/usr/bin/env bash
# Builds the Windows programs mbtester.exe (the Win32 window) and
# mbtester-cli.exe with mingw-w64 into build-win/ (BUILD_WIN_DIR), and packs
# them with README-windows.txt into build-win/mbtester-windows.zip. Both are
# linked statically (libgcc, libstdc++, winpthread): the zip needs nothing
# else on the machine. No installer.
#
# Installs the cross compiler and zip when they are missing (apt-get: that
# needs root; scripts/windows-deps.sh). The tests under Wine are
# scripts/test-windows.sh.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build_dir=${BUILD_WIN_DIR:-build-win}

scripts/windows-deps.sh build
cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMBT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j2 --target mbtester mbtester-cli

stage="$build_dir/zip/mbtester"
rm -rf "$build_dir/zip" "$build_dir/mbtester-windows.zip"
mkdir -p "$stage"
cp "$build_dir/win32/mbtester.exe" "$build_dir/cli/mbtester-cli.exe" "$stage/"
# CR LF: the README is read with Notepad.
sed 's/$/\r/' win32/README-windows.txt >"$stage/README.txt"
(cd "$build_dir/zip" && zip -q -9 -r ../mbtester-windows.zip mbtester)
echo "$build_dir/mbtester-windows.zip"
