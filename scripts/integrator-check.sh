#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks what an integrator gets besides the CMake build itself:
#   Android.bp: formatted as bpfmt formats it, and built with Debian's
#     mini-soong (Android.bp -> Makefile for the host compiler): the library
#     it builds passes the ELF check, the build shows no warning, and the
#     tool runs;
#   the manual page: mandoc and groff find nothing to say;
#   a configure without GoogleTest: built from its sources when they are
#     there, else one message naming both ways out;
#   every source file opens with its licence line.
# Usage: scripts/integrator-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 section_failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
section() {
  echo "-- $*"
  section_failures=$failures
}
ok() { [ "$failures" -ne "$section_failures" ] || echo "ok: $*"; }

section "Android.bp: bpfmt"
if ! diff=$(bpfmt -d Android.bp) || [ -n "$diff" ]; then
  fail "Android.bp is not formatted as bpfmt formats it:"$'\n'"$diff"
fi
ok "Android.bp is as bpfmt formats it"

section "Android.bp: mini-soong build"
mkdir "$work/soong"
cp -r Android.bp LICENSE include src tools "$work/soong/"
# mini-soong (0.20201028) writes no make variables for a cc_binary, so the
# tool would be linked from no sources: run it with that one slip mended.
python=$(sed -n '1s/^#! *//p' "$(command -v mini-soong)")
(
  cd "$work/soong"
  "$python" - Android.bp Makefile 2>mini-soong.log <<'PY'
import sys
import mini_soong.builders.cc as cc
from mini_soong.main import run
write_vars = cc.print_vars
every = ['cxxflags', 'cflags', 'ldflags', 'ldlibs', 'srcs']
cc.print_vars = lambda target, kv, names: write_vars(target, kv, names or every)
sys.argv[0] = 'mini-soong'
run()
PY
  make build >make.log 2>&1
) || {
  cat "$work/soong/mini-soong.log" "$work/soong/make.log"
  fail "the mini-soong build failed"
}
if grep -q 'warning:' "$work/soong/make.log"; then
  grep 'warning:' "$work/soong/make.log"
  fail "the mini-soong build warns (it drops -Werror)"
fi
# mini-soong names a library libNAME.so.<version> with the soname
# libNAME.so.0; Soong gives it libNAME.so.
library=$(find "$work/soong" -maxdepth 1 -name 'libboardid.so.*.*' | head -n 1)
[ -n "$library" ] || fail "mini-soong built no libboardid.so"
if [ -n "$library" ]; then
  SONAME=libboardid.so.0 bash tests/check_elf.sh "$library" "isPlatform;genUUID;getUUID" - || fail "the ELF check"
fi
header_version=$(sed -n 's/^#define BOARDID_VERSION_STRING "\(.*\)"$/\1/p' include/boardid.h)
# Every symbol bound at load: nothing the library needs is missing.
tool_version=$(LD_BIND_NOW=1 LD_LIBRARY_PATH="$work/soong" "$work/soong/boardid" --version) || true
[ "$tool_version" = "boardid $header_version" ] ||
  fail "the tool built by mini-soong says [$tool_version], the header [$header_version]"
generated=$(LD_BIND_NOW=1 LD_LIBRARY_PATH="$work/soong" "$work/soong/boardid" generate) || true
[[ $generated =~ ^[0-9a-f]{16}$ ]] || fail "the tool built by mini-soong generated [$generated]"
ok "mini-soong built libboardid and boardid ($tool_version, generated $generated)"

section "manual page: mandoc and groff"
lint=$(mandoc -T lint -W style man/boardid.1 2>&1) || fail "mandoc: $lint"
lint=$(groff -ww -z -mandoc man/boardid.1 2>&1) && [ -z "$lint" ] || fail "groff: $lint"
ok "man/boardid.1"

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

section "licence lines"
missing=$(git ls-files -- ':!tests/data' ':!*.md' ':!*.json' ':!LICENSE' ':!.gitignore' |
  while read -r file; do head -n 3 "$file" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$file"; done)
[ -z "$missing" ] || fail "no SPDX line in: $(echo $missing)"
ok "every source file has its SPDX line"

[ "$failures" -eq 0 ]
