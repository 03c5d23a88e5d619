#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The ptest as a board runs it: the build installed into a root as DESTDIR
# puts it (the library, the tool, and the ptest component: the test
# programs, their data and run-ptest, as BOARDID_INSTALL_TESTS installs
# them), with Debian's static busybox as the shell, booted as a guest of
# its own on Debian's kernel; run-ptest run there as OE's ptest-runner runs
# it. It passes when run-ptest ends with 0 and gives every case GoogleTest
# ran a PASS line, and none FAIL or SKIP. With PLANT no-data, the test
# data is left out of the root, and it must fail.
# Usage: ptest.sh BUILD WORK KERNELS ARCH AGENT STRIP READELF SYSROOT [PLANT]
set -euo pipefail
build=$1 work=$2 kernels=$3 arch=$4 agent=$5 strip=$6 readelf=$7 sysroot=$8 plant=${9:-}
guest=$(dirname "$0")/guest.py
fail() {
  echo "FAIL: ptest: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work/root/bin" "$work/shell/bin"
DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log"
DESTDIR=$work/root cmake --install "$build" --prefix /usr --component ptest >>"$work/install.log"
run_ptest=$(cd "$work/root" && find . -path '*/ptest/run-ptest' | sed 's|^\.||')
[ -n "$run_ptest" ] || fail "the install put no run-ptest into the root"
[ "$plant" != no-data ] || rm -rf "$work/root$(dirname "$run_ptest")/tests/data"
cp "$kernels/$arch/busybox" "$work/shell/bin/busybox"
for applet in sh awk dirname; do ln -s busybox "$work/shell/bin/$applet"; done

python3 "$guest" image --config "$work/guest.json" --arch "$arch" --kernel "$kernels/$arch/vmlinuz" --agent "$agent" \
  --strip "$strip" --readelf "$readelf" --root "$work/root" --root "$work/shell" --sysroot "$sysroot" >/dev/null
status=0
python3 "$guest" run --config "$work/guest.json" --name ptest --timeout 600 -- \
  python3 "$guest" exec --config "$work/guest.json" --cwd / /bin/sh "$run_ptest" >"$work/ptest.log" 2>&1 ||
  status=$?
cat "$work/ptest.log"

ran=$(grep -c '^\[ RUN      \] ' "$work/ptest.log" || true)
passed=$(grep -c '^PASS: ' "$work/ptest.log" || true)
failed=$(grep '^FAIL: ' "$work/ptest.log" | sed -n 1,10p | sed 's/^FAIL: //' | paste -sd ' ' || true)
skipped=$(grep '^SKIP: ' "$work/ptest.log" | sed -n 1,10p | sed 's/^SKIP: //' | paste -sd ' ' || true)
[ -z "$failed" ] || fail "run-ptest reported cases failed: $failed"
[ -z "$skipped" ] || fail "run-ptest reported cases skipped: $skipped"
[ "$status" -eq 0 ] || fail "run-ptest ended with status $status"
[ "$ran" -gt 0 ] && [ "$passed" -eq "$ran" ] || fail "GoogleTest ran $ran cases, run-ptest reported $passed passed"
echo "ok: ptest in an $arch guest of $(cut -d ' ' -f 1,2 "$kernels/$arch/package"): run-ptest reported each of" \
  "the $ran cases PASS, of the installed library and tool"
