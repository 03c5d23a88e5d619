#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds libboardid.so and the boardid tool, then runs the tool with the
# given arguments. Build output goes to stderr; stdout is the tool's alone.
# Usage: scripts/run.sh [COMMAND]   (see: scripts/run.sh --help)
set -euo pipefail
cd "$(dirname "$0")/.."
{
  scripts/deps.sh cmake make g++ binutils
  # Plain options rather than the tool preset: these work from CMake 3.18 on.
  cmake -S . -B build/tool -DCMAKE_BUILD_TYPE=Release -DBOARDID_BUILD_TESTS=OFF -DBOARDID_BUILD_BENCHMARKS=OFF
  cmake --build build/tool --parallel "$(nproc)"
} >&2
exec build/tool/tools/boardid "$@"
