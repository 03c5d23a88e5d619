#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs tests that give the library a private /proc inside a chroot whose
# root is no mount point, as CI jobs and fresh roots made by debootstrap or
# mmdebstrap have it: there / cannot be made private. The chroot sees the
# machine's /usr, /etc and /dev, a fresh /proc and /tmp, and the given
# directories at their own paths. Making it needs a mount namespace and a
# procfs of its own (root, and not the root of a user namespace that owns
# no pid namespace, as reprotest's is): where the kernel refuses a step, it
# is skipped (77) with what the kernel said, and failed under CI=true. It
# fails when no test ran: a filter that matches nothing proves nothing.
# Usage: check_chroot_sandbox.sh PROGRAM GTEST_FILTER DIR...
set -euo pipefail
program=$1 filter=$2
shift 2
# WHY: the tests cannot run here.
refused() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: under CI this test must run, and $1"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
log=$(mktemp)
root=
cleanup() {
  rm -f "$log"
  # The mounts end with their namespace; what was made for them goes too,
  # unless a mount outlived it (then it is left, and said so).
  if [ -n "$root" ] && ! grep -qF " $root" /proc/self/mountinfo; then
    rm -rf "$root"
  fi
}
trap cleanup EXIT
# Passes when the tests passed and at least one ran; where every one
# skipped (this machine refused them what they need), so does this.
judge() {
  local status=$1 ran skipped
  ran=$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
  skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9][0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ] && [ "${ran:-0}" -eq 0 ] && [ "${skipped:-0}" -gt 0 ]; then
    refused "every test skipped, the first saying: $(grep -A1 ': Skipped$' "$log" | sed -n 2p)"
  fi
  if [ "$status" -eq 0 ] && [ "${ran:-0}" -eq 0 ]; then
    echo "FAIL: no test ran (filter $filter)"
    return 1
  fi
  return "$status"
}
# Already in such a chroot (a CI job's, say): here is the place to run them,
# and / here cannot be made private for a chroot of our own either.
if ! mountpoint -q /; then
  echo "this root is no mount point already: the tests run here"
  status=0
  "$program" --gtest_filter="$filter" >"$log" 2>&1 || status=$?
  cat "$log"
  judge "$status"
  exit
fi
said=$(unshare --mount true 2>&1) || refused "making the chroot failed: ${said:-unshare --mount failed}"
root=$(mktemp -d)
status=0
# The script says "refused: WHY" and ends with 77 where a step of making
# the chroot fails; past them, the status is the tests'.
unshare --mount --propagation private bash -s "$root" "$program" "$filter" "$@" <<'CHROOT' >"$log" 2>&1 || status=$?
set -uo pipefail
root=$1 program=$2 filter=$3
shift 3
step() {
  local said
  said=$("$@" 2>&1) || { echo "refused: ${said:-$* failed}"; exit 77; }
}
for entry in /usr /etc /bin /sbin /lib /lib32 /lib64 /libx32; do
  if [ -L "$entry" ]; then
    step cp -P "$entry" "$root$entry"  # a merged /usr's links
  elif [ -d "$entry" ]; then
    step mkdir -p "$root$entry"
    step mount --rbind "$entry" "$root$entry"
  fi
done
step mkdir -p "$root/proc" "$root/dev" "$root/tmp"
step mount -t proc proc "$root/proc"
step mount --rbind /dev "$root/dev"
step mount -t tmpfs tmpfs "$root/tmp"
for dir in "$@"; do
  step mkdir -p "$root$dir"
  step mount --rbind "$dir" "$root$dir"
done
if mountpoint -q "$root"; then
  echo "FAIL: the chroot's root is a mount point: this checks nothing"
  exit 1
fi
exec chroot "$root" "$program" --gtest_filter="$filter"
CHROOT
if [ "$status" -eq 77 ] && why=$(sed -n 's/^refused: //p' "$log") && [ -n "$why" ]; then
  refused "making the chroot failed: $why"
fi
cat "$log"
if grep -qF " $root" /proc/self/mountinfo; then
  echo "FAIL: mounts under $root outlived their namespace; left in place"
  exit 1
fi
judge "$status"
