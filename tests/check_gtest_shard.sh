#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The shard runner (tests/support/gtest-shard.sh) judged on programs that
# print what GoogleTest prints, in every way a shard can end, and with the
# GoogleTest variables a caller's environment may hold; then one of the
# project's GoogleTest programs with GTEST_FILTER and GTEST_COLOR; then a
# shard that hangs, run by CTest itself, whose output must be in CTest's
# log and which leaves nothing in TMPDIR.
# Usage: check_gtest_shard.sh GTEST_PROGRAM...   (with its launcher, if any)
set -euo pipefail
runner=$(dirname "$0")/support/gtest-shard.sh
program=("$@")
# $work, fail and $failures, as the project's checks have them.
source "$(dirname "$0")/../scripts/check-common.sh"

# A program that prints a canned GoogleTest output (coloured where
# GTEST_COLOR=yes reaches it, as GoogleTest colours) and exits as told.
fake=$work/fake-gtest
cat >"$fake" <<'EOF'
#!/usr/bin/env bash
green= reset=
if [ "${GTEST_COLOR:-}" = yes ]; then green=$'\e[0;32m' reset=$'\e[m'; fi
case $1 in
  passes) ran=3 passed=3 skipped=0 ;;
  skips) ran=2 passed=0 skipped=2 ;;
  runs-none) ran=0 passed=0 skipped=0 ;;
  fails) ran=2 passed=1 skipped=0 ;;
  ends-early) echo "[ RUN      ] Early.Exit"; exit 0 ;;
  crashes) echo "[ RUN      ] Crash.Here"; kill -SEGV $$ ;;
esac
echo "$green[==========]$reset $ran tests from 1 test suite ran. (1 ms total)"
echo "$green[  PASSED  ]$reset $passed tests."
[ "$skipped" -eq 0 ] || echo "$green[  SKIPPED ]$reset $skipped tests, listed below:"
[ "$1" != fails ] || { echo "[  FAILED  ] 1 test, listed below:"; exit 1; }
exit 0
EOF
chmod +x "$fake"

# WHAT ENVIRONMENT STATUS: the runner on the fake, with ENVIRONMENT (a
# space-separated list of NAME=VALUE, or -), must exit STATUS.
cases=(
  "passes - 0"
  "skips - 77"
  "runs-none - 1"
  "fails - 1"
  "ends-early - 1"
  "crashes - 139"
  "passes GTEST_FILTER=NoSuchSuite.* 1"
  "passes TESTBRIDGE_TEST_ONLY=NoSuchSuite.* 1"
  "skips GTEST_COLOR=yes 77"
  "passes GTEST_COLOR=yes 0"
  "skips GTEST_BRIEF=1 77"
  "runs-none GTEST_COLOR=yes 1"
)
for entry in "${cases[@]}"; do
  read -r what environment want <<<"$entry"
  [ "$environment" != - ] || environment=
  status=0
  # shellcheck disable=SC2086
  output=$(env $environment bash "$runner" "$fake" "$what" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || fail "a program that $what, with [${environment:-nothing}]: status $status, not $want:"$'\n'"$output"
done

# The project's own program: a filter in the environment fails the shard,
# and colour changes no verdict.
status=0
output=$(GTEST_FILTER='NoSuchSuite.*' GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 bash "$runner" "${program[@]}" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q 'GTEST_FILTER is set' <<<"$output" ||
  fail "${program[*]} with GTEST_FILTER='NoSuchSuite.*': status $status: $output"
plain=0 coloured=0
GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 bash "$runner" "${program[@]}" >"$work/plain" 2>&1 || plain=$?
GTEST_COLOR=yes GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 bash "$runner" "${program[@]}" >"$work/coloured" 2>&1 || coloured=$?
[ "$plain" -eq "$coloured" ] || fail "${program[*]}: status $plain, with GTEST_COLOR=yes $coloured"
! grep -q $'\e' "$work/coloured" || fail "${program[*]} with GTEST_COLOR=yes printed colour codes"

# A shard that hangs, killed at CTest's timeout: what it printed is in the
# log, and nothing is left in TMPDIR.
cat >"$work/hangs" <<'EOF'
#!/bin/sh
echo "[ RUN      ] Hang.Forever"
exec sleep 600
EOF
chmod +x "$work/hangs"
mkdir -p "$work/ctest" "$work/tmp"
cat >"$work/ctest/CTestTestfile.cmake" <<EOF
add_test(hang "bash" "$(cd "$(dirname "$runner")" && pwd)/gtest-shard.sh" "$work/hangs")
set_tests_properties(hang PROPERTIES TIMEOUT 3 ENVIRONMENT "TMPDIR=$work/tmp")
EOF
log=$(cd "$work/ctest" && ctest --output-on-failure 2>&1 || true)
grep -q 'Timeout' <<<"$log" && grep -q '\[ RUN      \] Hang.Forever' <<<"$log" ||
  fail "a shard that hangs: its output is not in CTest's log:"$'\n'"$log"
[ -z "$(ls -A "$work/tmp")" ] || fail "a shard that hangs left in TMPDIR: $(ls -A "$work/tmp")"

[ "$failures" -eq 0 ] && echo "ok: the shard runner's ${#cases[@]} verdicts, a filter and colour on $(basename "${program[-1]}")," \
  "and a hung shard's output in CTest's log, nothing left behind"
[ "$failures" -eq 0 ]
