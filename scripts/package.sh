#!/usr/bin/env bash
# Builds the Debian package mbtester_<version>_<arch>.deb: mbtester,
# mbtester-cli and mbsim, their manual pages, the menu entry and its icon,
# the copyright file and the changelog (what packaging/CMakeLists.txt
# installs), with the dependencies dpkg-shlibdeps computes from the shared
# libraries.
#
#   scripts/package.sh        then:  apt-get install ./mbtester_*.deb
#
# Why CPack and not debhelper: the package comes from the same CMake install
# rules as `cmake --install`, in one build folder and without a debian/
# folder to keep beside them; dpkg-buildpackage would build in the source
# tree and leave its results beside the clone. CPack calls dpkg-shlibdeps and
# strips the programs; the compiler and linker flags come from
# dpkg-buildflags, so the programs are hardened as Debian's own.
#
# The build is lean: Release, no tests, no benchmark, no fuzzer, only the
# three programs, in build-package/ (reused by the next run; see
# scripts/common.sh for the folder of a user who does not own it). The
# package is left there and copied to the clone's top folder when that is
# the user's. Needs the groups build and package of scripts/install-deps.sh.
# The build's messages go to stderr; stdout gets one line, the package's path.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/scripts/common.sh"

if ! missing=$("$repo/scripts/install-deps.sh" --check build package); then
  echo "scripts/package.sh needs: $missing (as root: bash scripts/install-deps.sh build package)" >&2
  exit 1
fi

build_dir=${PACKAGE_BUILD_DIR:-$(mbt_folder build-package)}
# Debian's hardening (fortified functions, read-only relocations, immediate
# binding, PIE, stack protector); Release sets the optimisation, and no debug
# information is built only to be stripped.
cd "$repo"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
BUILD_TYPE=Release mbt_configure "$build_dir" -DMBT_BUILD_APP=ON -DMBT_BUILD_TESTS=OFF \
  -DMBT_BUILD_BENCH=OFF -DMBT_BUILD_FUZZ=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build_dir" -j"$(nproc)" --target mbtester mbtester-cli mbsim mbt_shipped_docs >&2

rm -f "$build_dir"/mbtester_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/mbtester_*.deb)
if [ -O "$repo" ] && [ -w "$repo" ]; then
  rm -f "$repo"/mbtester_*.deb
  cp "$deb" "$repo/"
  deb="$repo/$(basename "$deb")"
fi
echo "$deb"
