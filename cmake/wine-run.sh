#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]: runs a cross-built program under Wine in the Wine prefix
# PREFIX, making the prefix first if it is not there yet. The mingw-w64 build uses this as its
# emulator, so test discovery and the tests themselves never touch the user's own prefix.
set -euo pipefail
prefix=${1:?Wine prefix directory}
shift
export WINEPREFIX=$prefix WINEDEBUG=-all
mkdir -p "$(dirname "$prefix")"
# Parallel runs wait here for the one that makes the prefix or starts its wineserver.
exec 9>"$prefix.lock"
flock 9
if [ ! -d "$prefix/drive_c" ]; then
  # With the tests' own settings, at the density a test asks for with NORVU_WINE_DPI.
  "$(dirname "$0")/../tools/wine-prefix.sh" make "$prefix" "${NORVU_WINE_DPI:-}"
fi
# A test that needs a display names the file in which the test fixture's Xvfb left its number.
if [ -n "${NORVU_DISPLAY_FILE:-}" ]; then
  DISPLAY=:$(cat "$NORVU_DISPLAY_FILE")
  export DISPLAY
fi
# One wineserver for a run of many short programs, ending a minute after the last of them. Wine's
# own background processes (services.exe and the like) live as long as it does, so they are started
# here, away from the caller's output: a test runner waits until every holder of its pipes is gone.
if wineserver -p60 </dev/null >/dev/null 2>&1; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-
exec wine "$@"
