#!/usr/bin/env bash
# Builds the panel and starts it from the demo's working directory, which holds the sample bundle
# `norvu`, with a Wine prefix of its own inside the build tree as drive C:. Your ~/.wine is never
# touched. Without a display ($DISPLAY empty) the panel runs on a virtual X server instead, and a
# screenshot of its window is saved and its path printed.
#
# Usage: tools/run-panel.sh [dev|ci]      the CMake preset to build with (default dev)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

say() { echo "run-panel: $*"; }
fail() {
  echo "run-panel: FAILED: $*" >&2
  exit 1
}

preset=${1:-dev}
case $preset in
  dev | ci) ;;
  *)
    echo "usage: tools/run-panel.sh [dev|ci]" >&2
    exit 2
    ;;
esac
build=$root/build/$preset

tools/setup-debian.sh || fail "could not install the Debian packages the panel needs"

say "building (preset $preset, in $build)"
cmake --preset "$preset" >/dev/null || fail "configure: cmake --preset $preset"
targets=(norvu_panel norvu_screen_grab)
if cmake --build "$build" --target help | grep '^demo_bundle:' >/dev/null; then
  targets+=(demo_bundle)
fi
cmake --build "$build" --target "${targets[@]}" || fail "build of ${targets[*]}"

panel=$build/window/norvu-panel
work=$build/demo/work
[ -x "$panel" ] || fail "the build made no panel at $panel"
[ -d "$work/norvu/sbin" ] ||
  fail "no demo bundle in $work (the build target demo_bundle lays it out; is mingw-w64 installed?)"

# The demo's own Wine prefix. Its wineserver is kept running, because a service a script starts
# lives only as long as the wineserver of its prefix.
export WINEPREFIX=$build/demo/wineprefix
export WINEDEBUG=-all
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  say "making the demo's Wine prefix $WINEPREFIX (once, about 10 s)"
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

if [ -n "${DISPLAY:-}" ]; then
  say "starting the panel in $work"
  say "drive C: is $WINEPREFIX/drive_c; end the demo's Wine processes with: WINEPREFIX=$WINEPREFIX wineserver -k"
  cd "$work"
  exec "$panel"
fi

say "no display (\$DISPLAY is empty): running the panel on a virtual X server (Xvfb) instead"
scratch=$(mktemp -d)
xvfb_pid=
panel_pid=
finish() {
  if [ -n "$panel_pid" ]; then kill "$panel_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap finish EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
number=
read -r -t 20 number <"$scratch/display" || true
[ -n "$number" ] || fail "Xvfb did not start: $(tail -5 "$scratch/xvfb.log")"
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
