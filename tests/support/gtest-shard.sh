#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs one shard of a GoogleTest program (GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX in the environment) and judges what it ran, whatever
# else the environment holds:
#   - GTEST_FILTER and TESTBRIDGE_TEST_ONLY, which choose the cases, stop
#     it with a failure: a shard runs its whole share (one case is run with
#     the program itself and --gtest_filter);
#   - every other GoogleTest variable, which changes what runs (a repeat, a
#     shuffle, the disabled cases) or how it prints (colour, brevity,
#     times, files of results), is cleared, and the colour set to no;
#   - the output passes on as it comes, nothing written elsewhere, so what a
#     shard that hangs printed before CTest kills it is in CTest's log;
#   - it passes only where GoogleTest's summary says at least one case ran:
#     no summary (a program that ended before it) fails, and so does a
#     shard that ran none; a shard whose every case skipped exits 77, which
#     CTest reports as skipped; otherwise the status is the program's, so a
#     failure or a crash is never taken for a skip.
# Usage: gtest-shard.sh COMMAND...
for chooser in GTEST_FILTER TESTBRIDGE_TEST_ONLY; do
  if [ -n "${!chooser+set}" ]; then
    echo "gtest-shard.sh: $chooser is set ($chooser=${!chooser}): a shard runs all of its share; run the program" \
      "with --gtest_filter for some cases"
    exit 1
  fi
done
for name in $(compgen -e); do
  case $name in
    GTEST_TOTAL_SHARDS | GTEST_SHARD_INDEX) ;;
    GTEST_* | TEST_PREMATURE_EXIT_FILE | XML_OUTPUT_FILE | TEST_SHARD_STATUS_FILE) unset "$name" ;;
  esac
done
export GTEST_COLOR=no

# The program's output passes through this loop, which prints each line as
# it comes and keeps the summary's counts (bash reads a pipe as it fills;
# mawk would wait for a block of it).
shopt -s lastpipe  # the loop runs in this shell, and keeps what it counted
ran=-1 passed=0 skipped=0
summary='^\[==========\] ([0-9]+) tests? from [0-9]+ test (suites?|cases?) ran\.'
"$@" 2>&1 | while IFS= read -r line || [ -n "$line" ]; do
  printf '%s\n' "$line"
  if [[ $line =~ $summary ]]; then
    ran=${BASH_REMATCH[1]} passed=0 skipped=0
  elif [[ $line =~ ^\[\ \ PASSED\ \ \]\ ([0-9]+)\ tests?\.$ ]]; then
    passed=${BASH_REMATCH[1]}
  elif [[ $line =~ ^\[\ \ SKIPPED\ \]\ ([0-9]+)\ tests?,\ listed\ below:$ ]]; then
    skipped=${BASH_REMATCH[1]}
  fi
done
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if [ "$ran" -lt 0 ]; then
  echo "gtest-shard.sh: the program ended with status 0 before GoogleTest's summary: no verdict"
  exit 1
fi
if [ "$ran" -eq 0 ]; then
  echo "gtest-shard.sh: the shard ran no case"
  exit 1
fi
if [ "$passed" -eq 0 ] && [ "$skipped" -gt 0 ]; then
  exit 77
fi
exit 0
