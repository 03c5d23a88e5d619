#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# COMMAND...: runs it with a TMPDIR of its own, and says "left behind in
# TMPDIR:" and what, where it leaves anything there, as a failure of its
# own (a test's FAIL_REGULAR_EXPRESSION); its status is the command's.
set -uo pipefail
TMPDIR=$(mktemp -d)
export TMPDIR
"$@"
status=$?
left=$(ls -A "$TMPDIR")
[ -z "$left" ] || echo "left behind in TMPDIR: $left"
rm -rf "$TMPDIR"
exit "$status"
