#!/usr/bin/env bash
# display.sh start|stop STATE PREFIX...: the Win32 window tests' X display and Wine prefixes.
# start: an Xvfb of its own (tools/xvfb.sh, with its display number in STATE/number), then fresh
# Wine prefixes on that display, the second at 144 DPI. stop: ends their wineservers, removes the
# prefixes and ends that Xvfb, by its PID.
set -euo pipefail
what=${1:?start or stop}
state=${2:?state directory}
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)

case $what in
  start)
    for prefix in "$@"; do "$root/tools/wine-prefix.sh" cleanup "$prefix"; done
    "$root/tools/xvfb.sh" start "$state" >/dev/null
    export NORVU_DISPLAY_FILE=$state/number
    # Made side by side: each takes several seconds.
    dpi=96
    pids=()
    for prefix in "$@"; do
      NORVU_WINE_DPI=$dpi "$root/cmake/wine-run.sh" "$prefix" cmd /c exit &
      pids+=($!)
      dpi=144
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    ;;
  stop)
    for prefix in "$@"; do "$root/tools/wine-prefix.sh" cleanup "$prefix"; done
    "$root/tools/xvfb.sh" stop "$state"
    ;;
  *) echo "unknown step: $what" >&2; exit 2 ;;
esac
