#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# suite and a short benchmark run, the same suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind
# memcheck, then the fuzz targets.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh cmake make g++ binutils libgtest-dev libbenchmark-dev clang libclang-rt-14-dev valgrind

suite() {
  local preset=$1
  echo "== $preset: build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
}

suite default

# The benchmarks, briefly: that they run, and that no library call allocates
# (the ratios are for scripts/bench.sh; timings never fail a test run).
echo "== benchmarks (smoke run)"
build/default/bench/boardid_bench --benchmark_min_time=0.01 --benchmark_repetitions=3 >/dev/null

suite asan
suite tsan
suite valgrind

echo "== fuzz targets"
scripts/fuzz.sh "${BOARDID_FUZZ_SECONDS:-30}"
