#!/usr/bin/env bash
# ManPageOptions.sh PROGRAM PAGE: fails, naming them, when PROGRAM --help
# names options (-x, --long-name) that the roff manual page PAGE does not.
set -euo pipefail
program=$1 page=$2

help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
options=$(grep -oE '(^|[ ,\[])--?[a-zA-Z][a-zA-Z0-9-]*' <<<"$help" | sed 's/^[ ,[]//' | sort -u)
[ -n "$options" ] || { echo "$program --help names no option at all"; exit 1; }

# In roff a dash is written \- ; the page's text is compared without the escapes.
text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
missing=()
for option in $options; do
  grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|\$)" <<<"$text" || missing+=("$option")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$(basename "$page") does not name: ${missing[*]}"
  exit 1
fi
echo "$(basename "$page") names: $(echo $options)"
