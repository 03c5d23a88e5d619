#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs tests that give the library a private /proc inside a chroot whose
# root is no mount point, as CI jobs and fresh roots made by debootstrap or
# mmdebstrap have it: there / cannot be made private. The chroot sees the
# machine's /usr, /etc and /dev, a fresh /proc and /tmp, and the given
# directories at their own paths. Needs root; skipped (77) otherwise.
# Usage: check_chroot_sandbox.sh PROGRAM GTEST_FILTER DIR...
set -euo pipefail
program=$1 filter=$2
shift 2
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making a chroot needs root"
  exit 77
fi
# Already in such a chroot (a CI job's, say): here is the place to run them,
# and / here cannot be made private for a chroot of our own either.
if ! mountpoint -q /; then
  echo "this root is no mount point already: the tests run here"
  exec "$program" --gtest_filter="$filter"
fi
root=$(mktemp -d)
status=0
unshare --mount --propagation private bash -s "$root" "$program" "$filter" "$@" <<'CHROOT' || status=$?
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
# The mounts ended with their namespace; remove what was made for them.
if grep -qF " $root" /proc/self/mountinfo; then
  echo "FAIL: mounts under $root outlived their namespace; left in place"
  exit 1
fi
rm -rf "$root"
exit $status
