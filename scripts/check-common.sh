# SPDX-License-Identifier: Apache-2.0
# Sourced by the check scripts, from the top of the tree: a scratch
# directory, $work, removed on every exit; and fail, which reports one
# failure and counts it in $failures, so that a check goes on and reports
# everything it finds.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The parts of a check script, each a test of its own (scripts/CMakeLists.txt):
# run_parts "$@" runs the parts named on the command line (all, in turn, when
# none is), a part NAME being the function NAME with dashes made underscores;
# with --list, it prints the names of $parts, one a line.
run_parts() {
  if [ "${1:-}" = --list ]; then
    printf '%s\n' "${parts[@]}"
    exit 0
  fi
  local wanted=("$@") part
  [ ${#wanted[@]} -gt 0 ] || wanted=("${parts[@]}")
  for part in "${wanted[@]}"; do
    [[ " ${parts[*]} " == *" $part "* ]] || {
      echo "$(basename "$0"): no part $part; the parts are: ${parts[*]}" >&2
      exit 2
    }
  done
  for part in "${wanted[@]}"; do "${part//-/_}"; done
}
