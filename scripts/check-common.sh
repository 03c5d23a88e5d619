# SPDX-License-Identifier: Apache-2.0
# Sourced by the check scripts, from the top of the tree: a scratch
# directory, $work, removed on every exit; fail, which reports one failure
# and counts it in $failures, so that a check goes on and reports
# everything it finds; and run_apart and collect_apart, for the parts of a
# check that run side by side.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Parts of a check that do not depend on each other run side by side, each
# with its output kept, which collect_apart shows in order once all have
# ended.
apart=()
# NAME COMMAND...: runs COMMAND in the background; its output is shown by
# collect_apart, and its failures are counted with the check's.
run_apart() {
  local name=$1
  shift
  (
    failures=0
    # Whether COMMAND ends or a failing command stops it: the failures
    # counted, or its own status if there are none.
    trap 'status=$?; [ "$failures" -eq 0 ] || status=$((failures > 125 ? 125 : failures)); exit "$status"' EXIT
    "$@"
  ) >"$work/$name.out" 2>&1 &
  apart+=("$name:$!")
}

collect_apart() {
  local job status
  for job in "${apart[@]}"; do
    status=0
    wait "${job##*:}" || status=$?
    cat "$work/${job%:*}.out"
    [ "$status" -eq 0 ] || grep -q '^FAIL: ' "$work/${job%:*}.out" ||
      echo "FAIL: ${job%:*} stopped with status $status, after the output above"
    failures=$((failures + status))
  done
  apart=()
}
