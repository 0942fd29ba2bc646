#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds everything and runs every test: one
# CMake workflow per stage (CMakePresets.json). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all

# Each stage's header, with the time the stage before it took.
stage='' stage_start=$SECONDS
stage_time() { [ -z "$stage" ] || printf '=== %s: %d s\n' "$stage" $((SECONDS - stage_start)); }
step() { stage_time; stage=$* stage_start=$SECONDS; printf '\n=== %s\n' "$*"; }
fail() { echo "test-all: FAILED: $*" >&2; exit 1; }
workflow() { cmake --workflow --preset "$1" || fail "$stage (cmake --workflow --preset $1)"; }

step "set-up"
tools/setup-debian.sh || fail "set-up of Debian packages"

step "source format (.clang-format)"
# Before anything is built, so that a misformatted file is told at once; the sources are the same
# for every build, so the check is not a test of any one of them.
mapfile -d '' sources < <(git ls-files -z -- '*.cpp' '*.h')
[ ${#sources[@]} -gt 0 ] || fail "no tracked .cpp or .h files (git ls-files)"
clang-format --dry-run --Werror "${sources[@]}" ||
  fail "format of the sources (clang-format -i FILE mends a file)"
echo "${#sources[@]} sources formatted as .clang-format says"

step "Linux build (warnings are errors) and tests"
workflow ci

step "packages (.deb and .tar.gz) and the install layout"
rm -rf build/ci/packages build/ci/install-check
workflow packages
cmake --install build/ci --prefix "$PWD/build/ci/install-check" >/dev/null || fail "cmake --install"
for f in bin/norvu-panel bin/norvuctl share/applications/norvu-panel.desktop \
         share/icons/hicolor/16x16/apps/norvu-panel.png share/icons/hicolor/256x256/apps/norvu-panel.png \
         share/man/man1/norvuctl.1.gz share/doc/norvu-panel/copyright share/doc/norvu-panel/changelog.gz \
         share/norvu-panel/demo/norvu/sbin/norvu.exe share/norvu-panel/norvuctl.schema.json; do
  [ -e "build/ci/install-check/$f" ] || fail "cmake --install did not put $f in place"
done
ls build/ci/packages/*.deb build/ci/packages/*.tar.gz
# The ecosystems' own checks: no tag from lintian, its info tags (hardening, .comment) included,
# but the one README.md names with its reason; a valid menu entry and metainfo.
lintian --display-info --fail-on error,warning,info --suppress-tags hardening-no-fortify-functions \
  build/ci/packages/*.deb || fail "lintian on the .deb"
desktop-file-validate build/ci/install-check/share/applications/norvu-panel.desktop ||
  fail "desktop-file-validate"
appstreamcli validate --no-net build/ci/install-check/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"

step "sanitizers (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer)"
# Any report, a leak included, ends its test with a failure.
workflow asan

step "fuzzing (the version-file reader, 60 s)"
cmake --workflow --preset fuzz ||
  fail "fuzzing; the input that failed is in build/fuzz/fuzz/version_file/artifacts"

step "Windows cross build (mingw-w64), its .zip, and its tests under Wine"
# The road tests unpack the .zip the build made and start its norvu-panel.exe under Wine.
workflow mingw
ls build/mingw/packages/norvu-panel-*-win64.zip

step "reproducible packages (two builds of HEAD in two folders)"
tools/check-reproducible.sh || fail "the packages are not reproducible"

stage_time
echo
echo "test-all: all passed"
