#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what an integrator gets besides the CMake build itself:
#   Android.bp and android/licenses.bp: formatted as bpfmt formats them,
#     and run through Soong's own module logic (tests/android/soong_check.go)
#     in both forms, as shipped (to Soong of October 2020) and with the
#     newer trees' licence modules: no error on the real file, core and
#     vendor variants for arm64 and arm, and each planted mistake reported;
#   a configure without GoogleTest: built from its sources when they are
#     there, else one message naming both ways out;
#   the presets: schema 6, read by this machine's CMake;
#   no shell pipeline whose verdict depends on load (an early reader under
#     pipefail);
#   the Buildroot package, as the br2-external tree (buildroot/) has it and
#     as scripts/release.sh writes it for a Buildroot tree, clean under
#     check-package's rules (tests/check_buildroot_package.py), which find
#     the faults of a package written without them;
#   the release: the same tarball when made twice, holding the commit's
#     files, with the hashes its package gives;
#   the Yocto layer's recipe: LIC_FILES_CHKSUM the licence's, and
#     EXTERNALSRC the checkout it lies in;
#   every source file opens with its licence line (Buildroot's files as
#     Buildroot's rules have them, without one).
# Each section is a test of its own (scripts/CMakeLists.txt), named as below;
# with none named, all run in turn.
# Usage: scripts/integrator-check.sh [SECTION...] | --list
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
section_failures=0
section() {
  echo "-- $*"
  section_failures=$failures
}
ok() { [ "$failures" -ne "$section_failures" ] || echo "ok: $*"; }

bpfmt() {
  section "Android.bp: bpfmt"
  for file in Android.bp android/licenses.bp; do
    if ! diff=$(command bpfmt -d "$file") || [ -n "$diff" ]; then
      fail "$file is not formatted as bpfmt formats it:"$'\n'"$diff"
    fi
  done
  ok "Android.bp and android/licenses.bp are as bpfmt formats them"
}

soong() {
  section "Android.bp: Soong's own module logic"
  # Soong's cc package of Debian's snapshot, as its unit tests run it, built
  # against Debian's Go sources (GOPATH mode: nothing is downloaded).
  if GO111MODULE=off GOPATH=/usr/share/gocode GOCACHE="$PWD/build/go-cache" GOFLAGS= \
    go build -o "$work/soong_check" tests/android/soong_check.go; then
    "$work/soong_check" . || fail "Soong's module logic on Android.bp"
  else
    fail "tests/android/soong_check.go does not build"
  fi
  ok "Soong found no fault in Android.bp, as shipped and with the licence modules, and reported every planted one"
}

gtest_missing() {
  section "configure without GoogleTest"
  # With Debian's sources (as a cross build finds it) ...
  cmake -S . -B "$work/gtest-from-sources" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBOARDID_BUILD_BENCHMARKS=OFF \
    >"$work/from-sources.log" 2>&1 || {
    cat "$work/from-sources.log"
    fail "configure with GoogleTest's sources failed"
  }
  # ... and with neither an installed GoogleTest nor its sources.
  mkdir "$work/no-sources"
  if cmake -S . -B "$work/gtest-missing" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBOARDID_BUILD_BENCHMARKS=OFF \
    -DBOARDID_GTEST_SOURCE_DIR="$work/no-sources" >"$work/missing.log" 2>&1; then
    fail "configure without GoogleTest succeeded"
  fi
  message=$(tr -s ' \n' ' ' <"$work/missing.log")
  for way in "apt-get install googletest" "-DBOARDID_BUILD_TESTS=OFF"; do
    [[ $message == *"$way"* ]] || fail "the message without GoogleTest does not name [$way]: $message"
  done
  ok "GoogleTest built from its sources, or one message naming both ways out"
}

presets() {
  section "the presets"
  # Schema 6 (CMake 3.25, Debian 12's) is the first with workflow presets;
  # a CMake reading the file refuses a field of a later schema than the one
  # declared, and CMake 3.25 any later schema.
  presets=$(sed -n 's/^  "version": \([0-9]*\),$/\1/p' CMakePresets.json)
  [ "$presets" = 6 ] || fail "CMakePresets.json declares schema $presets; CMake 3.25 reads 6 at most"
  listed=$(cmake --list-presets=all 2>&1) || fail "cmake --list-presets=all: $listed"
  ok "presets of schema $presets, read by CMake $(cmake --version | sed -n 's/^cmake version //p')"
}

pipelines() {
  section "shell pipelines"
  # Under pipefail, a pipeline that ends in a reader that stops at its first
  # match or line (grep -q, grep -m, head) fails whenever the writer is still
  # writing then and dies of SIGPIPE: a verdict that depends on load.
  early=$(git ls-files -- '*.sh' | xargs grep -l 'pipefail' | xargs grep -nE '(^|[^|])[|] *(grep -[a-zA-Z]*[qm][a-zA-Z]*|head)( |$)' || true)
  [ -z "$early" ] || fail "a pipeline under pipefail ends in a reader that stops early:"$'\n'"$early"
  ok "no pipeline under pipefail ends in a reader that stops early"
}

# DIR: the release of HEAD, made into DIR.
make_release() {
  scripts/release.sh HEAD "$1" >"$1.hashes" 2>"$1.log" || {
    cat "$1.log"
    fail "scripts/release.sh"
  }
}

buildroot_package() {
  section "the Buildroot package: check-package's rules"
  make_release "$work/release"
  files=(buildroot/Config.in buildroot/external.mk buildroot/package/libboardid/* "$work/release/buildroot/libboardid/"*)
  python3 tests/check_buildroot_package.py "${files[@]}" 2>/dev/null || fail "check-package's rules"
  # And they see the faults of a package written without them: no header
  # block in the .mk, and placeholders in the hash file.
  mkdir -p "$work/unruly/libboardid"
  printf 'LIBBOARDID_VERSION = 1.0.0\n$(eval $(cmake-package))\n' >"$work/unruly/libboardid/libboardid.mk"
  printf 'sha256  <sha256 of LICENSE>  LICENSE\n' >"$work/unruly/libboardid/libboardid.hash"
  seen=$(python3 tests/check_buildroot_package.py "$work/unruly/libboardid/"* 2>/dev/null | sed "s|$work/unruly/||" || true)
  [ "$(wc -l <<<"$seen")" -eq 7 ] || fail "check-package's rules found [$seen] in a package written without them, not 7 faults"
  ok "the br2-external tree's package and the one for a Buildroot tree are clean under check-package's rules, which find" \
    "the 7 faults of one written without them"
}

release() {
  section "the release tarball"
  make_release "$work/release"
  make_release "$work/again"
  tarball=$(cd "$work/release" && ls libboardid-*.tar.gz)
  cmp -s "$work/release/$tarball" "$work/again/$tarball" || fail "$tarball differs when made twice"
  listed=$(tar -tzf "$work/release/$tarball" | sed -n "s|^${tarball%.tar.gz}/\(..*[^/]\)$|\1|p" | sort)
  [ "$listed" = "$(git ls-tree -r --name-only HEAD | sort)" ] || fail "$tarball holds other files than the commit's"
  want="$(sha256sum <"$work/release/$tarball" | cut -d ' ' -f 1)  $tarball"
  grep -qxF "sha256  $want" "$work/release/buildroot/libboardid/libboardid.hash" ||
    fail "the Buildroot package's hash of $tarball is not its sha256"
  grep -qxF "sha256  $(sha256sum <LICENSE | cut -d ' ' -f 1)  LICENSE" "$work/release/buildroot/libboardid/libboardid.hash" ||
    fail "the Buildroot package's hash of LICENSE is not its sha256"
  ok "$tarball: the same bytes made twice, the commit's files, and the package's hashes its own"
}

yocto_layer() {
  section "the Yocto layer"
  recipe=$(ls yocto/meta-boardid/recipes-support/libboardid/libboardid_*.bb)
  checksum=$(sed -n 's/^LIC_FILES_CHKSUM = "file:\/\/LICENSE;md5=\([0-9a-f]*\)"$/\1/p' "$recipe")
  [ "$checksum" = "$(md5sum <LICENSE | cut -d ' ' -f 1)" ] || fail "$recipe: LIC_FILES_CHKSUM is not LICENSE's md5"
  grep -qF "EXTERNALSRC = \"\${@os.path.abspath(os.path.join(d.getVar('FILE_DIRNAME'), '../../../..'))}\"" "$recipe" &&
    [ "$(cd "$(dirname "$recipe")/../../../.." && pwd)" = "$PWD" ] || fail "$recipe: EXTERNALSRC is not the checkout"
  ok "$recipe: LIC_FILES_CHKSUM the licence's md5, EXTERNALSRC the checkout it lies in"
}

licence_lines() {
  section "licence lines"
  missing=$(git ls-files -- ':!tests/data' ':!*.md' ':!*.json' ':!LICENSE' ':!.gitignore' ':!buildroot' |
    while read -r file; do
      awk '/SPDX-License-Identifier: Apache-2.0/ { found = 1; exit } NR == 3 { exit } END { exit !found }' "$file" ||
        echo "$file"
    done)
  [ -z "$missing" ] || fail "no SPDX line in: $(echo $missing)"
  ok "every source file has its SPDX line"
}

parts=(bpfmt soong gtest-missing presets pipelines buildroot-package release yocto-layer licence-lines)
run_parts "$@"

[ "$failures" -eq 0 ]
