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
  wineboot -i </dev/null >/dev/null 2>&1 || { echo "wineboot could not make $prefix" >&2; exit 1; }
  # The tests' own settings (window manager, fonts), and a screen density where a test asks for
  # one with NORVU_WINE_DPI: one import, since each Wine program costs seconds here.
  settings=$(cd "$(dirname "$0")/.." && pwd)/tests/wine_test_prefix.reg
  if [ -n "${NORVU_WINE_DPI:-}" ]; then
    { cat "$settings"
      printf '\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' \
        "$NORVU_WINE_DPI"
    } >"$prefix.settings.reg"
    settings=$prefix.settings.reg
  fi
  wine regedit "$settings" </dev/null >/dev/null 2>&1
  # Wine's own faces (fonts-wine: Marlett for its frame's buttons, Tahoma for its dialogs) are
  # not found where Debian puts them; in the prefix's Fonts folder they are.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  fi
  wineserver -w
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
