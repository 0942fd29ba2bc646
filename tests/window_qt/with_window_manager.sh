#!/usr/bin/env bash
# with_window_manager.sh PROGRAM [ARGS...]: runs PROGRAM on an Xvfb of its own with a window manager
# (twm, placing windows where they ask), then ends both by their PIDs.
set -euo pipefail
state=$(mktemp -d)
xvfb='' wm=''
finish() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$state"
}
trap finish EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/number" </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -s "$state/number" ] && break; sleep 0.1; done
[ -s "$state/number" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=:$(cat "$state/number")
printf 'RandomPlacement\nUsePPosition "on"\n' >"$state/twmrc"
twm -f "$state/twmrc" </dev/null >/dev/null 2>&1 &
wm=$!
export NORVU_WINDOW_MANAGER=twm
"$@"
