#!/usr/bin/env bash
# The scripts' one way to an X server of their own.
#
# xvfb.sh start DIR: starts Xvfb (1280x1024x24, no TCP) on a display it picks itself (-displayfd,
#   so that parallel runs never collide) and returns once it accepts clients, printing its display
#   number. DIR/number holds that number and DIR/pid its PID; its own output goes to DIR/log. A
#   server recorded in DIR by an earlier start that was never stopped is ended first.
# xvfb.sh stop DIR: ends the server recorded in DIR, by its PID, and waits until it has gone.
#   Nothing recorded, nothing to do.
# xvfb.sh run DIR COMMAND...: runs COMMAND with DISPLAY set to a server of its own, started as
#   above and stopped when COMMAND ends, however it ends; exits with COMMAND's status.
set -euo pipefail
what=${1:?start, stop or run}
dir=${2:?state directory}

# The fields of /proc/PID/stat after the command name (which may hold spaces): the state first,
# the start time twentieth. Empty for a process that is gone.
stat_of() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null || true; }
started_at() { stat_of "$1" | cut -d ' ' -f 20; }
# A zombie has ended too: whoever reaps it, it serves no display.
running() {
  local state
  state=$(stat_of "$1" | cut -d ' ' -f 1)
  [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
  [ -f "$dir/pid" ] || return 0
  local pid started
  read -r pid started <"$dir/pid" || true
  # The PID with the start time recorded beside it: a PID that was reused is somebody else's.
  if [ -n "$pid" ] && running "$pid" && [ "$(started_at "$pid")" = "$started" ]; then
    kill "$pid" 2>/dev/null || true
    local deadline=$((SECONDS + 10))
    while running "$pid" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    if running "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      while running "$pid"; do sleep 0.05; done
    fi
  fi
  rm -f "$dir/pid" "$dir/number"
}

case $what in
  start)
    stop
    mkdir -p "$dir"
    rm -f "$dir/ready"
    mkfifo "$dir/ready"
    # No descriptor of the caller's stays open in it: a server holding a test runner's pipes keeps
    # the runner waiting, and one holding a command substitution's keeps the caller waiting.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/ready" </dev/null \
      >"$dir/log" 2>&1 &
    pid=$!
    echo "$pid $(started_at "$pid")" >"$dir/pid"
    # Xvfb writes the number once it accepts clients; if it dies first, the read ends at once.
    number=
    read -r -t 30 number <"$dir/ready" || true
    rm -f "$dir/ready"
    if [ -z "$number" ]; then
      echo "Xvfb did not start: $(tail -n 5 "$dir/log" 2>/dev/null)" >&2
      stop
      exit 1
    fi
    echo "$number" >"$dir/number"
    echo "$number"
    ;;
  stop) stop ;;
  run)
    shift 2
    [ $# -gt 0 ] || { echo "run: no command" >&2; exit 2; }
    number=$("$0" start "$dir")
    trap stop EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    status=0
    DISPLAY=:$number "$@" || status=$?
    exit "$status"
    ;;
  *)
    echo "unknown step: $what (start, stop or run)" >&2
    exit 2
    ;;
esac
