#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, says what this machine will not let the tests
# do, builds everything and runs every test:
#   the native suite (g++), a short benchmark run and the consumer builds;
#   the suite built with clang, under AddressSanitizer with
#   UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind;
#   the suite cross-built for 64-bit and 32-bit ARM with the plain
#   toolchain-file commands, run under qemu user-mode emulation, and with
#   it the boots of Debian's real ARM kernels under qemu-system;
#   the library and the tool built against musl for x86-64 and both ARM
#   targets, judged through a host in plain C and the tool's tests;
#   what integrators get besides: Android.bp through Soong's own module
#   logic, configure messages, the presets' schema, licence lines;
#   the documentation: links and anchors, the rendered manual, lint;
#   every build switch alone and together, first and on a reconfigure;
#   the library inside a parent project; a caller's sanitizer flags;
#   the build and its tests with the oldest CMake declared (3.18);
#   the Release builds staged as Buildroot, Yocto and Debian stage them:
#   no tests built, the files installed, the hardening;
#   the installed files built twice by reprotest, byte for byte the same;
#   the fuzz targets.
# Every step runs, also after one failed. The end lists the tests that did
# not run, by cause, and the last line says whether every suite passed, how
# many test runs were skipped, and how long it took.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh $(sed -n 's/^\([a-z0-9][^ ]*\).*/\1/p' scripts/packages.txt)
installed=$SECONDS

# The tests that did not run, a line each (reason, suite, test), kept in
# build/ and reported at the end, also when a step fails; the check scripts
# that leave out a part of their own note it there too.
mkdir -p build
skipped=$PWD/build/skipped-tests.txt
: >"$skipped"
export BOARDID_SKIP_LOG=$skipped

# Each step runs even when one before it failed, in a shell of its own that
# stops at its first failure (a subshell would not: in a || list errexit is
# off inside it); the failed ones are named at the end. The functions the
# steps call are exported to that shell.
failed=()
step() {
  local title=$1
  shift
  echo "== $title"
  local began=$SECONDS
  if bash -euo pipefail -c '"$@"' step "$@"; then
    echo "-- $title: $((SECONDS - began)) s"
  else
    echo "-- FAILED: $title, after $((SECONDS - began)) s"
    failed+=("$title")
  fi
}

# The report, on every exit: the skipped tests by cause, and one last line.
finish() {
  local status=$?
  local took=$((SECONDS - installed)) count
  count=$(wc -l <"$skipped")
  python3 scripts/skipped-tests.py report build/skipped-tests.txt
  local skips="no test skipped"
  [ "$count" -eq 0 ] || skips="$count test runs skipped, reasons above"
  local time="$((took / 60)) min $((took % 60)) s of building and testing, after $installed s of installing packages"
  if [ ${#failed[@]} -gt 0 ]; then
    local list
    printf -v list '%s; ' "${failed[@]}"
    echo "== FAILED: ${#failed[@]} of the steps above (${list%; }); $skips; $time"
  elif [ "$status" -ne 0 ]; then
    echo "== FAILED before the end (status $status); $skips; $time"
  else
    echo "== every suite passed; $skips; $time"
  fi
}
trap finish EXIT

# What this machine does not let the tests do, said before any of it is
# needed; under CI=true that fails the run here.
scripts/capabilities.sh

# Runs ctest with the given arguments; notes what it skipped, as SUITE.
run_ctest() {
  local suite=$1
  shift
  local junit=$PWD/build/$suite.junit.xml
  rm -f "$junit"
  local status=0
  ctest "$@" --output-junit "$junit" || status=$?
  [ ! -f "$junit" ] || python3 scripts/skipped-tests.py collect "$suite" "$junit" "$skipped"
  return "$status"
}

suite() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  run_ctest "$preset" --preset "$preset" --parallel "$jobs"
}

bench_smoke() { build/default/bench/boardid_bench --smoke >/dev/null; }

# Cross builds exactly as an integrator types them: TRIPLE names the
# toolchain file; more arguments go to the configure. The toolchain file is
# given to the first configure of a build directory, the only one that
# reads it (CMake warns of it as unused on later ones).
cross() {
  local triple=$1 dir=build/$1
  shift
  local toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake")
  [ ! -f "$dir/CMakeCache.txt" ] || toolchain=()
  cmake -S . -B "$dir" "${toolchain[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  run_ctest "$triple" --test-dir "$dir" --parallel "$jobs" --output-on-failure --no-tests=error
}
export -f run_ctest suite bench_smoke cross
export jobs skipped

step "default: build and tests" suite default

# The benchmarks, briefly: that they run, and that no library call allocates
# (the ratios are for scripts/bench.sh; timings never fail a test run).
step "benchmarks (smoke run)" bench_smoke

step "consumers of the installed library" scripts/consumer-test.sh build/default

for preset in clang asan tsan valgrind; do
  step "$preset: build and tests" suite "$preset"
done

step "Debian's ARM kernels for the system tests" tests/system/fetch-kernels.sh build/kernels
for triple in aarch64-linux-gnu arm-linux-gnueabihf; do
  step "$triple: plain toolchain-file build and tests" cross "$triple"
done
echo "== what the kernels' files held, boot by boot"
cat build/*-linux-gnu*/tests/system/*/summary.txt 2>/dev/null || true

# The second C library: musl natively and, on Debian's musl for the target
# (fetched as the kernels are), for both ARM targets under qemu. Its
# processes run the C host's suite; the tool's tests of the native build
# run its tool.
step "Debian's musl for the ARM targets" tests/support/fetch-musl.sh build/musl
for triple in x86_64-linux-musl aarch64-linux-musl arm-linux-musleabihf; do
  step "$triple: plain toolchain-file build and tests" \
    cross "$triple" -DBOARDID_TOOL_TEST_PROGRAM="$PWD/build/default/tests/boardid_host_tests"
done

step "every package installed or fetched, in Debian 12 and 13" scripts/packages-check.sh
step "what integrators get besides the CMake build" scripts/integrator-check.sh
step "the documentation: links, the rendered manual, lint" scripts/docs-check.sh
step "the build's switches, inside a parent project, with a caller's sanitizers, with seed48, with the oldest CMake declared" scripts/build-options-check.sh
step "staged as board image builders and Debian build it" scripts/staging-check.sh
step "the same installed bytes whatever the build directory (reprotest)" scripts/reproducible-check.sh
step "fuzz targets" scripts/fuzz.sh "${BOARDID_FUZZ_SECONDS:-30}"

[ ${#failed[@]} -eq 0 ]
