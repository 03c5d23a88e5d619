#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds everything and runs every test:
#   the native suite (g++), a short benchmark run and the consumer builds;
#   the suite built with clang, under AddressSanitizer with
#   UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind;
#   the suite cross-built for 64-bit and 32-bit ARM with the plain
#   toolchain-file commands, run under qemu user-mode emulation, and with
#   it the boots of Debian's real ARM kernels under qemu-system;
#   the library and the tool built against musl for x86-64 and both ARM
#   targets, judged through a host in plain C and the tool's tests;
#   what integrators get besides: Android.bp through Soong's own module
#   logic, configure messages, the CMake versions declared, licence lines;
#   the documentation: links and anchors, the rendered manual, lint;
#   every build switch alone and together, first and on a reconfigure;
#   the library inside a parent project; a caller's sanitizer flags;
#   the Release builds staged as Buildroot, Yocto and Debian stage them:
#   no tests built, the files installed, the hardening;
#   the installed files built twice by reprotest, byte for byte the same;
#   the fuzz targets.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh cmake make g++ binutils pkg-config libgtest-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev valgrind g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user \
  blueprint-tools golang-go golang-android-soong-dev golang-github-google-blueprint-dev \
  golang-github-golang-protobuf-1-3-dev dpkg-dev mandoc groff qemu-system-arm python3 strace devscripts \
  reprotest diffoscope-minimal faketime ninja-build lld-14 musl musl-dev musl-tools ruby-mdl
installed=$SECONDS

# What the run notes as it goes, removed on every exit: the tests that did
# not run, with their reasons, for the end of the run, and ctest's output.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
skipped=$scratch/skipped
: >"$skipped"

# Runs ctest on BUILD_DIR with the given arguments; notes what it skipped.
run_ctest() {
  local label=$1 build=$2
  shift 2
  local out=$scratch/ctest.log
  ctest "$@" | tee "$out"
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$out" | while IFS= read -r name; do
    # The reason: what a GoogleTest skip or a skipping script printed.
    reason=$(awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Testing: / { test = substr($0, index($0, "Testing: ") + 9) }
      test == name && previous ~ /: Skipped$/ { print; exit }
      test == name && /^skipped: / { print substr($0, 10); exit }
      { previous = $0 }' "$build/Testing/Temporary/LastTest.log")
    printf '%s\t%s\t%s\n' "${reason:-no reason given}" "$label" "$name" >>"$skipped"
  done
  rm -f "$out"
}

suite() {
  local preset=$1
  echo "== $preset: build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  run_ctest "$preset" "build/$preset" --preset "$preset" --parallel "$jobs"
}

suite default

# The benchmarks, briefly: that they run, and that no library call allocates
# (the ratios are for scripts/bench.sh; timings never fail a test run).
echo "== benchmarks (smoke run)"
build/default/bench/boardid_bench --benchmark_min_time=0.01 --benchmark_repetitions=3 >/dev/null

echo "== consumers of the installed library"
scripts/consumer-test.sh build/default

suite clang
suite asan
suite tsan
suite valgrind

# Cross builds exactly as an integrator types them: TRIPLE names the
# toolchain file; more arguments go to the configure.
cross() {
  local triple=$1 dir=build/$1
  shift
  echo "== $triple: plain toolchain-file build and tests"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  run_ctest "$triple" "$dir" --test-dir "$dir" --parallel "$jobs" --output-on-failure --no-tests=error
}

echo "== Debian's ARM kernels for the system tests"
tests/system/fetch-kernels.sh build/kernels
cross aarch64-linux-gnu
cross arm-linux-gnueabihf
echo "== what the kernels' files held, boot by boot"
cat build/*-linux-gnu*/tests/system/*/summary.txt 2>/dev/null || true

# The second C library: musl natively and, on Debian's musl for the target
# (fetched as the kernels are), for both ARM targets under qemu. Its
# processes run the C host's suite; the tool's tests of the native build
# run its tool.
echo "== Debian's musl for the ARM targets"
tests/support/fetch-musl.sh build/musl
for triple in x86_64-linux-musl aarch64-linux-musl arm-linux-musleabihf; do
  cross "$triple" -DBOARDID_TOOL_TEST_PROGRAM="$PWD/build/default/tests/boardid_host_tests"
done

echo "== what integrators get besides the CMake build"
scripts/integrator-check.sh

echo "== the documentation: links, the rendered manual, lint"
scripts/docs-check.sh

echo "== the build's switches, inside a parent project, with a caller's sanitizers"
scripts/build-options-check.sh

echo "== staged as board image builders and Debian build it"
scripts/staging-check.sh

echo "== the same installed bytes whatever the build directory (reprotest)"
scripts/reproducible-check.sh

echo "== fuzz targets"
scripts/fuzz.sh "${BOARDID_FUZZ_SECONDS:-30}"

# Grouped by reason: one machine's missing feature skips a test in every
# suite. The whole list goes to build/skipped-tests.txt.
if [ -s "$skipped" ]; then
  echo "== tests that did not run, and why"
  sort "$skipped" >build/skipped-tests.txt
  awk -F '\t' '
    $1 != reason { if (NR > 1) report(); reason = $1; count = 0; suites = ""; tests = "" }
    { count++; if (index(" " suites " ", " " $2 " ") == 0) suites = suites " " $2; tests = tests ", " $2 ": " $3 }
    END { report() }
    function report() {
      print reason
      if (count <= 3) print "  " substr(tests, 3)
      else print "  " count " tests, in" suites
    }' build/skipped-tests.txt
  echo "(each of them, with its reason: build/skipped-tests.txt)"
fi

took=$((SECONDS - installed))
echo "== every suite passed: $((took / 60)) min $((took % 60)) s of building and testing," \
  "after $installed s of installing packages"
