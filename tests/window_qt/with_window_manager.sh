#!/usr/bin/env bash
# with_window_manager.sh PROGRAM [ARGS...]: runs PROGRAM on an Xvfb of its own with a window manager
# (twm, placing windows where they ask), then ends both by their PIDs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d)
wm=''
finish() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  "$root/tools/xvfb.sh" stop "$state/xvfb" || true
  rm -rf "$state"
}
trap finish EXIT
DISPLAY=:$("$root/tools/xvfb.sh" start "$state/xvfb")
export DISPLAY
printf 'RandomPlacement\nUsePPosition "on"\n' >"$state/twmrc"
twm -f "$state/twmrc" </dev/null >/dev/null 2>&1 &
wm=$!
export NORVU_WINDOW_MANAGER=twm
"$@"
