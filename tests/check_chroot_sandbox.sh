#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs tests that give the library a private /proc inside a chroot whose
# root is no mount point, as CI jobs and fresh roots made by debootstrap or
# mmdebstrap have it: there / cannot be made private. The chroot sees the
# machine's /usr, /etc and /dev, a fresh /proc and /tmp, and the given
# directories at their own paths. Needs root; skipped (77) otherwise, and
# failed under CI=true. It fails when no test ran: a filter that matches
# nothing proves nothing.
# Usage: check_chroot_sandbox.sh PROGRAM GTEST_FILTER DIR...
set -euo pipefail
program=$1 filter=$2
shift 2
if [ "$(id -u)" -ne 0 ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: under CI this test must run, and making a chroot needs root"
    exit 1
  fi
  echo "skipped: making a chroot needs root"
  exit 77
fi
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
# Passes when the tests passed and at least one ran.
judge() {
  local status=$1 ran
  ran=$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\.$/\1/p' "$log" | tail -n 1)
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
root=$(mktemp -d)
status=0
unshare --mount --propagation private bash -s "$root" "$program" "$filter" "$@" <<'CHROOT' >"$log" 2>&1 || status=$?
set -euo pipefail
root=$1 program=$2 filter=$3
shift 3
for entry in /usr /etc /bin /sbin /lib /lib32 /lib64 /libx32; do
  if [ -L "$entry" ]; then
    cp -P "$entry" "$root$entry"  # a merged /usr's links
  elif [ -d "$entry" ]; then
    mkdir -p "$root$entry"
    mount --rbind "$entry" "$root$entry"
  fi
done
mkdir -p "$root/proc" "$root/dev" "$root/tmp"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
for dir in "$@"; do
  mkdir -p "$root$dir"
  mount --rbind "$dir" "$root$dir"
done
if mountpoint -q "$root"; then
  echo "FAIL: the chroot's root is a mount point: this checks nothing"
  exit 1
fi
exec chroot "$root" "$program" --gtest_filter="$filter"
CHROOT
cat "$log"
if grep -qF " $root" /proc/self/mountinfo; then
  echo "FAIL: mounts under $root outlived their namespace; left in place"
  exit 1
fi
judge "$status"
