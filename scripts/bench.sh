#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library and its benchmarks (native, RelWithDebInfo) and runs
# them: every export beside its baselines, then the ratios of the medians.
# Extra arguments go to the benchmark program (Google Benchmark flags).
# Usage: scripts/bench.sh [--benchmark_filter=REGEX ...]
set -euo pipefail
cd "$(dirname "$0")/.."
{
  scripts/deps.sh cmake make g++ binutils python3 libgtest-dev nlohmann-json3-dev libbenchmark-dev
  cmake --preset default >/dev/null
  cmake --build --preset default --parallel "$(nproc)" --target boardid_bench
} >&2
exec build/default/bench/boardid_bench "$@"
