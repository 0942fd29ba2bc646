#!/usr/bin/env bash
# Builds the packages of one commit twice, in two fresh clones whose folders differ in the length
# of their paths, one after the other, and compares them: the .deb, the tarball and the Windows
# .zip must be byte-identical. Prints the SHA-256 of each; exits non-zero when any differs.
#
# Usage: tools/check-reproducible.sh [COMMIT]   (default HEAD; what is not committed is not built)
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
jobs=${NORVU_JOBS:-8}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/norvu-reproducible-XXXXXX")
# Kept when the check fails, so that the two builds can be compared.
trap 'rm -rf "$scratch"' EXIT
fail() {
  trap - EXIT
  echo "check-reproducible: FAILED: $*; both builds are in $scratch" >&2
  exit 1
}

# One build: the Linux packages (ci preset) and the Windows .zip (mingw preset), without the tests,
# which ship nothing.
build_in() {
  local tree=$1
  git clone -q --no-checkout "$PWD" "$tree" || fail "git clone into $tree"
  git -C "$tree" checkout -q --detach "$commit" || fail "checkout of $commit in $tree"
  (
    cd "$tree"
    cmake --preset ci -DBUILD_TESTING=OFF >"$tree.log" 2>&1 &&
      cmake --build --preset ci -j "$jobs" >>"$tree.log" 2>&1 &&
      (cd build/ci && cpack >>"$tree.log" 2>&1) &&
      cmake --preset mingw -DBUILD_TESTING=OFF >>"$tree.log" 2>&1 &&
      cmake --build --preset mingw -j "$jobs" >>"$tree.log" 2>&1
  ) || fail "the build in $tree: $(tail -20 "$tree.log")"
  mkdir "$tree.packages"
  cp "$tree"/build/ci/packages/*.deb "$tree"/build/ci/packages/*.tar.gz \
    "$tree"/build/mingw/packages/*.zip "$tree.packages/"
  (cd "$tree.packages" && sha256sum -- * >SHA256SUMS)
}

echo "check-reproducible: building $commit in $scratch/a"
build_in "$scratch/a"
echo "check-reproducible: building $commit in $scratch/a-folder-with-a-longer-path"
build_in "$scratch/a-folder-with-a-longer-path"
cat "$scratch/a.packages/SHA256SUMS"
if ! diff "$scratch/a.packages/SHA256SUMS" "$scratch/a-folder-with-a-longer-path.packages/SHA256SUMS"; then
  fail "the two builds differ (the lines above, < first and > second)"
fi
[ "$(wc -l <"$scratch/a.packages/SHA256SUMS")" -eq 3 ] || fail "not three packages"
echo "check-reproducible: the two builds are byte-identical ($SECONDS s for both)"
