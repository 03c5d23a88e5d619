#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What this machine lets the tests do, found before any step needs it.
# Run: prints one line for each capability that is missing, naming what it
# stops; with CI=true a missing one fails (status 1), since a CI run must
# run everything. Sourced: the probes alone, each silent and true when the
# capability is there, and printing why not otherwise.
# Usage: scripts/capabilities.sh

# A private mount namespace, as the sandbox makes one: root unshares it
# directly, anyone else as root of a new user namespace.
can_mount_namespace() {
  local why
  if [ "$(id -u)" -eq 0 ]; then
    why=$(unshare --mount true 2>&1) && return 0
  else
    why=$(unshare --user --map-root-user --mount true 2>&1) && return 0
  fi
  echo "${why##*: }"
  return 1
}

# A user namespace with a host name of its own, as reprotest makes one to
# vary the host and domain names (also as root).
can_user_namespace() {
  local why
  why=$(unshare --user --map-root-user --uts true 2>&1) && return 0
  echo "${why##*: }"
  return 1
}

# A writable /dev/shm, where faketime (the reproducible check's time
# variation) makes its semaphores.
can_shared_memory() {
  local probe
  probe=$(mktemp -p /dev/shm boardid-probe.XXXXXX 2>/dev/null) && rm -f "$probe" && return 0
  [ -d /dev/shm ] && echo "not writable by $(id -un)" || echo "no such directory"
  return 1
}

# WHAT WHY: a part of a check that this machine cannot run is left out: said
# in one line and noted with the skipped tests (BOARDID_SKIP_LOG, a line of
# reason, check and part); under CI=true it is a failure (status 1).
leave_out() {
  local what=$1 why=$2 check
  check=$(basename "$0" .sh)
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $what: under CI=true it must run, and it cannot: $why"
    return 1
  fi
  echo "skipped: $what: $why"
  [ -z "${BOARDID_SKIP_LOG:-}" ] || printf '%s\t%s\t%s\n' "$why" "$check" "$what" >>"$BOARDID_SKIP_LOG"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  missing=0
  lack() {
    echo "missing here: $*"
    missing=$((missing + 1))
  }
  why=$(can_mount_namespace) ||
    lack "a mount namespace ($why): the tests of the built library, the tool and the C host are skipped"
  [ "$(id -u)" -eq 0 ] || lack "root: the tests in a chroot are skipped"
  why=$(can_user_namespace) ||
    lack "a user namespace ($why): the reproducible check does not vary host and domain names"
  why=$(can_shared_memory) ||
    lack "a writable /dev/shm ($why): the reproducible check does not vary the time (faketime needs it)"
  if [ "$missing" -gt 0 ] && [ "${CI:-}" = true ]; then
    echo "FAIL: under CI=true every test must run, and what is missing above stops some"
    exit 1
  fi
fi
