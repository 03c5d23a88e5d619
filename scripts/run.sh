#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds libboardid.so and the boardid tool, then runs the tool with the
# given arguments. Build output goes to stderr; stdout is the tool's alone.
# Usage: scripts/run.sh [COMMAND]   (see: scripts/run.sh --help)
set -euo pipefail
cd "$(dirname "$0")/.."
{
  scripts/deps.sh cmake make g++ binutils
  cmake --preset tool
  cmake --build --preset tool --parallel "$(nproc)"
} >&2
exec build/tool/tools/boardid "$@"
