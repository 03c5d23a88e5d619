#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs COMMAND as root of a user namespace of its own where it is not run
# as root: a process that has threads from its start (an emulator's, or
# ThreadSanitizer's) cannot enter one itself (unshare fails with EINVAL),
# and the tests' sandboxes need one there. As root, or where no user
# namespace can be made, COMMAND runs as it is, and the tests say why they
# cannot make their sandbox.
# Usage: namespace-root.sh COMMAND...
if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user true 2>/dev/null; then
  exec unshare --user --map-root-user "$@"
fi
exec "$@"
