#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the native
# suite, the same suite under AddressSanitizer with UndefinedBehaviorSanitizer,
# under ThreadSanitizer and under valgrind memcheck, then the fuzz targets.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/deps.sh cmake make g++ binutils libgtest-dev clang libclang-rt-14-dev valgrind

suite() {
  local preset=$1
  echo "== $preset: build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel "$jobs"
  ctest --preset "$preset" --parallel "$jobs"
}

suite default
suite asan
suite tsan
suite valgrind

echo "== fuzz targets"
scripts/fuzz.sh "${BOARDID_FUZZ_SECONDS:-30}"
