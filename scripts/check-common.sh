# SPDX-License-Identifier: Apache-2.0
# Sourced by the check scripts, from the top of the tree: a scratch
# directory, $work, removed on every exit, and fail, which reports one
# failure and counts it in $failures, so that a check goes on and reports
# everything it finds.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
