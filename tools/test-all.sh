#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all

step() { printf '\n=== %s\n' "$*"; }
fail() { echo "test-all: FAILED: $*" >&2; exit 1; }

step "set-up"
tools/setup-debian.sh || fail "set-up of Debian packages"

step "Linux build (warnings are errors)"
cmake --preset ci >/dev/null || fail "configure (preset ci)"
cmake --build --preset ci || fail "build (preset ci)"

step "Linux tests"
ctest --preset ci --timeout 600 || fail "Linux tests"

step "Windows cross build (mingw-w64)"
cmake --preset mingw >/dev/null || fail "configure (preset mingw)"
cmake --build --preset mingw || fail "build (preset mingw)"

step "Windows tests under Wine"
ctest --preset mingw --timeout 600 || fail "Windows tests under Wine"

echo
echo "test-all: all passed"
