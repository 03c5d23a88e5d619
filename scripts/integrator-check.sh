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
#     files, with the hashes its package gives, and none without a site;
#   the Yocto layer, as the tree has it and as the release has it, under
#     yocto-check-layer's and bitbake's rules (tests/check_yocto_layer.py),
#     which find the faults planted in a copy;
#   every source file opens with its licence line (Buildroot's files as
#     Buildroot's rules have them, and Debian's formats that take no
#     comment, without one).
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
  local files=(Android.bp android/licenses.bp)
  # The twin's fault: a line of Android.bp indented by one space more.
  if planted misformatted; then
    sed '0,/^    /s//     /' Android.bp >"$work/Android.bp"
    files=("$work/Android.bp")
  fi
  for file in "${files[@]}"; do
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
  # ... and with neither an installed GoogleTest nor its sources, nor
  # Google Benchmark: one configure names both, and the ways out.
  mkdir "$work/no-sources"
  if cmake -S . -B "$work/gtest-missing" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DBOARDID_GTEST_SOURCE_DIR="$work/no-sources" \
    >"$work/missing.log" 2>&1; then
    fail "configure without GoogleTest and Google Benchmark succeeded"
  fi
  message=$(tr -s ' \n' ' ' <"$work/missing.log")
  for way in "apt-get install googletest libbenchmark-dev" "-DBOARDID_BUILD_TESTS=OFF" \
    "-DBOARDID_BUILD_BENCHMARKS=OFF"; do
    [[ $message == *"$way"* ]] || fail "the message without GoogleTest and Google Benchmark does not name [$way]: $message"
  done
  ok "GoogleTest built from its sources, or one message naming all that is missing and the ways out"
}

presets() {
  section "the presets"
  # Schema 6 (CMake 3.25, Debian 12's) is the first with workflow presets;
  # a CMake reading the file refuses a field of a later schema than the one
  # declared, and CMake 3.25 any later schema.
  local file=CMakePresets.json
  # The twin's fault: a schema CMake 3.25 does not read.
  if planted later-schema; then
    file=$work/CMakePresets.json
    sed 's/^  "version": 6,$/  "version": 7,/' CMakePresets.json >"$file"
  fi
  presets=$(sed -n 's/^  "version": \([0-9]*\),$/\1/p' "$file")
  [ "$presets" = 6 ] || fail "CMakePresets.json declares schema $presets; CMake 3.25 reads 6 at most"
  listed=$(cmake --list-presets=all 2>&1) || fail "cmake --list-presets=all: $listed"
  ok "presets of schema $presets, read by CMake $(cmake --version | sed -n 's/^cmake version //p')"
}

pipelines() {
  section "shell pipelines"
  # Under pipefail, a pipeline that ends in a reader that stops at its first
  # match or line (grep -q, grep -m, head) fails whenever the writer is still
  # writing then and dies of SIGPIPE: a verdict that depends on load.
  local scripts
  scripts=$(git ls-files -- '*.sh')
  # The twin's fault: a script with such a pipeline.
  if planted early-reader; then
    printf 'set -euo pipefail\nseq 100000 %s grep -q 1\n' '|' >"$work/early.sh"
    scripts+=$'\n'$work/early.sh
  fi
  early=$(xargs grep -l 'pipefail' <<<"$scripts" | xargs grep -nE '(^|[^|])[|] *(grep -[a-zA-Z]*[qm][a-zA-Z]*|head)( |$)' || true)
  [ -z "$early" ] || fail "a pipeline under pipefail ends in a reader that stops early:"$'\n'"$early"
  ok "no pipeline under pipefail ends in a reader that stops early"
}

# DIR: the release of HEAD, made into DIR, for a site that is never
# fetched from. For the twin, by a release.sh whose hash is the licence's,
# in a clone of HEAD.
make_release() {
  local release=scripts/release.sh
  if planted stale-hash; then
    [ -d "$work/clone" ] || git clone -q "$PWD" "$work/clone"
    sed -i 's/^sha256=$(sha256sum <"$out\/$tarball"/sha256=$(sha256sum <LICENSE/' "$work/clone/scripts/release.sh"
    release=$work/clone/scripts/release.sh
  fi
  BOARDID_RELEASE_SITE=https://release.invalid "$release" HEAD "$1" >"$1.hashes" 2>"$1.log" || {
    cat "$1.log"
    fail "scripts/release.sh"
  }
}

buildroot_package() {
  section "the Buildroot package: check-package's rules"
  make_release "$work/release"
  files=(buildroot/Config.in buildroot/external.mk buildroot/package/libboardid/* "$work/release/buildroot/libboardid/"*)
  python3 tests/check_buildroot_package.py "${files[@]}" 2>/dev/null || fail "check-package's rules"
  # make legal-info checks the licence file against the hash file.
  grep -qxF "sha256  $(sha256sum <LICENSE | cut -d ' ' -f 1)  LICENSE" buildroot/package/libboardid/libboardid.hash ||
    fail "the br2-external package's hash of LICENSE is not its sha256"
  # And they see the faults of a package written without them: no header
  # block in the .mk, and placeholders in the hash file.
  mkdir -p "$work/unruly/libboardid"
  printf 'LIBBOARDID_VERSION = 1.0.0\n$(eval $(cmake-package))\n' >"$work/unruly/libboardid/libboardid.mk"
  printf 'sha256  <sha256 of LICENSE>  LICENSE\n' >"$work/unruly/libboardid/libboardid.hash"
  seen=$(python3 tests/check_buildroot_package.py "$work/unruly/libboardid/"* 2>/dev/null | sed "s|$work/unruly/||" || true)
  [ "$(wc -l <<<"$seen")" -eq 7 ] || fail "check-package's rules found [$seen] in a package written without them, not 7 faults"
  ok "the br2-external tree's package (its hash of LICENSE right) and the one for a Buildroot tree are clean under" \
    "check-package's rules, which find the 7 faults of one written without them"
}

release() {
  section "the release tarball"
  make_release "$work/release"
  make_release "$work/again"
  tarball=$(cd "$work/release" && ls libboardid-*.tar.gz)
  cmp -s "$work/release/$tarball" "$work/again/$tarball" || fail "$tarball differs when made twice"
  # The commit's files, but the Debian packaging, which the Debian source
  # package adds: its .orig is the tarball, and it unpacks to the commit.
  listed=$(tar -tzf "$work/release/$tarball" | sed -n "s|^${tarball%.tar.gz}/\(..*[^/]\)$|\1|p" | sort)
  [ "$listed" = "$(git ls-tree -r --name-only HEAD | grep -v '^debian/' | sort)" ] ||
    fail "$tarball holds other files than the commit's but debian/"
  local version=${tarball#libboardid-}
  version=${version%.tar.gz}
  cmp -s "$work/release/$tarball" "$work/release/debian/libboardid_$version.orig.tar.gz" ||
    fail "the Debian source package's .orig is not $tarball"
  (cd "$work/release/debian" && dpkg-source -x libboardid_*.dsc unpacked >/dev/null 2>&1) ||
    fail "the Debian source package does not unpack"
  unpacked=$(cd "$work/release/debian/unpacked" && find . \( -type f -o -type l \) ! -path './.pc/*' | sed 's|^\./||' |
    sort)
  [ "$unpacked" = "$(git ls-tree -r --name-only HEAD | sort)" ] ||
    fail "the Debian source package unpacks to other files than the commit's"
  want="$(sha256sum <"$work/release/$tarball" | cut -d ' ' -f 1)  $tarball"
  grep -qxF "sha256  $want" "$work/release/buildroot/libboardid/libboardid.hash" ||
    fail "the Buildroot package's hash of $tarball is not its sha256"
  grep -qxF "sha256  $(sha256sum <LICENSE | cut -d ' ' -f 1)  LICENSE" "$work/release/buildroot/libboardid/libboardid.hash" ||
    fail "the Buildroot package's hash of LICENSE is not its sha256"
  # Without a site it makes nothing: the builders would fetch from a made-up one.
  if BOARDID_RELEASE_SITE= scripts/release.sh HEAD "$work/no-site" >/dev/null 2>"$work/no-site.log" ||
    [ -e "$work/no-site" ] || ! grep -q 'set BOARDID_RELEASE_SITE' "$work/no-site.log"; then
    fail "scripts/release.sh without BOARDID_RELEASE_SITE does not refuse, naming it: $(cat "$work/no-site.log")"
  fi
  # For a file:// site it writes no Yocto layer, saying why: bitbake would
  # check no sha256.
  BOARDID_RELEASE_SITE=file://$work/local scripts/release.sh HEAD "$work/local" >/dev/null 2>"$work/local.log" ||
    fail "scripts/release.sh for a file:// site: $(cat "$work/local.log")"
  [ ! -e "$work/local/yocto" ] && grep -q 'Yocto layer none (bitbake checks no sha256' "$work/local.log" ||
    fail "scripts/release.sh for a file:// site writes a Yocto layer, or does not say why not: $(cat "$work/local.log")"
  ok "$tarball: the same bytes made twice, the commit's files but debian/, the package's hashes its own, the" \
    "Debian source package's .orig, unpacking to the commit's files; no release without a site, no Yocto layer" \
    "for a file:// one"
}

yocto_layer() {
  section "the Yocto layer"
  # As the tree has it and as the release has it, by yocto-check-layer's and
  # bitbake's rules (tests/check_yocto_layer.py) ...
  python3 tests/check_yocto_layer.py yocto/meta-boardid --source . || fail "the tree's layer"
  make_release "$work/release"
  tarball=$(cd "$work/release" && ls libboardid-*.tar.gz)
  python3 tests/check_yocto_layer.py "$work/release/yocto/meta-boardid" --source . \
    --tarball "$work/release/$tarball" || fail "the release's layer"
  # ... which find each fault planted in a copy.
  local planted=$work/planted/meta-boardid recipe
  mkdir -p "$work/planted"
  cp -a "$work/release/yocto/meta-boardid" "$planted"
  recipe=$(ls "$planted"/recipes-*/libboardid/libboardid_*.bb)
  sed -i -e 's/^inherit cmake lib_package$/inherit cmake externalsrc no-such-class/' -e 's/^SECTION = "libs"$/SECTION = "libs/' \
    -e 's/^SRC_URI\[sha256sum\] = "[0-9a-f]*"$/SRC_URI[sha256sum] = "0"/' "$recipe"
  rm "$planted/SECURITY.md"
  sed -i 's/@/ at /' "$planted/README.md"
  seen=$(python3 tests/check_yocto_layer.py "$planted" --source . --tarball "$work/release/$tarball" || true)
  for fault in "inherits no-such-class" "an unterminated string" "inherits externalsrc" "SRC_URI\[sha256sum\] is 0" \
    "no SECURITY file" "holds no email address"; do
    grep -q "$fault" <<<"$seen" || fail "the layer's check does not find a planted fault ($fault): $seen"
  done
  ok "the tree's layer and the release's, by yocto-check-layer's and bitbake's rules, which find the 6 faults planted"
}

licence_lines() {
  section "licence lines"
  local files
  # Buildroot's files as its rules have them, and Debian's files left as
  # Debian's own tools write them: a changelog and a source format, which
  # take no comment, and a control, copyright or symbols file, which may
  # (Policy 5.1, deb-src-symbols(5)) but in Debian's packages rarely do.
  files=$(git ls-files -- ':!tests/data' ':!*.md' ':!*.json' ':!LICENSE' ':!.gitignore' ':!buildroot' \
    ':!debian/changelog' ':!debian/control' ':!debian/copyright' ':!debian/*.symbols' ':!debian/source/format')
  # The twin's fault: a source file without the line.
  if planted no-spdx-line; then
    printf '#!/bin/sh\necho hello\n' >"$work/unlicensed.sh"
    files+=$'\n'$work/unlicensed.sh
  fi
  missing=$(while read -r file; do
      awk '/SPDX-License-Identifier: Apache-2.0/ { found = 1; exit } NR == 3 { exit } END { exit !found }' "$file" ||
        echo "$file"
    done <<<"$files")
  [ -z "$missing" ] || fail "no SPDX line in: $(echo $missing)"
  ok "every source file has its SPDX line"
}

parts=(bpfmt soong gtest-missing presets pipelines buildroot-package release yocto-layer licence-lines)
# soong, gtest-missing, buildroot-package and yocto-layer hold their own
# twins: each runs its check on planted faults too.
twins=(
  "bpfmt misformatted FAIL: .*Android.bp is not formatted as bpfmt formats it"
  "presets later-schema FAIL: CMakePresets.json declares schema 7"
  "pipelines early-reader FAIL: a pipeline under pipefail ends in a reader that stops early"
  "release stale-hash FAIL: the Buildroot package's hash of libboardid-.*tar.gz is not its sha256"
  "licence-lines no-spdx-line FAIL: no SPDX line in: .*unlicensed.sh"
)
run_parts "$@"

[ "$failures" -eq 0 ]
