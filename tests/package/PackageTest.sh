#!/usr/bin/env bash
# PackageTest.sh CHECK DEFAULT_PACKAGE: one check of the Debian package,
# unpacked (dpkg-deb -x) into a temporary root that is removed at the end.
# The package is $MBT_PACKAGE, else DEFAULT_PACKAGE; when there is none the
# check is skipped (exit 77) and says how to make it.
#
#   Contents        files in their places, fields of the control file, the
#                   manual pages read without warnings, the menu entry valid
#   Lintian         no error of lintian
#   CliAgainstSim   the unpacked mbtester-cli scans and changes the demo line
#                   the unpacked mbsim serves
#   MenuEntryStart  the Exec line of the unpacked menu entry starts the
#                   unpacked mbtester in $XDG_DATA_HOME/mbtester, made for it
set -euo pipefail
check=$1
deb=${MBT_PACKAGE:-$2}

if [ ! -f "$deb" ]; then
  echo "SKIPPED: no package at $deb; make it with scripts/package.sh (scripts/test.sh does)"
  exit 77
fi

tmp=$(mktemp -d /tmp/mbt-package-XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

root=$tmp/root
dpkg-deb -x "$deb" "$root"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_eq WHAT EXPECTED ACTUAL
expect_eq() {
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
}

# need TOOL PACKAGE: the check cannot run without TOOL (not a skip: the
# package is there, so the check must run).
need() {
  command -v "$1" >/dev/null || {
    echo "FAIL: $1 is missing; install $2 (bash scripts/install-deps.sh package)"
    exit 1
  }
}

# start_sim: the unpacked mbsim on its demo line, linked as $tmp/ttySIM.
start_sim() {
  "$root/usr/bin/mbsim" --link "$tmp/ttySIM" >"$tmp/mbsim.out" 2>"$tmp/mbsim.err" &
  pids+=($!)
  for _ in $(seq 200); do
    [ -s "$tmp/mbsim.out" ] && return 0
    sleep 0.05
  done
  echo "FAIL: mbsim named no device: $(cat "$tmp/mbsim.err")"
  exit 1
}

case "$check" in
  Contents)
    for file in usr/bin/mbtester usr/bin/mbtester-cli usr/bin/mbsim \
      usr/share/man/man1/mbtester.1.gz usr/share/man/man1/mbtester-cli.1.gz \
      usr/share/man/man1/mbsim.1.gz usr/share/applications/mbtester.desktop \
      usr/share/icons/hicolor/scalable/apps/mbtester.svg usr/share/doc/mbtester/copyright \
      usr/share/doc/mbtester/changelog.gz usr/share/doc/mbtester/settings.md \
      usr/share/doc/mbtester/examples/demo.ini; do
      [ -f "$root/$file" ] || fail "no /$file"
    done
    for program in mbtester mbtester-cli mbsim; do
      [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
      file "$root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
    done
    expect_eq "package name" mbtester "$(dpkg-deb -f "$deb" Package)"
    expect_eq "file name" "mbtester_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb" \
      "$(basename "$deb")"
    # Computed from the libraries: Qt's widgets and the C++ library; added by
    # hand: the platform plugins, without which no window opens, and Qt's
    # translations (its own dialogs in Russian).
    depends=$(dpkg-deb -f "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
    for dependency in libqt6widgets6 libstdc++6 libc6 qt6-qpa-plugins qt6-translations-l10n; do
      grep -qxF "$dependency" <<<"$names" || fail "Depends lacks $dependency: $depends"
    done
    # What the program uses, no more: a recommendation brings in its own
    # recommendations (xdg-utils: Perl libraries, a terminal emulator).
    expect_eq "Recommends" fonts-liberation2 "$(dpkg-deb -f "$deb" Recommends)"
    description=$(dpkg-deb -f "$deb" Description | tr '\n' ' ' | tr -s ' ')
    for capability in "scans" "changes a device's address" "correction" "factory reset" \
      "finds the line settings" "monitors the line" "reads, plots and writes" "identifies" \
      "tcp://" "mbtcp://"; do
      grep -qF "$capability" <<<"$description" || fail "the description lacks \"$capability\""
    done
    changelog_version=$(zcat "$root/usr/share/doc/mbtester/changelog.gz" | sed -n '1s/^mbtester (\([^)]*\)).*/\1/p')
    expect_eq "changelog version" "$(dpkg-deb -f "$deb" Version)" "$changelog_version"

    need man man-db
    for page in mbtester mbtester-cli mbsim; do
      [ -f "$root/usr/share/man/man1/$page.1.gz" ] || continue
      warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
      expect_eq "warnings of man $page" "" "$warnings"
      LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null |
        grep -q "^NAME" || fail "man $page shows no NAME section"
    done

    need desktop-file-validate desktop-file-utils
    entry=$root/usr/share/applications/mbtester.desktop
    expect_eq "desktop-file-validate" "" "$(desktop-file-validate "$entry" 2>&1)"
    grep -qx 'Name\[ru\]=Тест Modbus устройств' "$entry" || fail "no Russian name in the menu entry"
    for capability in "коррекция" "сброс" "поиск настроек линии" "монитор линии" "регистров" \
      "идентификация" "Modbus TCP"; do
      grep '^Comment\[ru\]=' "$entry" | grep -qF "$capability" ||
        fail "the menu entry's comment lacks \"$capability\""
    done
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon '$icon'"
    ;;

  Lintian)
    need lintian lintian
    # Errors fail; warnings are shown for the packager.
    lintian --fail-on error --allow-root --display-info "$deb" || fail "lintian reports errors"
    ;;

  CliAgainstSim)
    start_sim
    work=$tmp/work
    mkdir -p "$work"
    cd "$work"
    printf '[ports]\ncom3=%s\n[modbus]\ntimeout=100\nt35=20\n' "$tmp/ttySIM" >settings.ini
    cli=$root/usr/bin/mbtester-cli
    expect_eq "settings device" "device=$tmp/ttySIM" "$("$cli" settings | grep '^device=')"

    scan=$("$cli" scan 1 5)
    expect_eq "scan of the demo line" "Успешный поиск
1 : запрос номера - получен номер = 1
3 : запрос номера - получен номер = 3

Странное поведение
2 : получен номер - 5
4 : логическая ошибка

Требуется коррекция
3 : значения [0:7:0:0:0:0:0:0:0:0:0]" "$(sed -n '/^Успешный поиск$/,/^Найденные/p' <<<"$scan" | head -n -2)"

    expect_eq "change 1 to 7" "запись успешно произведена" "$("$cli" --yes change 1 7)"
    after=$("$cli" scan 1 10)
    grep -qx '7 : запрос номера - получен номер = 7' <<<"$after" ||
      fail "device 1 does not answer at 7 after the change:
$after"
    grep -qx '1 : запрос номера- нет ответа' <<<"$after" || fail "something still answers at 1"
    ls Log_*.txt >/dev/null 2>&1 || fail "no journal in the working folder"
    ;;

  MenuEntryStart)
    entry=$root/usr/share/applications/mbtester.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    [ -n "$exec_line" ] || { echo "FAIL: the menu entry has no Exec line"; exit 1; }
    mkdir -p "$tmp/home"
    # A menu starts programs in the home folder, with the PATH of the session.
    cd "$tmp/home"
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$tmp/home" \
      XDG_DATA_HOME="$tmp/data" PATH="$root/usr/bin:$PATH" sh -c "exec $exec_line" \
      >"$tmp/app.out" 2>"$tmp/app.err" &
    app=$!
    pids+=("$app")
    folder=$tmp/data/mbtester
    for _ in $(seq 200); do
      [ "$(readlink "/proc/$app/cwd" 2>/dev/null)" = "$folder" ] && break
      kill -0 "$app" 2>/dev/null || break
      sleep 0.05
    done
    expect_eq "program of the menu entry" "$root/usr/bin/mbtester" "$(readlink "/proc/$app/exe" || true)"
    expect_eq "working folder" "$folder" "$(readlink "/proc/$app/cwd" || true)"
    expect_eq "rights of the folder" 700 "$(stat -c %a "$folder" 2>/dev/null || true)"
    # Still up a moment later: the window was built there.
    sleep 1
    kill -0 "$app" 2>/dev/null || fail "mbtester ended: $(cat "$tmp/app.err")"
    ;;

  *)
    echo "unknown check $check"
    exit 2
    ;;
esac

[ $failures -eq 0 ] || exit 1
echo "$check: passed"
