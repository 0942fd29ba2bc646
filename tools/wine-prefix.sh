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

make_prefix() {
  wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot could not make $prefix" >&2; exit 1; }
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
  wine regedit "$imported" </dev/null >/dev/null 2>&1 || status=$?
  [ -z "$scratch" ] || rm -f "$scratch"
  [ "$status" -eq 0 ] || { echo "could not import the settings into $prefix" >&2; exit 1; }
  # Wine's own faces (fonts-wine: Marlett for its frame's buttons, Tahoma for its dialogs) are
  # not found where Debian puts them; in the prefix's Fonts folder they are.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  fi
  wineserver -w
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
