#!/usr/bin/env bash
# The installed package's menu launcher: `cmake --install` of this build into a temporary prefix,
# then the launcher started with a temporary home, as from the menu. Each start must run the
# installed panel in the copy of the demo bundle under the data directory, with the Wine prefix
# beside it; the first start makes the copy and the prefix, before the panel starts, and says so; a
# later one keeps both as they are. `norvu-panel-demo --stop` ends the Wine processes of that prefix
# and of no other, and `norvu-panel-demo --remove-data` removes the demo's data and nothing else.
#
# Usage: launcher_test.sh BUILD_DIR
set -euo pipefail
build=$1
tools=$(cd "$(dirname "$0")/../tools" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-launcher-XXXXXX")
panel_pid=
servers=()
finish() {
  if [ -n "$panel_pid" ]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  # A bus daemon the panel left behind, found by the home this test gave it.
  for pid in $(bus_processes); do kill "$pid" 2>/dev/null || true; done
  "$tools/xvfb.sh" stop "$scratch/xvfb" || true
  # Only the prefixes this test made or started a wineserver in.
  for prefix in "${servers[@]}"; do
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1 || true
  done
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
mkdir -p "$scratch/home"

# The launcher's environment as from the menu, with HOME and XDG_DATA_HOME as given ("-" leaves
# XDG_DATA_HOME unset).
as_from_menu() {
  local data_home=$1
  menu=(env -u DISPLAY -u WINEPREFIX -u XDG_DATA_HOME)
  [ "$data_home" = - ] || menu+=(XDG_DATA_HOME="$data_home")
  menu+=(HOME="$scratch/home" QT_QPA_PLATFORM=offscreen WINEDEBUG=-all)
}

# The processes of a Wine prefix (its wineserver, Wine's services, its programs), but for those
# given: each of them has the prefix in its environment.
wine_processes_of() {
  local prefix=$1 entry pid
  shift
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    case " $* " in *" $pid "*) continue ;; esac
    grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}

# D-Bus programs (dbus-launch, dbus-daemon) started with this test's home in their environment.
bus_processes() {
  local entry
  for entry in /proc/[0-9]*; do
    grep -qzxF "HOME=$scratch/home" "$entry/environ" 2>/dev/null || continue
    case $(tr '\0' ' ' <"$entry/cmdline" 2>/dev/null) in
      dbus-* | */dbus-*) echo "${entry#/proc/}" ;;
    esac
  done
  return 0
}

# Starts the launcher as from the menu, waits until the panel runs in `work`, checks the Wine prefix
# beside it as the panel finds it, and ends the panel.
start_in() {
  local data_home=$1 work=$2
  local prefix
  prefix=$(dirname "$work")/wineprefix
  as_from_menu "$data_home"
  "${menu[@]}" "$launcher" >"$scratch/panel.log" 2>&1 &
  panel_pid=$!
  # The launcher execs the panel: the same process, once it runs the installed panel. A first
  # start makes the Wine prefix before that, which takes Wine some seconds.
  local deadline=$((SECONDS + 180))
  until [ "$(readlink "/proc/$panel_pid/exe" 2>/dev/null)" = "$scratch/usr/bin/norvu-panel" ]; do
    kill -0 "$panel_pid" 2>/dev/null || fail "the launcher ended: $(tail -5 "$scratch/panel.log")"
    [ $SECONDS -lt $deadline ] || fail "the panel did not start within 180 s"
    sleep 0.1
  done
  [ "$(readlink "/proc/$panel_pid/cwd")" = "$work" ] ||
    fail "the panel runs in $(readlink "/proc/$panel_pid/cwd"), not in $work"
  grep -qzxF "WINEPREFIX=$prefix" "/proc/$panel_pid/environ" ||
    fail "the panel's WINEPREFIX is not $prefix"
  [ -d "$prefix" ] || fail "no Wine prefix directory beside $work"
  # When the panel starts, the prefix is made and the wineserver that made it has gone: one still
  # ending would take a service started by the first Apply with it.
  if [ ! -d "$prefix/drive_c" ] || [ ! -f "$prefix/system.reg" ]; then
    fail "the panel started before the Wine prefix $prefix was made"
  fi
  local others
  others=$(wine_processes_of "$prefix" "$panel_pid")
  [ -z "$others" ] || fail "Wine processes of the prefix were still running as the panel started: $others"
  kill "$panel_pid"
  wait "$panel_pid" 2>/dev/null || true
  panel_pid=
}

# Waits until the launcher started in the background as panel_pid runs the installed panel.
until_the_panel_runs() {
  local what=$1 deadline=$((SECONDS + 60))
  until [ "$(readlink "/proc/$panel_pid/exe" 2>/dev/null)" = "$scratch/usr/bin/norvu-panel" ]; do
    kill -0 "$panel_pid" 2>/dev/null || fail "$what, the launcher ended: $(cat "$scratch/panel.log")"
    [ $SECONDS -lt $deadline ] || fail "$what, the panel did not start within 60 s"
    sleep 0.1
  done
}

# Runs `norvu-panel-demo --stop` as from the menu; it must end by itself, without a panel.
stop_in() {
  as_from_menu "$1"
  timeout 120 "${menu[@]}" "$launcher" --stop >"$scratch/stop.log" 2>&1 ||
    fail "norvu-panel-demo --stop failed or did not end: $(tail -5 "$scratch/stop.log")"
  ! grep -q 'starting the panel' "$scratch/stop.log" || fail "--stop started the panel"
}

# Its help and the panel's version are given before anything is made.
as_from_menu "$scratch/data"
"${menu[@]}" "$launcher" --help >"$scratch/help.log" 2>&1 || fail "--help failed: $(cat "$scratch/help.log")"
grep -q "norvu-panel-demo --remove-data" "$scratch/help.log" || fail "--help: $(cat "$scratch/help.log")"
"${menu[@]}" "$launcher" --version >"$scratch/help.log" 2>&1 || fail "--version failed: $(cat "$scratch/help.log")"
grep -qx "norvu-panel [0-9.]*" "$scratch/help.log" || fail "--version: $(cat "$scratch/help.log")"
[ ! -e "$scratch/data" ] || fail "--help or --version made the demo's data"

data=$scratch/data
prefix=$data/norvu-panel/wineprefix
servers+=("$prefix")
start_in "$data" "$data/norvu-panel/work"
diff -r "$packaged" "$data/norvu-panel/work/norvu" >/dev/null ||
  fail "the copied bundle differs from the packaged one"
[ ! -e "$data/norvu-panel/work/norvu.partial" ] || fail "the partial copy was left behind"
grep -q "preparing the Wine prefix $prefix" "$scratch/panel.log" ||
  fail "the first start did not say that it prepares the Wine prefix: $(cat "$scratch/panel.log")"

# A later start keeps the copy, with the user's own changes in it, and the prefix.
echo "changed by the user" >"$data/norvu-panel/work/norvu/etc/norvu.conf"
touch "$prefix/drive_c/kept"
start_in "$data" "$data/norvu-panel/work"
grep -qx "changed by the user" "$data/norvu-panel/work/norvu/etc/norvu.conf" ||
  fail "a later start copied the bundle again"
[ -e "$prefix/drive_c/kept" ] || fail "a later start made the Wine prefix again"
! grep -q 'preparing the Wine prefix' "$scratch/panel.log" ||
  fail "a later start prepared the Wine prefix again"

# --stop ends the demo prefix's wineserver with Wine's services, as a script's Apply leaves them
# running, and leaves another prefix's server alone.
bystander=$scratch/bystander
mkdir "$bystander"
servers+=("$bystander")
WINEPREFIX=$bystander wineserver -p </dev/null >/dev/null 2>&1 || fail "no wineserver for $bystander"
WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1 || fail "no wineserver for $prefix"
WINEPREFIX=$prefix wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "wine cmd did not run in $prefix"
[ "$(wine_processes_of "$prefix" | wc -l)" -gt 1 ] || fail "no Wine services of $prefix to end"
stop_in "$data"
grep -q "ended the Wine processes of $prefix" "$scratch/stop.log" ||
  fail "--stop did not say what it ended: $(cat "$scratch/stop.log")"
left=$(wine_processes_of "$prefix")
[ -z "$left" ] || fail "--stop left Wine processes of $prefix running: $left"
[ -n "$(wine_processes_of "$bystander")" ] || fail "--stop ended the wineserver of another prefix"
# Again, with nothing left to end; and with no demo data at all, where it makes nothing.
stop_in "$data"
grep -q "no Wine processes of $prefix were running" "$scratch/stop.log" ||
  fail "a second --stop did not say that nothing ran: $(cat "$scratch/stop.log")"
stop_in "$scratch/unused"
[ ! -e "$scratch/unused" ] || fail "--stop made the demo's data directory"

# --remove-data ends the prefix's Wine processes and removes the demo's data directory, and only
# that: what the prefix's links lead to stays, as does another prefix's server. It refuses, and
# removes nothing, where the directory holds what the demo did not make, is a link, or a panel is
# open in it.
remove_data() {
  as_from_menu "$1"
  timeout 120 "${menu[@]}" "$launcher" --remove-data >"$scratch/remove.log" 2>&1
}
refused() {
  local why=$1
  shift
  if remove_data "$data"; then fail "--remove-data removed $why: $(cat "$scratch/remove.log")"; fi
  grep -q "$1" "$scratch/remove.log" ||
    fail "--remove-data did not say why it refused $why: $(cat "$scratch/remove.log")"
  grep -q 'nothing was removed' "$scratch/remove.log" ||
    fail "--remove-data did not say that it removed nothing: $(cat "$scratch/remove.log")"
  if [ ! -e "$prefix/drive_c/kept" ] || [ ! -e "$data/norvu-panel/work/norvu/etc/norvu.conf" ]; then
    fail "--remove-data removed something though it refused $why"
  fi
}
echo "notes" >"$data/norvu-panel/notes.txt"
refused "a file of the user's beside the demo's" "notes.txt is not the demo's"
rm "$data/norvu-panel/notes.txt"
mv "$data/norvu-panel" "$data/moved"
ln -s "$data/moved" "$data/norvu-panel"
refused "a link to the data directory" "is not a directory of yours that the demo made"
rm "$data/norvu-panel"
mv "$data/moved" "$data/norvu-panel"
mv "$prefix" "$data/moved-prefix"
ln -s "$data/moved-prefix" "$prefix"
refused "a link to the prefix" "wineprefix is not a directory of yours that the demo made"
rm "$prefix"
mv "$data/moved-prefix" "$prefix"
as_from_menu "$data"
"${menu[@]}" "$launcher" >"$scratch/panel.log" 2>&1 &
panel_pid=$!
until_the_panel_runs "before --remove-data"
refused "the folder of an open panel" "a panel runs in $data/norvu-panel/work (process $panel_pid)"
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
panel_pid=

# What the prefix's links lead to (Wine links the user's own folders so), and a directory a script
# made read-only, with the prefix's Wine processes running as an Apply leaves them.
mkdir -p "$scratch/home/Documents"
echo "precious" >"$scratch/home/Documents/letter.txt"
ln -s "$scratch/home/Documents" "$prefix/drive_c/linked-documents"
mkdir "$data/norvu-panel/work/read-only"
touch "$data/norvu-panel/work/read-only/file"
chmod a-w "$data/norvu-panel/work/read-only"
WINEPREFIX=$prefix wineserver -p </dev/null >/dev/null 2>&1 || fail "no wineserver for $prefix"
WINEPREFIX=$prefix wine cmd /c exit </dev/null >/dev/null 2>&1 || fail "wine cmd did not run in $prefix"
[ "$(wine_processes_of "$prefix" | wc -l)" -gt 1 ] || fail "no Wine services of $prefix to end"
remove_data "$data" || fail "--remove-data failed: $(cat "$scratch/remove.log")"
grep -q "ended the Wine processes of $prefix" "$scratch/remove.log" ||
  fail "--remove-data did not end the Wine processes first: $(cat "$scratch/remove.log")"
grep -q "removed $data/norvu-panel" "$scratch/remove.log" ||
  fail "--remove-data did not say what it removed: $(cat "$scratch/remove.log")"
[ ! -e "$data/norvu-panel" ] || fail "--remove-data left $(find "$data/norvu-panel" | head -5)"
[ -d "$data" ] || fail "--remove-data removed the data home $data itself"
left=$(wine_processes_of "$prefix")
[ -z "$left" ] || fail "--remove-data left Wine processes of $prefix running: $left"
[ -n "$(wine_processes_of "$bystander")" ] || fail "--remove-data ended the wineserver of another prefix"
grep -qx precious "$scratch/home/Documents/letter.txt" ||
  fail "--remove-data removed what a link in the prefix leads to"
remove_data "$data" || fail "a second --remove-data failed: $(cat "$scratch/remove.log")"
grep -q "there is no demo data at $data/norvu-panel" "$scratch/remove.log" ||
  fail "a second --remove-data did not say there was nothing: $(cat "$scratch/remove.log")"
[ ! -e "$data/norvu-panel" ] || fail "a second --remove-data made the data directory"
# The next start makes the copy and the prefix again, as the first did.
start_in "$data" "$data/norvu-panel/work"
grep -q "preparing the Wine prefix $prefix" "$scratch/panel.log" ||
  fail "the start after --remove-data did not prepare the prefix again: $(cat "$scratch/panel.log")"

# Without XDG_DATA_HOME, or with a relative one, the data directory is ~/.local/share. (Its prefix
# is laid out as made already: making one was checked above.)
share=$scratch/home/.local/share/norvu-panel
mkdir -p "$share/wineprefix/drive_c"
touch "$share/wineprefix/system.reg"
start_in - "$share/work"
rm -rf "$scratch/home/.local"
mkdir -p "$share/wineprefix/drive_c"
touch "$share/wineprefix/system.reg"
start_in relative/data "$share/work"

# On a display but outside a desktop session (no session bus), the panel leaves no bus daemon
# behind: Qt would have one started that outlives it.
number=$("$tools/xvfb.sh" start "$scratch/xvfb") || fail "no virtual X server"
as_from_menu "$data"
env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "${menu[@]}" DISPLAY=":$number" \
  QT_QPA_PLATFORM=xcb "$launcher" >"$scratch/panel.log" 2>&1 &
panel_pid=$!
deadline=$((SECONDS + 60))
until DISPLAY=":$number" xwininfo -root -tree 2>/dev/null | grep -q '"Norvu 2\.7 for Windows '; do
  kill -0 "$panel_pid" 2>/dev/null || fail "on the display the panel ended: $(cat "$scratch/panel.log")"
  [ $SECONDS -lt $deadline ] || fail "on the display the panel's window did not appear within 60 s"
  sleep 0.1
done
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
panel_pid=
left=$(bus_processes)
[ -z "$left" ] || fail "the panel left D-Bus processes running: $(for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done)"
"$tools/xvfb.sh" stop "$scratch/xvfb"

# Without Wine the panel still starts, and the launcher says what Apply will lack.
mkdir "$scratch/bin"
for tool in dirname readlink mkdir rm cp mv; do ln -s "$(command -v "$tool")" "$scratch/bin/$tool"; done
as_from_menu "$scratch/nowine"
"${menu[@]}" PATH="$scratch/bin" "$launcher" >"$scratch/panel.log" 2>&1 &
panel_pid=$!
until_the_panel_runs "without Wine"
kill "$panel_pid"
wait "$panel_pid" 2>/dev/null || true
panel_pid=
grep -q 'Wine is not installed' "$scratch/panel.log" ||
  fail "without Wine the launcher did not say so: $(cat "$scratch/panel.log")"
echo "launcher_test: passed"
