#!/usr/bin/env bash
# The manual pages as `man` shows them: each renders at 80 columns with nothing said on standard
# error (man --warnings), and norvuctl(1) names the same commands, options and exit codes as
# `norvuctl --help`.
#
# Usage: man_page_test.sh NORVUCTL PAGE...   (norvuctl's page is the one named norvuctl.1*)
set -euo pipefail
norvuctl=$1
shift
fail() {
  echo "man_page_test: FAILED: $*" >&2
  exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-man-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

page_of_norvuctl=
for page in "$@"; do
  [ -f "$page" ] || fail "no page $page"
  MANWIDTH=80 man --warnings -l "$page" >"$scratch/text" 2>"$scratch/warnings" ||
    fail "man could not render $page: $(cat "$scratch/warnings")"
  [ ! -s "$scratch/warnings" ] || fail "man --warnings on $page: $(cat "$scratch/warnings")"
  [ -s "$scratch/text" ] || fail "$page renders as nothing"
  case $(basename "$page") in norvuctl.1*) page_of_norvuctl=$page ;; esac
done
[ -n "$page_of_norvuctl" ] || fail "no norvuctl page among $*"

# From the help text: the commands are the indented lower-case words, the options the indented
# words that start with a dash, the exit codes the indented figures (and N) after "Exit codes:".
"$norvuctl" --help >"$scratch/help" || fail "$norvuctl --help failed"
sed -n '/^$/,/Exit codes:/p' "$scratch/help" | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p' |
  sort >"$scratch/help-commands"
sed -n 's/^ \{2,4\}\(--*[A-Za-z][-A-Za-z]*\).*/\1/p' "$scratch/help" | sort >"$scratch/help-options"
sed -n '/Exit codes:/,$p' "$scratch/help" | sed -n 's/^  \([0-9N][0-9]*\)  .*/\1/p' |
  sort >"$scratch/help-codes"

# From the page: the tag after each .TP of a section, with roff's escapes undone.
tags_of() {
  awk -v section="$1" '
    /^\.SH / { name = $0; sub(/^\.SH "?/, "", name); sub(/"$/, "", name); inside = name == section; next }
    inside && /^\.TP/ { tag = 1; next }
    inside && tag { tag = 0; sub(/^\.[A-Z]+ /, ""); gsub(/\\-/, "-"); gsub(/"/, ""); split($0, w, " "); print w[1] }
  ' "$page_of_norvuctl" | sort
}
zcat -f "$page_of_norvuctl" >"$scratch/page"
page_of_norvuctl=$scratch/page
tags_of COMMANDS >"$scratch/page-commands"
tags_of OPTIONS >"$scratch/page-options"
tags_of "EXIT STATUS" >"$scratch/page-codes"

for kind in commands options codes; do
  [ -s "$scratch/help-$kind" ] || fail "found no $kind in norvuctl --help"
  diff -u "$scratch/help-$kind" "$scratch/page-$kind" >"$scratch/diff" ||
    fail "norvuctl --help (-) and norvuctl(1) (+) list different $kind: $(cat "$scratch/diff")"
done
echo "man_page_test: passed ($(wc -l <"$scratch/help-commands") commands," \
  "$(wc -l <"$scratch/help-options") options, $(wc -l <"$scratch/help-codes") exit codes)"
