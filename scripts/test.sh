#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, says what this machine will not let the tests
# do, and runs every workflow preset of CMakePresets.json, a build of the
# suite each (configure, build, ctest), one after the other:
#   default (g++, with a brief benchmark run), clang, asan (AddressSanitizer
#   and UndefinedBehaviorSanitizer), tsan (ThreadSanitizer), valgrind;
#   aarch64 and armhf, cross-built, their tests in qemu-system guests of
#   Debian's ARM kernels, with the boots of those kernels;
#   x86_64-musl, aarch64-musl and armhf-musl: the library and the tool on
#   musl, judged through a host in plain C and the tool's tests (the ARM
#   ones in guests too);
#   fuzz: the scanners' libFuzzer targets, BOARDID_FUZZ_SECONDS each (30);
#   checks: the project's own checks (scripts/CMakeLists.txt).
# Every workflow runs, also after one failed, and each alone: the others'
# build directories are moved aside meanwhile. On screen, a line for each
# test as ctest finishes it; each workflow's whole output is in
# build/logs/NAME.log, and its end is shown when the workflow fails. The
# end lists the tests that did not run, by cause, and the last line says
# whether every workflow passed, how many test runs were skipped, and how
# long it took.
# Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh $(sed -n 's/^\([a-z0-9][^ ]*\).*/\1/p' scripts/packages.txt)
installed=$SECONDS
rm -rf build/junit build/logs
mkdir -p build/junit build/logs

# Each workflow runs alone, as from a fresh checkout: the build directories
# of the others are moved aside while it runs (into build/aside), so that
# one which needed another's build fails here. PRESET DIRECTORY lines, from
# CMakePresets.json.
build_directories=""  # set once python3 is there
aside() {
  local name=$1 preset directory
  mkdir -p build/aside
  while read -r preset directory; do
    [ -n "$preset" ] && [ "$preset" != "$name" ] && [ -e "$directory" ] || continue
    mv "$directory" "build/aside/$preset"
  done <<<"$build_directories"
}
back() {
  local preset directory
  while read -r preset directory; do
    [ -n "$preset" ] && [ -e "build/aside/$preset" ] || continue
    mv "build/aside/$preset" "$directory"
  done <<<"$build_directories"
  rmdir build/aside 2>/dev/null || true
}

# The report, on every exit: the skipped tests by cause, and one last line.
failed=()
finish() {
  local status=$? took=$((SECONDS - installed)) skips
  back  # the build directories a workflow stopped while aside
  local junits=(build/junit/*.xml)
  if [ -e "${junits[0]}" ]; then
    python3 scripts/skipped-tests.py build/skipped-tests.txt "${junits[@]}"
    local count
    count=$(wc -l <build/skipped-tests.txt)
    skips="no test skipped"
    [ "$count" -eq 0 ] || skips="$count test runs skipped, reasons above"
  else
    skips="no test ran"
  fi
  local time="$((took / 60)) min $((took % 60)) s of building and testing, after $installed s of installing packages"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "== FAILED: ${#failed[@]} of the workflows (${failed[*]}); $skips; $time"
  elif [ "$status" -ne 0 ]; then
    echo "== FAILED before the end (status $status); $skips; $time"
  else
    echo "== every workflow passed; $skips; $time"
  fi
}
trap finish EXIT

# What this machine does not let the tests do, said before any of it is
# needed; under CI=true that fails the run here.
scripts/capabilities.sh

# The musl workflows' toolchain files take the ARM targets' musl from here.
tests/support/fetch-musl.sh build/musl >build/logs/fetch-musl.log 2>&1 || {
  tail -n 20 build/logs/fetch-musl.log
  echo "FAIL: tests/support/fetch-musl.sh (build/logs/fetch-musl.log)"
  exit 1
}

build_directories=$(python3 - <<'EOF'
import json
presets = json.load(open("CMakePresets.json"))
configure = {p["name"]: p for p in presets["configurePresets"]}
def binary_dir(name, own):
    preset = configure[name]
    if "binaryDir" in preset:
        return preset["binaryDir"].replace("${sourceDir}/", "").replace("${presetName}", own)
    inherits = preset["inherits"]
    return binary_dir(inherits if isinstance(inherits, str) else inherits[0], own)
for workflow in presets["workflowPresets"]:
    step = workflow["steps"][0]["name"]
    print(workflow["name"], binary_dir(step, step))
EOF
)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# NAME: the workflow NAME, alone, its output in build/logs/NAME.log; on
# screen, ctest's line for each test and its summary.
workflow() {
  local name=$1 log=build/logs/$1.log began=$SECONDS
  echo "== $name"
  aside "$name"
  set +e
  cmake --workflow --preset "$name" 2>&1 | tee "$log" |
    grep -E --line-buffered '^ *[0-9]+/[0-9]+ Test +#|tests passed|^The following tests|^[[:space:]]+[0-9]+ - '
  local status=${PIPESTATUS[0]}
  set -e
  back
  if [ "$status" -eq 0 ]; then
    echo "-- $name: $((SECONDS - began)) s"
  else
    tail -n 30 "$log"
    echo "-- FAILED: $name, after $((SECONDS - began)) s (build/logs/$name.log)"
    failed+=("$name")
  fi
}

# Every workflow preset, in the file's order.
for name in $(cmake --workflow --list-presets | sed -n 's/^  "\(.*\)"$/\1/p'); do
  workflow "$name"
done
echo "== what the kernels' files held, boot by boot"
cat build/aarch64/tests/system/*/summary.txt build/armhf/tests/system/*/summary.txt 2>/dev/null || true

[ ${#failed[@]} -eq 0 ]
