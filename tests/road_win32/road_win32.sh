#!/usr/bin/env bash
# road_win32.sh CMAKE ZIP DRIVER.exe WORK: unpacks the Windows package ZIP into WORK as a user
# would, and runs the road driver under Wine against the norvu-panel.exe in it, on an X server
# and in a Wine prefix of its own (both ended here, by PID and by `wineserver -k`). The driver's
# own arguments (a --gtest_filter, say) follow in ROAD_ARGS.
set -euo pipefail
cmake=${1:?cmake} zip=${2:?package zip} driver=${3:?driver exe} work=${4:?work directory}
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=-all

[ -f "$zip" ] || { echo "road: no package at $zip" >&2; exit 1; }
zip=$(realpath "$zip") driver=$(realpath "$driver")
rm -rf "$work"
mkdir -p "$work/unpacked"
work=$(realpath "$work")
# Wine takes only an absolute prefix.
export WINEPREFIX=$work/prefix
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
panel=$(find "$work/unpacked" -name norvu-panel.exe -print -quit)
bundle=$(find "$work/unpacked" -path '*/norvu/sbin' -type d -print -quit)
[ -n "$panel" ] || { echo "road: no norvu-panel.exe in $zip" >&2; exit 1; }
[ -n "$bundle" ] || { echo "road: no bundle norvu\\sbin in $zip" >&2; exit 1; }
folder=$(dirname "$(dirname "$bundle")")

root=$(cd "$here/../.." && pwd)
cleanup() {
  "$root/tools/wine-prefix.sh" cleanup "$WINEPREFIX" || true
  "$root/tools/xvfb.sh" stop "$work/xvfb" || true
}
trap cleanup EXIT

DISPLAY=:$("$root/tools/xvfb.sh" start "$work/xvfb") || { echo "road: no X server" >&2; exit 1; }
export DISPLAY

# A fresh prefix with the project's test settings and a persistent wineserver, so that the
# service a script starts outlives the script.
"$root/tools/wine-prefix.sh" setup "$WINEPREFIX"

NORVU_ROAD_PANEL=$(winepath -w "$panel" 2>/dev/null)
NORVU_ROAD_FOLDER=$(winepath -w "$folder" 2>/dev/null)
export NORVU_ROAD_PANEL NORVU_ROAD_FOLDER
# shellcheck disable=SC2086 # ROAD_ARGS is a list of words.
wine "$driver" ${ROAD_ARGS:-} </dev/null
