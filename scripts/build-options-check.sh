#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the build gives under each of its switches and inside other builds:
#   every BOARDID_* switch alone and with others and with BUILD_TESTING,
#     each row of the table configured afresh and then all of them in turn
#     as reconfigures of one build directory: the targets and tests each
#     row must give, and its install rules;
#   inside a parent project (add_subdirectory) that installs its host and
#     its own licence: the library and its licence (share/doc/boardid)
#     installed beside the host by default, and the host starts; the
#     development files too with BOARDID_INSTALL_DEVELOPMENT=ON; nothing of
#     the library with BOARDID_INSTALL=OFF; the parent's licence left as it
#     was every way;
#   a caller's own sanitizer flags (clang, AddressSanitizer and
#     UndefinedBehaviorSanitizer given in CMAKE_*_FLAGS): the library and
#     the tool link, and the tool runs;
#   the ways builds for Bionic before API 23 take
#     (BOARDID_AS_BIONIC_BEFORE_API_23): the generator handed back with
#     seed48 and the kernel's random bytes through the system call; the
#     generator's tests pass with glibc, whose seed48 resets a host's
#     multiplier as Bionic's does, and the C host's test of a host's lcong48
#     fails with musl, whose seed48 keeps it, which shows that the test sees
#     the difference;
#   the oldest CMake the project declares, which every CMakeLists.txt
#     declares (Debian 11's, tests/support/fetch-cmake.sh): the build with
#     its tests configured, built and run, installed, and a consumer built
#     against the installed tree with it.
# Usage: scripts/build-options-check.sh [PART...] | --list   (default: all, in turn)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
jobs=${BOARDID_CHECK_JOBS:-$(nproc)}
source scripts/check-common.sh
source scripts/capabilities.sh
# The tree the parts configure: this one, or for a twin a copy with its
# fault planted (plant_in).
tree=$source
# FILE SED-PROGRAM: the parts that follow configure a copy of the tree with
# SED-PROGRAM run on FILE.
plant_in() {
  tree=$work/planted
  planted_copy "$tree" "$@"
}

# ---- the switches -----------------------------------------------------------

# Asks CMake to describe the build directory DIR's targets at its next
# configure (its file API), whatever generator writes the build.
ask_for_targets() {
  mkdir -p "$1/.cmake/api/v1/query"
  : >"$1/.cmake/api/v1/query/codemodel-v2"
}

# The targets of the configured build directory DIR, one a line, from the
# file API's latest reply.
targets_of() {
  python3 - "$1/.cmake/api/v1/reply" <<'PYTHON'
import glob, json, os, sys
reply = sys.argv[1]
index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
model = json.load(open(os.path.join(reply, index["reply"]["codemodel-v2"]["jsonFile"])))
for target in model["configurations"][0]["targets"]:
    print(target["name"])
PYTHON
}

# What a configured build directory gives: "tool tests bench fuzz install
# tool-(un)tested checks", each yes or no but for install (tests: the unit
# tests; install: the rules for the library and the tool alone, "runtime",
# with the development files too, "all", or "no", and "+ptest" where the
# default install holds the tests' too; checks: the project's checks as
# tests).
gives() {
  local dir=$1 targets tests
  targets=$(targets_of "$dir" 2>/dev/null || true)
  tests=$(ctest --test-dir "$dir" -N 2>/dev/null | sed -n 's/^ *Test *#[0-9]*: //p' || true)
  has() { grep -qx "$1" <<<"$2" && echo yes || echo no; }
  local install=no
  if grep -q 'boardid\.h' "$dir/cmake_install.cmake" 2>/dev/null; then
    install=all
  elif grep -q 'libboardid\.so' "$dir/cmake_install.cmake" 2>/dev/null; then
    install=runtime
  fi
  # (tests/cmake_install.cmake stays from an earlier configure: counted
  # only where the install includes it.)
  if grep -q 'tests/cmake_install\.cmake' "$dir/cmake_install.cmake" 2>/dev/null &&
    awk '/^if\(CMAKE_INSTALL_COMPONENT/ { rule = $0 }
      /run-ptest/ && rule ~ /OR NOT CMAKE_INSTALL_COMPONENT/ { found = 1 }
      END { exit !found }' "$dir/tests/cmake_install.cmake"; then
    install+=+ptest
  fi
  echo "$(has boardid_tool "$targets") $(has boardid_unit_tests "$targets") $(has boardid_bench "$targets")" \
    "$(has hardware_scanner_fuzzer "$targets") $install" \
    "$( [ "$(has boardid_elf_hardening_tool "$tests")" = yes ] && echo tool-tested || echo tool-untested)" \
    "$(has check.docs "$tests")"
}

# The table: switches | tool tests bench fuzz install tool-(un)tested checks.
# A switch left out is unset (on a reconfigure: removed from the cache).
table=$(cat <<'EOF'
                                                               | yes yes yes no all tool-tested no
-DBUILD_TESTING=OFF                                            | yes no no no all tool-untested no
-DBUILD_TESTING=ON                                             | yes yes yes no all tool-tested no
-DBOARDID_BUILD_TESTS=OFF                                      | yes no yes no all tool-untested no
-DBOARDID_BUILD_TESTS=ON -DBUILD_TESTING=OFF                   | yes yes no no all tool-tested no
-DBOARDID_BUILD_TOOLS=OFF                                      | no yes yes no all tool-untested no
-DBOARDID_BUILD_TOOLS=OFF -DBUILD_TESTING=OFF                  | no no no no all tool-untested no
-DBOARDID_BUILD_TOOLS=OFF -DBOARDID_BUILD_TESTS=ON -DBOARDID_BUILD_BENCHMARKS=OFF | no yes no no all tool-untested no
-DBOARDID_BUILD_BENCHMARKS=OFF                                 | yes yes no no all tool-tested no
-DBOARDID_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF              | yes no yes no all tool-untested no
-DBOARDID_BUILD_FUZZERS=ON                                     | yes yes yes yes all tool-tested no
-DBOARDID_BUILD_FUZZERS=ON -DBOARDID_BUILD_TOOLS=OFF -DBUILD_TESTING=OFF | no no no yes all tool-untested no
-DBOARDID_INSTALL=OFF                                          | yes yes yes no no tool-tested no
-DBOARDID_INSTALL=OFF -DBOARDID_BUILD_TOOLS=OFF -DBOARDID_BUILD_TESTS=OFF | no no yes no no tool-untested no
-DBOARDID_SANITIZE=address,undefined -DBOARDID_BUILD_BENCHMARKS=OFF | yes yes no no all tool-untested no
-DBOARDID_HARDENING=OFF -DBOARDID_WERROR=ON                    | yes yes yes no all tool-tested no
-DBOARDID_INSTALL_DEVELOPMENT=OFF                              | yes yes yes no runtime tool-tested no
-DBOARDID_INSTALL_TESTS=ON                                     | yes yes yes no all+ptest tool-tested no
-DBOARDID_CHECKS=ON -DBOARDID_BUILD_TESTS=OFF                  | yes no yes no all tool-untested yes
EOF
)

# clang, so that the fuzz targets can be configured in the same directory.
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# MODE: "first configure" configures each row afresh, "reconfigure" each in
# turn in one build directory, whatever the row before it left there.
switch_rows() {
  local mode=$1 row=0 dir switches want args got table=$table
  echo "-- every switch, alone and together, on a $mode"
  # The twin's fault: a tool built whatever its switch says; the rows that
  # switch it off, after the first on a reconfigure.
  if planted tools-always; then
    plant_in CMakeLists.txt 's/^if(BOARDID_BUILD_TOOLS AND NOT BOARDID_TEST_INSTALLED)$/if(NOT BOARDID_TEST_INSTALLED)/'
    table=$(sed -n '1p; /BOARDID_BUILD_TOOLS=OFF/p' <<<"$table")
  fi
  while IFS='|' read -r switches want; do
    row=$((row + 1))
    read -r -a args <<<"$switches"
    want=$(xargs <<<"$want")
    if [ "$mode" = "first configure" ]; then
      dir=$work/switch-$row
      ask_for_targets "$dir"
      cmake -S "$tree" -B "$dir" "${compilers[@]}" "${args[@]}" >"$dir.log" 2>&1
    else
      dir=$work/reconfigured
      ask_for_targets "$dir"
      cmake -U 'BOARDID_BUILD_*' -U 'BOARDID_INSTALL*' -U BOARDID_CHECKS -U BOARDID_SANITIZE -U BOARDID_HARDENING -U BOARDID_WERROR \
        -U BUILD_TESTING -S "$tree" -B "$dir" "${compilers[@]}" "${args[@]}" >"$dir.log" 2>&1
    fi || {
      fail "$mode with [$(xargs <<<"$switches")]: $(grep -m 3 'Error' -A 2 "$dir.log")"
      continue
    }
    got=$(gives "$dir")
    [ "$got" = "$want" ] || fail "$mode with [$(xargs <<<"$switches")]: gives [$got], expected [$want]"
  done <<<"$table"
  [ "$failures" -ne 0 ] || echo "ok: all $row rows give their targets, tests and install rules on a $mode"
}

# A switch of AUTO, ON and OFF takes no other word: no misspelling passes
# for ON.
bad_switches() {
  before=$failures
  # The twin's fault: any other word taken for ON.
  ! planted any-word-on || plant_in CMakeLists.txt 's/^    message(FATAL_ERROR "${name} is .*$/    set(on ON)/'
  for bad in -DBOARDID_BUILD_TESTS=maybe -DBOARDID_BUILD_BENCHMARKS=yes; do
    name=${bad#-D}
    if cmake -S "$tree" -B "$work/bad-switch" "$bad" >"$work/bad-switch.log" 2>&1; then
      fail "configure with $bad succeeded"
    elif ! grep -qF "${name%%=*} is '${name#*=}': it takes AUTO, ON or OFF" "$work/bad-switch.log"; then
      fail "configure with $bad failed without saying why: $(grep -m 2 -A 1 'CMake Error' "$work/bad-switch.log")"
    fi
    rm -rf "$work/bad-switch"
  done
  # Nor are tests installed that are not built.
  if cmake -S "$tree" -B "$work/bad-switch" -DBOARDID_INSTALL_TESTS=ON -DBUILD_TESTING=OFF >"$work/bad-switch.log" 2>&1; then
    fail "configure with -DBOARDID_INSTALL_TESTS=ON -DBUILD_TESTING=OFF succeeded"
  elif ! grep -q 'BOARDID_INSTALL_TESTS installs the tests, which this build does not build' "$work/bad-switch.log"; then
    fail "configure with -DBOARDID_INSTALL_TESTS=ON and no tests failed without saying why"
  fi
  rm -rf "$work/bad-switch"
  [ $failures -ne $before ] || echo "ok: a switch of AUTO, ON and OFF given another word stops the configure, naming it," \
    "as do tests to install that are not built"
}

# ---- inside a parent project --------------------------------------------------
parent() {
  echo "-- inside a parent project that installs its host and its own licence"
  local ways=(default -DBOARDID_INSTALL_DEVELOPMENT=ON -DBOARDID_INSTALL=OFF)
  # The twin's fault: the library's licence in the parent's DOCDIR.
  if planted parent-docdir; then
    plant_in CMakeLists.txt 's|^  set(BOARDID_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/boardid)$|  set(BOARDID_DOC_DIR ${CMAKE_INSTALL_DOCDIR})|'
    ways=(default)
  fi
  parent=$work/parent
  mkdir -p "$parent"
  echo "The parent's own licence." >"$parent/LICENSE"
  cat >"$parent/host.c" <<'EOF'
#include <stdio.h>
#include "boardid.h"
int main(void) {
  char uuid[BOARDID_GEN_UUID_SIZE];
  genUUID(uuid);
  return puts(uuid) < 0;
}
EOF
  # As a parent installs a host that finds its libraries beside it.
  cat >"$parent/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.18)
project(parent LANGUAGES C CXX)
include(GNUInstallDirs)
set(CMAKE_INSTALL_RPATH "\\\$ORIGIN/../\${CMAKE_INSTALL_LIBDIR}")
install(FILES LICENSE DESTINATION \${CMAKE_INSTALL_DOCDIR})
add_subdirectory("$tree" libboardid)
add_executable(host host.c)
target_link_libraries(host PRIVATE boardid::boardid)
install(TARGETS host RUNTIME DESTINATION \${CMAKE_INSTALL_BINDIR})
EOF
  local runtime="lib/libboardid.so
share/doc/boardid/LICENSE"
  local development="include/boardid.h
lib/cmake/boardid/boardidConfig.cmake
lib/cmake/boardid/boardidConfigVersion.cmake
lib/cmake/boardid/boardidTargets-release.cmake
lib/cmake/boardid/boardidTargets.cmake
lib/pkgconfig/boardid.pc
share/man/man3/genUUID.3
share/man/man3/getUUID.3
share/man/man3/isPlatform.3
share/man/man3/libboardid.3"
  local way want
  for way in "${ways[@]}"; do
    before=$failures
    dir=$work/parent-build-${way#-D}
    args=(-DCMAKE_BUILD_TYPE=Release)
    [ "$way" = default ] || args+=("$way")
    if ! { cmake -S "$parent" -B "$dir" "${args[@]}" && cmake --build "$dir" --parallel "$jobs" &&
      cmake --install "$dir" --prefix "$dir/prefix"; } >"$dir.log" 2>&1; then
      fail "parent project ($way): $(tail -n 5 "$dir.log")"
      continue
    fi
    want="bin/host
share/doc/parent/LICENSE"
    case $way in
      default) want+=$'\n'$runtime ;;
      *DEVELOPMENT*) want+=$'\n'$runtime$'\n'$development ;;
    esac
    want=$(sort <<<"$want")
    got=$(cd "$dir/prefix" && find . -type f | sed 's|^\./||' | sort)
    [ "$got" = "$want" ] || fail "parent project ($way) installs:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
    cmp -s "$parent/LICENSE" "$dir/prefix/share/doc/parent/LICENSE" ||
      fail "parent project ($way): share/doc/parent/LICENSE is not the parent's own"
    [ "$way" = -DBOARDID_INSTALL=OFF ] || cmp -s LICENSE "$dir/prefix/share/doc/boardid/LICENSE" ||
      fail "parent project ($way): share/doc/boardid/LICENSE is not the library's"
    if [ "$way" != -DBOARDID_INSTALL=OFF ]; then
      said=$("$dir/prefix/bin/host" 2>&1) && [[ $said =~ ^[0-9a-f]{16}$ ]] ||
        fail "parent project ($way): the installed host does not start: $said"
    fi
    [ -z "$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#//p')" ] || fail "parent project ($way): tests configured"
    [ ! -e "$dir/libboardid/tools" ] || fail "parent project ($way): the tool is built"
    [ $failures -ne $before ] ||
      echo "ok: parent project, $way: $(wc -l <<<"$got") files installed as expected$(
        [ "$way" = -DBOARDID_INSTALL=OFF ] || echo ", the installed host starts"), the parent's licence its own"
  done
}

# ---- a caller's sanitizer flags ---------------------------------------------------
sanitizers() {
  echo "-- a caller's own sanitizer flags"
  local sanitizers=(address undefined)
  # The twin's fault: -z defs kept, although the host brings the runtime.
  if planted defs-with-sanitizers; then
    plant_in CMakeLists.txt 's/^  if(NOT BOARDID_SANITIZE AND NOT ".*" MATCHES "-fsanitize=")$/  if(NOT BOARDID_SANITIZE)/'
    sanitizers=(address)
  fi
  for sanitizer in "${sanitizers[@]}"; do
    dir=$work/caller-$sanitizer
    flag=-fsanitize=$sanitizer
    if ! { cmake -S "$tree" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
      "-DCMAKE_C_FLAGS=$flag" "-DCMAKE_CXX_FLAGS=$flag" "-DCMAKE_SHARED_LINKER_FLAGS=$flag" \
      "-DCMAKE_EXE_LINKER_FLAGS=$flag" && cmake --build "$dir" --parallel "$jobs"; } >"$dir.log" 2>&1; then
      fail "clang with $flag in the caller's flags: $(grep -m 3 -E 'error:|undefined reference' "$dir.log")"
      continue
    fi
    uuid=$("$dir/tools/boardid" generate 2>&1) || true
    [[ $uuid =~ ^[0-9a-f]{16}$ ]] || { fail "clang with $flag: boardid generate printed [$uuid]"; continue; }
    echo "ok: clang with $flag in the caller's flags: library and tool linked, boardid generate gives $uuid"
  done
}

# ---- the generator handed back as Bionic before API 23 has it ------------------
seed48() {
  echo "-- the generator handed back with seed48 and random bytes by the system call, as builds for Android before API 23 do"
  before=$failures
  musl_said=", and on musl the test of a host's lcong48 fails, as it must there"
  # What the parts below run, by name; a name that matches nothing fails
  # (the twin's fault: names of suites there are not).
  local cases='GenUUID.*' suite=boardid_c_library_suite
  ! planted no-match || { cases='NoSuchSuite.*'; suite=no_such_suite; }
  dir=$work/seed48-glibc
  if cmake -S . -B "$dir" -DBOARDID_AS_BIONIC_BEFORE_API_23=ON -DBOARDID_BUILD_BENCHMARKS=OFF >"$dir.log" 2>&1 &&
    cmake --build "$dir" --parallel "$jobs" --target boardid_unit_tests boardid_c_host >>"$dir.log" 2>&1; then
    imports=$(nm -D --undefined-only "$dir/libboardid.so")
    ! grep -qw lcong48 <<<"$imports" || fail "seed48, glibc: the library still calls lcong48"
    ! grep -qw getrandom <<<"$imports" || fail "seed48, glibc: the library still calls getrandom, not the system call"
    "$dir/tests/boardid_unit_tests" --gtest_filter="$cases" >"$dir.tests" 2>&1 ||
      fail "seed48, glibc: the generator's tests: $(grep -m 5 -E 'Failure|FAILED' "$dir.tests")"
    ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$dir.tests")
    [ "${ran:-0}" -gt 0 ] || fail "seed48, glibc: no case of the generator's tests matched $cases"
    (cd "$dir" && ctest -R "$suite" --no-tests=error --output-on-failure) >"$dir.suite" 2>&1 ||
      fail "seed48, glibc: the C host's suite ($suite): $(grep -m 5 -E 'FAIL|No tests were found' "$dir.suite")"
  else
    fail "seed48, glibc: configure or build: $(tail -n 5 "$dir.log")"
  fi
  dir=$work/seed48-musl
  if cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-linux-musl.cmake \
    -DBOARDID_AS_BIONIC_BEFORE_API_23=ON -DBOARDID_BUILD_BENCHMARKS=OFF >"$dir.log" 2>&1 &&
    cmake --build "$dir" --parallel "$jobs" --target boardid_c_host >>"$dir.log" 2>&1; then
    # Verbose: a skipped test's reason is in its output too.
    (cd "$dir" && ctest -R "$suite" --no-tests=error -V) >"$dir.verbose" 2>&1 || true
    if grep -q 'No tests were found' "$dir.verbose"; then fail "seed48, musl: no test of the C host's suite matched $suite"; fi
    sed -n 's/^[0-9]*: //p' "$dir.verbose" >"$dir.suite"
    seen=$(grep '^FAIL: ' "$dir.suite" || true)
    if why=$(sed -n 's/^skipped: mount namespaces unavailable here: //p' "$dir.suite" | sed -n 1p) && [ -n "$why" ]; then
      leave_out "the seed48 hand-back seen by the C host's suite on musl" "mount namespaces unavailable here: $why" ||
        failures=$((failures + 1))
      musl_said=" (the musl half left out, above)"
    elif [ "$seen" != "FAIL: genUUID: after a host's lcong48, the standard digits, and lrand48 continues them" ]; then
      fail "seed48, musl: the C host's suite was to fail the host's lcong48 alone, and failed [$seen]"
    fi
  else
    fail "seed48, musl: configure or build: $(tail -n 5 "$dir.log")"
  fi
  [ $failures -ne $before ] ||
    echo "ok: with seed48 and the system call the generator's tests pass on glibc$musl_said"
}

# ---- the oldest CMake declared ---------------------------------------------------
oldest_cmake() {
  echo "-- with the oldest CMake the project declares, Debian 11's"
  tests/support/fetch-cmake.sh build/cmake-floor
  oldest=$source/build/cmake-floor/bin
  floor=$("$oldest/cmake" --version | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
  before=$failures
  while IFS= read -r file; do
    declared=$(sed -n 's/^ *cmake_minimum_required(VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$file")
    [ -z "$declared" ] || [ "$declared" = "$floor" ] || fail "$file declares CMake $declared; the oldest run is $floor"
  done < <(git ls-files -- '*CMakeLists.txt')
  dir=$work/cmake-$floor
  # The twin's fault: a command of a later CMake (cmake_path, 3.20).
  ! planted later-command ||
    plant_in CMakeLists.txt 's/^project(boardid$/cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME BOARDID_TREE_NAME)\n&/'
  if ! { "$oldest/cmake" -S "$tree" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOARDID_WERROR=ON &&
    "$oldest/cmake" --build "$dir" --parallel "$jobs" &&
    (cd "$dir" && "$oldest/ctest" --parallel "$jobs" --no-tests=error --output-on-failure) &&
    "$oldest/cmake" --install "$dir" --prefix "$dir/prefix" &&
    "$oldest/cmake" -S tests/consumer -B "$dir/consumer" -DCMAKE_PREFIX_PATH="$dir/prefix" &&
    "$oldest/cmake" --build "$dir/consumer" && "$dir/consumer/consumer"; } >"$dir.log" 2>&1; then
    grep -E 'CMake Error|Error|FAIL|\*\*\*' -A 3 "$dir.log" | sed -n 1,40p
    fail "CMake $floor: configure, build, tests, install or consumer"
  fi
  tests=$(sed -n 's/^[0-9]*% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$dir.log")
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$dir.log" || true)
  [ $failures -ne $before ] ||
    echo "ok: CMake $floor, declared by every CMakeLists.txt: configured, built, $tests tests run ($skips of them" \
      "skipped, as in the other builds here), installed, and a consumer built and run"
}

switches_first() { switch_rows "first configure"; }
switches_reconfigured() { switch_rows reconfigure; }
parts=(switches-first switches-reconfigured bad-switches parent sanitizers seed48 oldest-cmake)
# seed48 holds a twin of its own too: on musl the test of a host's
# lcong48 must fail.
twins=(
  "switches-first tools-always FAIL: first configure with \[-DBOARDID_BUILD_TOOLS=OFF\]: gives \[yes"
  "switches-reconfigured tools-always FAIL: reconfigure with \[-DBOARDID_BUILD_TOOLS=OFF\]: gives \[yes"
  "bad-switches any-word-on FAIL: configure with -DBOARDID_BUILD_TESTS=maybe succeeded"
  "parent parent-docdir FAIL: parent project \(default\): share/doc/parent/LICENSE is not the parent's own"
  "sanitizers defs-with-sanitizers FAIL: clang with -fsanitize=address in the caller's flags: .*undefined reference to .__asan_"
  "oldest-cmake later-command Unknown CMake command .cmake_path."
  "seed48 no-match FAIL: seed48, glibc: no case of the generator's tests matched NoSuchSuite"
)
run_parts "$@"

if [ $failures -gt 0 ]; then
  echo "build-options-check: $failures check(s) failed"
  exit 1
fi
