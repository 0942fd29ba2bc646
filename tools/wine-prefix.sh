#!/usr/bin/env bash
# The one set-up of the Wine prefixes that tests and benchmarks run in.
#
# wine-prefix.sh make DIR [DPI]: makes a Wine prefix at DIR with the tests' settings
#   (tests/wine_test_prefix.reg: unmanaged windows, font replacements), at DPI dots per inch when
#   given, and Wine's own faces in its Fonts folder; returns once its wineserver has gone.
# wine-prefix.sh setup DIR: a fresh prefix at DIR (one already there is ended and removed first),
#   made as above, with a persistent wineserver.
# wine-prefix.sh cleanup DIR: ends the wineserver of DIR and every process of it, and removes DIR.
set -euo pipefail
what=${1:?make, setup or cleanup}
prefix=${2:?prefix directory}
dpi=${3:-}
export WINEPREFIX=$prefix WINEDEBUG=-all
settings=$(cd "$(dirname "$0")/.." && pwd)/tests/wine_test_prefix.reg

end() {
  if [ -d "$prefix" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  # The lock beside it is cmake/wine-run.sh's.
  rm -rf "$prefix" "$prefix.lock"
}

# Runs a step of the set-up; on failure says what it printed. Its output goes to a file, never a
# pipe: the server and Wine's background programs that a step starts keep it open for as long as
# they live, and a pipe would not end before them.
run_step() {
  local what=$1 log status=0
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/norvu-prefix-step-XXXXXX.log")
  "$@" </dev/null >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    printf '%s %s (exit code %d):\n' "$what" "$prefix" "$status" >&2
    cat "$log" >&2
  fi
  rm -f "$log"
  [ "$status" -eq 0 ] || exit 1
}

# Makes the prefix inside one persistent wineserver, and ends it. Wine's own server (started with
# -p0) winds down the moment its last program ends, and takes five seconds to go; a program
# started in that time joins a server that is ending its processes, and on a slow machine the
# import right after wineboot can start in that time. The session that made the
# prefix is not kept: wineboot leaves it with two service managers, and they answer for no
# service.
make_prefix() {
  mkdir -p "$prefix"
  # A set-up that fails ends the server it started.
  trap 'wineserver -k 2>/dev/null || true' EXIT
  run_step "could not start the wineserver of" wineserver -p
  run_step "wineboot could not make" wineboot -i
  test -d "$prefix/drive_c" || { echo "wineboot made no drive_c in $prefix" >&2; exit 1; }
  # The settings and the density in one import, since each Wine program costs seconds here.
  local imported=$settings scratch=''
  if [ -n "$dpi" ]; then
    scratch=$(mktemp "${TMPDIR:-/tmp}/norvu-prefix-settings-XXXXXX.reg")
    { cat "$settings"
      printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$dpi"
    } >"$scratch"
    imported=$scratch
  fi
  local status=0
  (run_step "could not import the settings into" wine regedit "$imported") || status=$?
  [ -z "$scratch" ] || rm -f "$scratch"
  [ "$status" -eq 0 ] || exit 1
  # Wine's own faces (fonts-wine: Marlett for its frame's buttons, Tahoma for its dialogs) are
  # not found where Debian puts them; in the prefix's Fonts folder they are.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  fi
  # The server writes the registry to the prefix's files as it ends.
  wineserver -k
  wineserver -w
  trap - EXIT
}

case $what in
  make) make_prefix ;;
  setup)
    end
    make_prefix
    # Its stdio goes nowhere: a server holding the caller's pipes open keeps CTest waiting on it.
    wineserver -p </dev/null >/dev/null 2>&1
    ;;
  cleanup) end ;;
  *)
    echo "unknown step: $what (make, setup or cleanup)" >&2
    exit 2
    ;;
esac
