#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the scanners' libFuzzer targets and runs each for SECONDS (default
# 30), side by side, from the real captures: the fuzz workflow. Fails on any
# finding, whose input lies in build/fuzz/fuzz/runs/TARGET/findings.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BOARDID_FUZZ_SECONDS=${1:-30} exec cmake --workflow --preset fuzz
