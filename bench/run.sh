#!/usr/bin/env bash
# Builds the benchmarks in Release (the `bench` preset), runs them all and writes one markdown
# table, with the date, the machine it came from and the notes of bench/notes.md, to
# bench/RESULTS.md, and prints it on standard output. Google Benchmark's own report and each
# program's diagnostics go to a log in the build directory.
#
#   bench/run.sh
#
# The start-up benchmarks run on a virtual X server of its own (Xvfb), the Windows panel's under
# Wine in a prefix of its own made with the tests' settings; the flood runs offscreen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
cd "$root"

say() { echo "bench: $*" >&2; }
fail() {
  say "FAILED: $*"
  [ -f "$log" ] && tail -n 40 "$log" >&2
  exit 1
}

mkdir -p "$build"
log=$build/bench-run.log
: >"$log"

say "building (cmake --preset bench), log in $log"
cmake --preset bench >>"$log" 2>&1 || fail "configure"
cmake --build --preset bench --target norvu_bench norvu_startup_bench norvu_bare_window \
  norvu_form_window norvu_flood_bench norvu_panel norvu_wine_startup_bench >>"$log" 2>&1 ||
  fail "build"
# The Windows panel from the .zip, built as CI builds it (the mingw preset), and its floor.
mingw=$root/build/bench-mingw
say "building the Windows package (cmake --preset mingw in $mingw)"
cmake --preset mingw -B "$mingw" -DNORVU_BUILD_BENCH=ON -DBUILD_TESTING=OFF >>"$log" 2>&1 ||
  fail "configure (mingw)"
cmake --build "$mingw" --target win64_zip norvu_bare_window_win32 norvu_form_window_win32 \
  norvu_status_floor_win32 >>"$log" 2>&1 ||
  fail "build (mingw)"

panel=$build/window/qt/norvu-panel
[ -x "$panel" ] || fail "no panel executable at $panel"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-bench-run-XXXXXX")
cleanup() {
  if [ -d "$scratch/wineprefix" ]; then
    tools/wine-prefix.sh cleanup "$scratch/wineprefix" >>"$log" 2>&1 || true
  fi
  if [ -d "$scratch/gapprefix" ]; then
    tools/wine-prefix.sh cleanup "$scratch/gapprefix" >>"$log" 2>&1 || true
  fi
  tools/xvfb.sh stop "$scratch/xvfb" >>"$log" 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

rows=$scratch/rows.md
: >"$rows"

say "refresh, scripts, title step (Google Benchmark, about two minutes)"
"$build/bench/norvu_bench" >>"$rows" 2>>"$log" || fail "norvu_bench"

say "start-up on Xvfb"
display=:$(tools/xvfb.sh start "$scratch/xvfb" 2>>"$log") || fail "Xvfb did not start"
DISPLAY=$display "$build/bench/norvu_startup_bench" "$panel" \
  "$build/bench/norvu_bare_window" "$build/bench/norvu_form_window" 15 >>"$rows" 2>>"$log" ||
  fail "norvu_startup_bench"

say "the Windows panel's start-up under Wine"
# Its starts move by tens of milliseconds on a shared machine: more rounds steady the medians.
mkdir "$scratch/package"
(cd "$scratch/package" && cmake -E tar xf "$mingw"/packages/norvu-panel-*-win64.zip) ||
  fail "unpacking the Windows package"
exe=$(find "$scratch/package" -name norvu-panel.exe -print -quit)
[ -n "$exe" ] || fail "no norvu-panel.exe in the Windows package"
tools/wine-prefix.sh setup "$scratch/wineprefix" >>"$log" 2>&1 || fail "Wine prefix"
WINEPREFIX=$scratch/wineprefix DISPLAY=$display \
  "$build/bench/norvu_wine_startup_bench" "$(command -v wine)" "$exe" \
  "$mingw/bench/norvu_bare_window_win32.exe" "$mingw/bench/norvu_form_window_win32.exe" 31 \
  >>"$rows" 2>>"$log" ||
  fail "norvu_wine_startup_bench"

say "norvuctl status against bare programs, and both builds under the prefix's warm Wine"
cmake --build --preset bench --target norvuctl norvu_status_bench norvu_bare_status \
  norvu_reset_walk_bench >>"$log" 2>&1 || fail "build (status)"
WINEPREFIX=$scratch/wineprefix "$build/bench/norvu_status_bench" "$build/cli/norvuctl" \
  "$build/bench/norvu_bare_status" 200 "$(command -v wine)" "$(dirname "$exe")/norvuctl.exe" \
  "$mingw/bench/norvu_status_floor_win32.exe" 30 \
  >>"$rows" 2>>"$log" || fail "norvu_status_bench"

say "a reset's walk before its script starts, against the dry run's"
# On a memory file system where there is one: see bench/reset_walk_bench.cpp.
walk_tmp=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && walk_tmp=/dev/shm
TMPDIR=$walk_tmp "$build/bench/norvu_reset_walk_bench" "$build/cli/norvuctl" 101 >>"$rows" \
  2>>"$log" || fail "norvu_reset_walk_bench"

say "each window's answers during the check after a run, through a 5 s pending state"
{ cmake --build --preset bench --target norvu_check_gap_bench &&
  cmake --build "$mingw" --target norvu_check_gap_win32; } >>"$log" 2>&1 || fail "build (check gap)"
bundle=$(find "$scratch/package" -path '*/norvu/sbin' -type d -print -quit)
[ -n "$bundle" ] || fail "no bundle norvu\\sbin in the Windows package"
folder=$(dirname "$(dirname "$bundle")")
# Each window installs the bundle in a fresh prefix of its own.
tools/wine-prefix.sh setup "$scratch/gapprefix" >>"$log" 2>&1 || fail "Wine prefix (check gap)"
WINEPREFIX=$scratch/gapprefix DISPLAY=$display QT_QPA_PLATFORM=xcb \
  "$build/bench/norvu_check_gap_bench" "$folder/norvu" >>"$rows" 2>>"$log" ||
  fail "norvu_check_gap_bench"
tools/wine-prefix.sh setup "$scratch/gapprefix" >>"$log" 2>&1 || fail "Wine prefix (check gap)"
# Every Wine program of that prefix on the display: a desktop started without one would leave the
# panel without a window.
(
  export WINEPREFIX=$scratch/gapprefix DISPLAY=$display WINEDEBUG=-all
  wine "$mingw/bench/norvu_check_gap_win32.exe" "$(winepath -w "$exe")" "$(winepath -w "$folder")"
) >>"$rows" 2>>"$log" || fail "norvu_check_gap_win32"

say "pointer-move flood (offscreen)"
QT_QPA_PLATFORM=offscreen "$build/bench/norvu_flood_bench" 10000 >>"$rows" 2>>"$log" ||
  fail "norvu_flood_bench"

cpu=$(grep -m 1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
results=$scratch/RESULTS.md
{
  echo "# Benchmark results"
  echo
  echo "Written by \`bench/run.sh\` (do not edit: the notes below come from \`bench/notes.md\`)."
  echo
  echo "$(date -u +%Y-%m-%d). Machine: $(nproc) CPUs, ${cpu:-unknown CPU}, Linux $(uname -r);" \
    "$(wine --version 2>/dev/null || echo 'no Wine')."
  echo
  echo "| name | measured | floor | ratio | target | met? |"
  echo "|---|---|---|---|---|---|"
  cat "$rows"
  echo
  cat bench/notes.md
} >"$results"
# Put in place only once every benchmark has run.
cp "$results" bench/RESULTS.md
say "results in bench/RESULTS.md"
cat "$results"
