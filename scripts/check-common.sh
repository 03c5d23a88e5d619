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

# A check's twin plants a fault and passes only where the check fails on
# it, saying so (scripts/CMakeLists.txt): BOARDID_PLANT names the fault, and
# `planted NAME` tells the check whether NAME is the one.
planted() { [ "${BOARDID_PLANT:-}" = "$1" ]; }

# DIR FILE SED-PROGRAM: a copy of the tree in DIR, its tracked files and
# those the work tree adds but not its builds, with SED-PROGRAM run on FILE
# of it, which must change it: the tree with a fault planted.
planted_copy() {
  local dir=$1 file=$2 program=$3
  mkdir -p "$dir"
  (git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf -) | tar -C "$dir" -xf -
  cp "$dir/$file" "$dir/$file.unplanted"
  sed -i "$program" "$dir/$file"
  if cmp -s "$dir/$file" "$dir/$file.unplanted"; then
    echo "planted_copy: [$program] changes nothing in $file" >&2
    exit 2
  fi
  rm "$dir/$file.unplanted"
}

# WHAT WHY: the part that is running cannot run here at all (leave_out,
# scripts/capabilities.sh): where every part run was left out so, the
# script ends with 77, which CTest reports as skipped, not passed.
part_left_out=0
skip_part() {
  leave_out "$@" || { failures=$((failures + 1)); return; }
  part_left_out=1
}

# The parts of a check script, each a test of its own (scripts/CMakeLists.txt):
# run_parts "$@" runs the parts named on the command line (all, in turn, when
# none is), a part NAME being the function NAME with dashes made underscores;
# with --list, it prints the names of $parts, one a line, and with --twins
# the twins of $twins, one a line: PART FAULT WHAT-THE-CHECK-SAYS (a regular
# expression), the part run with BOARDID_PLANT=FAULT. Where each part run
# was left out whole (skip_part), it exits 77.
run_parts() {
  if [ "${1:-}" = --list ]; then
    printf '%s\n' "${parts[@]}"
    exit 0
  fi
  if [ "${1:-}" = --twins ]; then
    [ ${#twins[@]} -eq 0 ] || printf '%s\n' "${twins[@]}"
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
  local left_out=0
  for part in "${wanted[@]}"; do
    part_left_out=0
    "${part//-/_}"
    left_out=$((left_out + part_left_out))
  done
  if [ "$failures" -eq 0 ] && [ "$left_out" -eq ${#wanted[@]} ]; then
    exit 77
  fi
}
