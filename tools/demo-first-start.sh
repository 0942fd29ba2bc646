#!/usr/bin/env bash
# Times the demo's first start as a new user meets it: the installed menu launcher
# (norvu-panel-demo) with an empty data directory, so that it copies the bundle and makes the Wine
# prefix, until the panel's window is on the screen (an Xvfb of its own). Each run starts afresh.
#
# Usage: tools/demo-first-start.sh [BUILD_DIR [RUNS]]   (default build/ci, 3 runs; build it first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/ci}" && pwd)
runs=${2:-3}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-first-start-XXXXXX")
panel_pid=
prefix=
finish() {
  if [ -n "$panel_pid" ]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  if [ -n "$prefix" ]; then WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true; fi
  tools/xvfb.sh stop "$scratch/xvfb" || true
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "demo-first-start: FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null || fail "cmake --install $build"
number=$(tools/xvfb.sh start "$scratch/xvfb") || fail "no virtual X server"
for run in $(seq 1 "$runs"); do
  data=$scratch/data$run
  prefix=$data/norvu-panel/wineprefix
  start=$(date +%s.%N)
  env -u WINEPREFIX HOME="$scratch" XDG_DATA_HOME="$data" DISPLAY=":$number" QT_QPA_PLATFORM=xcb \
    WINEDEBUG=-all "$scratch/usr/bin/norvu-panel-demo" >"$scratch/log" 2>&1 &
  panel_pid=$!
  deadline=$((SECONDS + 120))
  until DISPLAY=":$number" xwininfo -root -tree 2>/dev/null | grep -q '"Norvu 2\.7 for Windows '; do
    kill -0 "$panel_pid" 2>/dev/null || fail "the panel ended: $(tail -5 "$scratch/log")"
    [ $SECONDS -lt $deadline ] || fail "no window within 120 s"
    sleep 0.05
  done
  end=$(date +%s.%N)
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
  panel_pid=
  WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1 || true
  awk -v run="$run" -v start="$start" -v end="$end" 'BEGIN { printf "run %d: %.1f s to the window\n", run, end - start }'
done
