#!/usr/bin/env bash
# The panel's own command line, with the real program: --help (and -h, -?, /?) and --version print
# and exit instead of opening the window, alike into a pipe and into a file, with this system's
# line ends. They are started without a display, where a window could not be opened. Any other
# argument is left alone: with WINDOW_CHECK "xcb" (the Qt panel), one is seen to start the window,
# which fails there for want of a display.
#
# Usage: panel_options_test.sh VERSION LF|CRLF WINDOW_CHECK PROGRAM [ARGS...]
set -euo pipefail
set -f  # -? and /? are arguments, not patterns
version=$1 eol=$2 window_check=$3
shift 3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-panel-options-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "panel_options_test: FAILED: $*" >&2
  exit 1
}
case $eol in
  LF) end=$'\n' ;;
  CRLF) end=$'\r\n' ;;
  *) fail "the line end is LF or CRLF, not $eol" ;;
esac

# The program with these arguments, without a display, bounded: a window would keep it running.
panel() {
  env -u DISPLAY QT_QPA_PLATFORM=xcb timeout 60 "$@"
}

# Every line of the file ends with the line end, and there is no other CR.
lines_end_right() {
  local crs lfs crlfs
  crs=$(tr -cd '\r' <"$1" | wc -c)
  lfs=$(tr -cd '\n' <"$1" | wc -c)
  crlfs=$(grep -c $'\r$' "$1" || true)
  [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || return 1
  if [ "$eol" = LF ]; then [ "$crs" -eq 0 ]; else [ "$crs" -eq "$lfs" ] && [ "$crlfs" -eq "$lfs" ]; fi
}

usage="Usage: norvu-panel [--help | --version]$end"
for asking in "--help" "-h" "-?" "/?" "--unread --help" "--help --version"; do
  read -ra words <<<"$asking"
  panel "$@" "${words[@]}" >"$scratch/file" 2>"$scratch/errors" ||
    fail "'$asking' ended with $?: $(cat "$scratch/errors")"
  panel "$@" "${words[@]}" 2>/dev/null | cat >"$scratch/pipe" ||
    fail "'$asking' into a pipe failed"
  [ "$(head -c ${#usage} "$scratch/file"; echo .)" = "$usage." ] ||
    fail "'$asking' did not print the usage first: $(head -c 200 "$scratch/file" | od -c | head -3)"
  grep -q 'print the version and exit' "$scratch/file" || fail "'$asking' printed no options"
  lines_end_right "$scratch/file" || fail "'$asking' did not end its lines with $eol"
  cmp -s "$scratch/file" "$scratch/pipe" || fail "'$asking' printed other text into a pipe"
done

for asking in "--version" "--unread --version -h"; do
  read -ra words <<<"$asking"
  panel "$@" "${words[@]}" >"$scratch/file" 2>"$scratch/errors" ||
    fail "'$asking' ended with $?: $(cat "$scratch/errors")"
  [ "$(cat "$scratch/file"; echo .)" = "norvu-panel $version$end." ] ||
    fail "'$asking' printed $(od -c "$scratch/file" | head -3)"
done

if [ "$window_check" = xcb ]; then
  if panel "$@" --unread -x /x >"$scratch/file" 2>"$scratch/errors"; then
    fail "with arguments it does not read, the panel ended well without a display"
  fi
  grep -q 'could not connect to display' "$scratch/errors" ||
    fail "with arguments it does not read, the panel did not try to open its window: $(cat "$scratch/errors")"
  ! grep -q 'Usage' "$scratch/file" || fail "an argument it does not read printed the usage"
fi
echo "panel_options_test: passed"
