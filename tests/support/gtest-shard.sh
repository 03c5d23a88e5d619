#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs one shard of a GoogleTest program (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX in the environment) and passes its output on. A shard
# whose tests all passed or were skipped, with none passed and at least one
# skipped, exits 77, which ctest reports as skipped; any other status is the
# program's own, so a failure or a crash is never taken for a skip.
# Usage: gtest-shard.sh COMMAND...
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 0 tests\.$' "$out" && grep -q '^\[  SKIPPED \] ' "$out"; then
  exit 77
fi
exit "$status"
