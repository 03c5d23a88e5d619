#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What this machine lets the tests do.
# Run: prints one line for each capability that is missing, naming what it
# leaves out and what to do about it, and nothing when none is; with
# CI=true a missing one fails (status 1), since a CI run must run
# everything. Sourced: the probes alone, each silent and true when the
# capability is there, and printing why not otherwise; and leave_out.
# Usage: scripts/capabilities.sh

# A chroot whose root is no mount point: the kernel makes no user
# namespace there, and no mount namespace can make its root private.
in_a_chroot() { ! awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo 2>/dev/null; }

# How to run where the tests can make their namespaces.
way_out="run the tests as root, in a container, or in a root entered with unshare --mount and pivot_root"

# A private mount namespace, as the sandbox makes one: root unshares it
# directly, anyone else as root of a new user namespace.
can_mount_namespace() {
  local why
  local words=(unshare --mount --propagation unchanged true)
  [ "$(id -u)" -eq 0 ] || words=(unshare --user --map-root-user --mount --propagation unchanged true)
  why=$("${words[@]}" 2>&1) && return 0
  if in_a_chroot; then
    echo "this is a chroot whose root is no mount point, where the kernel makes no user namespace (${why:-unshare failed}): $way_out"
  else
    echo "${why:-unshare failed}"
  fi
  return 1
}

# A user namespace with a host name of its own, as reprotest makes one to
# vary the host and domain names (also as root).
can_user_namespace() {
  local why
  why=$(unshare --user --map-root-user --uts true 2>&1) && return 0
  if in_a_chroot; then
    echo "this is a chroot, where the kernel makes no user namespace (${why:-unshare failed}): $way_out"
  else
    echo "${why:-unshare failed}"
  fi
  return 1
}

# A writable /dev/shm, where faketime (the reproducible check's time
# variation) makes its semaphores.
can_shared_memory() {
  local probe
  probe=$(mktemp -p /dev/shm boardid-probe.XXXXXX 2>/dev/null) && rm -f "$probe" && return 0
  [ -d /dev/shm ] && echo "/dev/shm is not writable by $(id -un)" || echo "there is no /dev/shm"
  return 1
}

# WHAT WHY: a part of a check that this machine cannot run is left out,
# said in one line ("skipped: WHAT: WHY"); under CI=true that is a failure
# (status 1).
leave_out() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1: under CI=true it must run, and it cannot: $2"
    return 1
  fi
  echo "skipped: $1: $2"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  missing=0
  lack() {
    echo "missing here: $*"
    missing=$((missing + 1))
  }
  why=$(can_mount_namespace) ||
    lack "a mount namespace: the tests of the built library, the tool and the C host are skipped: $why"
  [ "$(id -u)" -eq 0 ] || lack "root: the tests in a chroot, and the Debian packages' roots, autopkgtest and image," \
    "are skipped (run as root for them)"
  user=$(id -un)
  [ "$(id -u)" -eq 0 ] || { grep -q "^$user:" /etc/subuid 2>/dev/null && grep -q "^$user:" /etc/subgid 2>/dev/null; } ||
    lack "subordinate ids for $user: the Debian packages' sbuild builds are skipped (as root: usermod" \
      "--add-subuids 100000-165535 --add-subgids 100000-165535 $user)"
  why=$(can_user_namespace) ||
    lack "a user namespace: the reproducible check does not vary host and domain names: $why"
  why=$(can_shared_memory) ||
    lack "a writable /dev/shm: the reproducible check does not vary the time (faketime needs it): $why"
  if [ "$missing" -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "FAIL: under CI=true every test must run, and what is missing above stops some"
    exit 1
  fi
fi
