#!/usr/bin/env bash
# display.sh start|stop STATE PREFIX...: the Win32 window tests' X display and Wine prefixes.
# start: an Xvfb of its own (it picks a free display and writes its number to STATE/number), then
# fresh Wine prefixes on that display, the second at 144 DPI. stop: ends their wineservers, removes
# the prefixes and ends that Xvfb, by its PID.
set -euo pipefail
what=${1:?start or stop}
state=${2:?state directory}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../cmake/wine-run.sh

end_prefix() {
  if [ -d "$1" ]; then
    WINEPREFIX=$1 wineserver -k 2>/dev/null || true
    WINEPREFIX=$1 wineserver -w 2>/dev/null || true
    rm -rf "$1" "$1.lock" "$1.settings.reg"
  fi
}

end_display() {
  if [ -f "$state/pid" ]; then
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$state/pid" "$state/number"
  fi
}

case $what in
  start)
    for prefix in "$@"; do end_prefix "$prefix"; done
    end_display
    mkdir -p "$state"
    : >"$state/number"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$state/number" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$state/pid"
    for _ in $(seq 300); do [ -s "$state/number" ] && break; sleep 0.1; done
    [ -s "$state/number" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
    export NORVU_DISPLAY_FILE=$state/number
    # Made side by side: each takes several seconds.
    dpi=96
    pids=()
    for prefix in "$@"; do
      NORVU_WINE_DPI=$dpi "$run" "$prefix" cmd /c exit &
      pids+=($!)
      dpi=144
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    ;;
  stop)
    for prefix in "$@"; do end_prefix "$prefix"; done
    end_display
    ;;
  *) echo "unknown step: $what" >&2; exit 2 ;;
esac
