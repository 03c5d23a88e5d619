#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the scanners' libFuzzer targets and runs each for SECONDS (default
# 30), both at once, starting from the real captures; fails on any finding.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)"

run() {
  local target=$1 seeds=$2
  local work=build/fuzz/runs/$target
  mkdir -p "$work/corpus" "$work/findings"
  cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
  echo "== fuzzing $target for ${seconds}s"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" 2>"$work/log" || {
    tail -n 60 "$work/log"
    echo "FAIL: $target found a problem; the input is in $work/findings/"
    return 1
  }
  grep -E 'stat::number_of_executed_units|stat::new_units_added' "$work/log" | sed "s/^/$target: /"
}

# Side by side: a target takes one core.
run hardware_scanner_fuzzer tests/data/cpuinfo &
hardware=$!
run uid_scanner_fuzzer tests/data/cmdline &
uid=$!
status=0
wait "$hardware" || status=1
wait "$uid" || status=1
exit "$status"
