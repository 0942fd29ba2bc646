#!/usr/bin/env bash
# The installed package's menu launcher: `cmake --install` of this build into a temporary prefix,
# then the launcher started with a temporary home, as from the menu. Each start must run the
# installed panel in the copy of the demo bundle under the data directory, with the Wine prefix
# beside it; the first start makes the copy, a later one keeps it as it is.
#
# Usage: launcher_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-launcher-XXXXXX")
panel_pid=
finish() {
  if [ -n "$panel_pid" ]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "launcher_test: FAILED: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null || fail "cmake --install"
launcher=$scratch/usr/bin/norvu-panel-demo
[ -x "$launcher" ] || fail "no launcher installed at $launcher"
grep -qx 'Exec=norvu-panel-demo' "$scratch/usr/share/applications/norvu-panel.desktop" ||
  fail "the menu entry does not start the launcher"
packaged=$scratch/usr/share/norvu-panel/demo/norvu

# Starts the launcher with HOME and XDG_DATA_HOME as given ("-" leaves XDG_DATA_HOME unset), waits
# until the panel runs in `work`, and ends it.
start_in() {
  local data_home=$1 work=$2
  local environment=(env -u DISPLAY -u WINEPREFIX -u XDG_DATA_HOME)
  [ "$data_home" = - ] || environment+=(XDG_DATA_HOME="$data_home")
  environment+=(HOME="$scratch/home" QT_QPA_PLATFORM=offscreen)
  "${environment[@]}" "$launcher" >"$scratch/panel.log" 2>&1 &
  panel_pid=$!
  # The launcher execs the panel: the same process, once it runs the installed panel.
  local deadline=$((SECONDS + 60))
  until [ "$(readlink "/proc/$panel_pid/exe" 2>/dev/null)" = "$scratch/usr/bin/norvu-panel" ]; do
    kill -0 "$panel_pid" 2>/dev/null || fail "the launcher ended: $(tail -5 "$scratch/panel.log")"
    [ $SECONDS -lt $deadline ] || fail "the panel did not start within 60 s"
    sleep 0.1
  done
  [ "$(readlink "/proc/$panel_pid/cwd")" = "$work" ] ||
    fail "the panel runs in $(readlink "/proc/$panel_pid/cwd"), not in $work"
  tr '\0' '\n' <"/proc/$panel_pid/environ" | grep -qx "WINEPREFIX=$(dirname "$work")/wineprefix" ||
    fail "the panel's WINEPREFIX is not $(dirname "$work")/wineprefix"
  [ -d "$(dirname "$work")/wineprefix" ] || fail "no Wine prefix directory beside $work"
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
  panel_pid=
}

mkdir -p "$scratch/home"
data=$scratch/data
start_in "$data" "$data/norvu-panel/work"
diff -r "$packaged" "$data/norvu-panel/work/norvu" >/dev/null ||
  fail "the copied bundle differs from the packaged one"
[ ! -e "$data/norvu-panel/work/norvu.partial" ] || fail "the partial copy was left behind"

# A later start keeps the copy, with the user's own changes in it.
echo "changed by the user" >"$data/norvu-panel/work/norvu/etc/norvu.conf"
start_in "$data" "$data/norvu-panel/work"
grep -qx "changed by the user" "$data/norvu-panel/work/norvu/etc/norvu.conf" ||
  fail "a later start copied the bundle again"

# Without XDG_DATA_HOME, or with a relative one, the data directory is ~/.local/share.
start_in - "$scratch/home/.local/share/norvu-panel/work"
rm -rf "$scratch/home/.local"
start_in relative/data "$scratch/home/.local/share/norvu-panel/work"
echo "launcher_test: passed"
