# Sourced by the scripts (not run): where they build and work, and how they
# configure a build. Needs $repo, the clone's top folder.
#
# A folder of the clone (build/, demo/, ...) is used by the user who owns it,
# or, while it does not exist, by the user who owns the clone. Anyone else
# (a normal user after a build as root, root in a user's clone) works in a
# folder of their own instead:
#   ${XDG_CACHE_HOME:-~/.cache}/mbtester/<clone name>-<hash of its path>/NAME
# so that no build leaves files another user cannot overwrite, and nobody
# has to delete them first.

# mbt_folder NAME: prints the folder NAME for the current user (made if
# missing) and says on stderr when it is not the clone's own.
mbt_folder() {
  local name=$1 own="$repo/$1" other
  if { [ -e "$own" ] && [ -O "$own" ] && [ -w "$own" ]; } ||
    { [ ! -e "$own" ] && [ -O "$repo" ] && [ -w "$repo" ]; }; then
    mkdir -p "$own"
    printf '%s\n' "$own"
    return
  fi
  other="${XDG_CACHE_HOME:-$HOME/.cache}/mbtester/$(basename "$repo")-$(printf '%s' "$repo" | md5sum | cut -c1-8)/$name"
  mkdir -p "$other"
  echo "note: $own is another user's (or the clone is): using $other" >&2
  printf '%s\n' "$other"
}

# mbt_configure DIR [CMAKE OPTIONS...]: configures the build folder DIR as a
# Release build (BUILD_TYPE overrides) with the options given; the options a
# former run set and these do not name stay as they were.
mbt_configure() {
  local dir=$1
  shift
  cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@" >/dev/null
}

# mbt_start_xvfb FIRST [WxH]: starts a virtual display (Xvfb, 1024x768 unless
# WxH says otherwise) on the first free display number from FIRST on, waits
# until it takes connections (5 s at most), exports DISPLAY and leaves the
# server's pid in MBT_XVFB_PID for the caller to end. Call it directly, not in $(...): the pid is of this shell's
# child.
mbt_start_xvfb() {
  local display=$1
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
  done
  Xvfb ":$display" -screen 0 "${2:-1024x768}x24" -nolisten tcp >/dev/null 2>&1 &
  MBT_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$display"
}
