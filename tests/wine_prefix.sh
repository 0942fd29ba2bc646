#!/usr/bin/env bash
# setup DIR: a fresh Wine prefix at DIR with a persistent wineserver; cleanup DIR: end it, remove it.
set -euo pipefail
what=${1:?setup or cleanup}
prefix=${2:?prefix directory}
export WINEPREFIX=$prefix WINEDEBUG=-all
case $what in
  setup)
    if [ -d "$prefix" ]; then
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
      rm -rf "$prefix"
    fi
    wineboot -i >/dev/null 2>&1
    # The tests' own settings (window manager, fonts).
    wine regedit "$(cd "$(dirname "$0")" && pwd)/wine_test_prefix.reg" </dev/null >/dev/null 2>&1
    # Wine's own faces (fonts-wine: Marlett for its frame's buttons, Tahoma for its dialogs) are
    # not found where Debian puts them; in the prefix's Fonts folder they are.
    if [ -d /usr/share/wine/fonts ]; then
      cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
    fi
    wineserver -w
    # Its stdio goes nowhere: a server holding the caller's pipes open keeps CTest waiting on it.
    wineserver -p </dev/null >/dev/null 2>&1
    test -d "$prefix/drive_c" || { echo "wineboot made no drive_c in $prefix" >&2; exit 1; }
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
    ;;
  *) echo "unknown step: $what" >&2; exit 2 ;;
esac
