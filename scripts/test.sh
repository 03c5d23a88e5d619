#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds everything and runs every test:
#   the native suite (g++), a short benchmark run and the consumer builds;
#   the suite built with clang, under AddressSanitizer with
#   UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind;
#   the suite cross-built for 64-bit and 32-bit ARM with the plain
#   toolchain-file commands, run under qemu user-mode emulation, and with
#   it the boots of Debian's real ARM kernels under qemu-system;
#   what integrators get besides: Android.bp, the manual page, configure
#   messages, licence lines;
#   the fuzz targets.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh cmake make g++ binutils pkg-config libgtest-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev valgrind g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user \
  blueprint-tools mini-soong dpkg-dev mandoc groff qemu-system-arm python3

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

echo "== consumers of the installed library"
scripts/consumer-test.sh build/default

suite clang
suite asan
suite tsan
suite valgrind

# Cross builds exactly as an integrator types them.
cross() {
  local triple=$1 dir=build/$1
  echo "== $triple: plain toolchain-file build and tests"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --parallel "$jobs" --output-on-failure --no-tests=error
}

echo "== Debian's ARM kernels for the system tests"
tests/system/fetch-kernels.sh build/kernels
cross aarch64-linux-gnu
cross arm-linux-gnueabihf
echo "== what the kernels' files held, boot by boot"
cat build/*-linux-gnu*/tests/system/*/summary.txt 2>/dev/null || true

echo "== what integrators get besides the CMake build"
scripts/integrator-check.sh

echo "== fuzz targets"
scripts/fuzz.sh "${BOARDID_FUZZ_SECONDS:-30}"
