#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the scanners' libFuzzer targets and runs each for SECONDS (default
# 30), side by side, from the real captures: the fuzz workflow. Fails on any
# finding, whose input lies in build/fuzz/fuzz/runs/TARGET/findings.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
# The targets are CTest's tests: side by side only where CTest runs two at
# once, which it does not unless told.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-2}
BOARDID_FUZZ_SECONDS=${1:-30} exec cmake --workflow --preset fuzz
