#!/usr/bin/env bash
# Builds the panel and starts it from the demo's working directory, which holds the sample bundle
# `norvu`, with a Wine prefix of its own inside the build tree as drive C:. Your ~/.wine is never
# touched. Without a display ($DISPLAY empty) the panel runs on a virtual X server instead, and a
# screenshot of its window is saved and its path printed. The panel runs in a D-Bus session of this
# command's own, ended with it, so that no bus daemon is left behind.
#
# Usage: tools/run-panel.sh [dev|ci]          build with that CMake preset (default dev) and run
#        tools/run-panel.sh --stop [dev|ci]   end the demo's Wine processes (its service too)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

say() { echo "run-panel: $*"; }
fail() {
  echo "run-panel: FAILED: $*" >&2
  exit 1
}

stop=false
if [ "${1:-}" = --stop ]; then
  stop=true
  shift
fi
preset=${1:-dev}
case $preset in
  dev | ci) ;;
  *)
    echo "usage: tools/run-panel.sh [--stop] [dev|ci]" >&2
    exit 2
    ;;
esac
build=$root/build/$preset
stop_command="tools/run-panel.sh --stop"
[ "$preset" = dev ] || stop_command+=" $preset"
# Wine takes only an absolute prefix.
export WINEPREFIX=$build/demo/wineprefix
export WINEDEBUG=-all

if $stop; then
  if [ ! -d "$WINEPREFIX" ]; then
    say "no demo Wine prefix at $WINEPREFIX: nothing to end"
    exit 0
  fi
  # `wineserver -k` fails when no server of the prefix runs, and starts none.
  if wineserver -k </dev/null >/dev/null 2>&1; then
    wineserver -w </dev/null >/dev/null 2>&1 || true
    say "ended the Wine processes of $WINEPREFIX"
  else
    say "no Wine processes of $WINEPREFIX were running"
  fi
  exit 0
fi

tools/setup-debian.sh || fail "could not install the Debian packages the panel needs"

say "building (preset $preset, in $build)"
cmake --preset "$preset" >/dev/null || fail "configure: cmake --preset $preset"
targets=(norvu_panel norvuctl norvu_screen_grab)
if cmake --build "$build" --target help | grep '^demo_bundle:' >/dev/null; then
  targets+=(demo_bundle)
fi
cmake --build "$build" --target "${targets[@]}" || fail "build of ${targets[*]}"

panel=$build/window/qt/norvu-panel
work=$build/demo/work
[ -x "$panel" ] || fail "the build made no panel at $panel"
[ -d "$work/norvu/sbin" ] ||
  fail "no demo bundle in $work (the build target demo_bundle lays it out; is mingw-w64 installed?)"

# The demo's own Wine prefix. Its wineserver is kept running, because a service a script starts
# lives only as long as the wineserver of its prefix.
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  say "making the demo's Wine prefix $WINEPREFIX (once, about 15 s)"
  wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot could not make the Wine prefix $WINEPREFIX"
  wineserver -w </dev/null >/dev/null 2>&1 || true
  [ -d "$WINEPREFIX/drive_c" ] || fail "wineboot made no drive_c in $WINEPREFIX"
fi
# It must not hold on to this command's output, or a pipe reading it would never end. Exit code 2
# says that a wineserver of this prefix is running already (one an earlier run made persistent).
status=0
wineserver -p </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] ||
  fail "could not start the wineserver of $WINEPREFIX (exit code $status)"
started_wineserver=false
[ "$status" -ne 0 ] || started_wineserver=true

scratch=$(mktemp -d)
bus_pid=
panel_pid=
headless=false
finish() {
  if [ -n "$panel_pid" ]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  tools/xvfb.sh stop "$scratch/xvfb" || true
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if $headless && $started_wineserver; then
    # Nothing ran a script in a screenshot run: its wineserver has no use left.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    say "ended the demo's wineserver, which this run had started"
  elif $headless; then
    say "the demo's wineserver was running before this run and is left running; end it with: $stop_command"
  fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# A session bus of our own, or Qt would start one through D-Bus autolaunch that outlives the panel.
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
  3>"$scratch/bus-address" 4>"$scratch/bus-pid" </dev/null >/dev/null 2>&1 ||
  fail "could not start a D-Bus session bus (dbus-daemon)"
bus_pid=$(cat "$scratch/bus-pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/bus-address")
export DBUS_SESSION_BUS_ADDRESS
[ -n "$bus_pid" ] && [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "dbus-daemon gave no address"

say "the command line, norvuctl, is $build/cli/norvuctl; for the demo:"
say "  WINEPREFIX=$WINEPREFIX $build/cli/norvuctl -C $work status"
if [ -n "${DISPLAY:-}" ]; then
  say "starting the panel in $work"
  say "drive C: is $WINEPREFIX/drive_c"
  status=0
  (cd "$work" && exec "$panel") || status=$?
  say "the panel has ended; the demo's Wine processes (a service a script started) keep running: end them with $stop_command"
  exit "$status"
fi

headless=true
say "no display (\$DISPLAY is empty): running the panel on a virtual X server (Xvfb) instead"

number=$(tools/xvfb.sh start "$scratch/xvfb") || fail "no virtual X server"
export DISPLAY=:$number QT_QPA_PLATFORM=xcb

(cd "$work" && exec "$panel") >"$scratch/panel.log" 2>&1 &
panel_pid=$!

window=
for _ in $(seq 1 200); do
  kill -0 "$panel_pid" 2>/dev/null || fail "the panel ended at once: $(tail -5 "$scratch/panel.log")"
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Norvu 2\.7 for Windows / && !id { id = $1 } END { print id }' || true)
  if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'; then
    break
  fi
  window=
  sleep 0.1
done
[ -n "$window" ] || fail "the panel's window did not appear within 20 s: $(tail -5 "$scratch/panel.log")"

title=$(xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
shot=$build/demo/norvu-panel.png
"$build/tools/norvu_screen_grab" "$shot" "$window" 2>>"$scratch/panel.log" ||
  fail "could not take the screenshot: $(tail -5 "$scratch/panel.log")"
say "the panel's window \"$title\" came up; screenshot: $shot"
say "(with a display, this command opens the window for you to use)"
