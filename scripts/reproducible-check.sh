#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Release build twice with Debian's reprotest, the second time
# in another build directory and with the time, time zone, umask, locale,
# environment, home, PATH, host and domain names, kernel personality and
# number of CPUs varied, installs each with DESTDIR, and requires every
# installed file to be byte for byte the same; reprotest shows diffoscope's
# words for a file that differs. Natively, with the prefix /usr (the
# library in Debian's multiarch directory, which the loader searches) and
# /opt/boardid, and
# for 64-bit and 32-bit ARM with the toolchain files. It also checks that
# the installed tool has a run path only where the loader would not find
# the library by itself.
# Not varied: the user and group (that needs a second user account) and
# the order of directory entries (that needs disorderfs, a FUSE file
# system). Where this machine cannot make a user namespace (reprotest
# changes the host and domain names in one) or has no writable /dev/shm
# (faketime, which changes the time, needs one), those are not varied
# either, and that is said with the result; under CI=true it fails.
# Each build is a test of its own (scripts/CMakeLists.txt): native-usr,
# native-opt, aarch64, armhf; with none named, all run in turn.
# Usage: scripts/reproducible-check.sh [BUILD...] | --list
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
source scripts/capabilities.sh

variations=+all,-user_group,-fileordering
# VARIATION WHAT WHY: a variation this machine cannot make is left out.
cannot_vary() {
  variations+=,-$1
  leave_out "$2 varied" "$3" || failures=$((failures + 1))
}

# What this machine lets reprotest vary, and the tree without its builds
# (reprotest copies its source whole), once, before the first build.
prepared=false
prepare() {
  "$prepared" && return
  prepared=true
  local why
  why=$(can_user_namespace) || cannot_vary domain_host "host and domain names" "no user namespace can be made here ($why)"
  why=$(can_shared_memory) || cannot_vary time "the time" "faketime needs a writable /dev/shm ($why)"
  mkdir "$work/source"
  tar --exclude=./build --exclude=./.git -c . | tar -x -C "$work/source"
}

# NAME PREFIX RUNPATH [CMAKE ARGUMENTS...]: RUNPATH is what the installed
# tool must carry, "none" for no run path at all.
check() {
  local name=$1 prefix=$2 runpath=$3
  shift 3
  prepare
  echo "-- $name: prefix $prefix"
  local store=$work/store-$name
  local planted_flags=""
  # The twin's fault: debug information, and with it the build directory,
  # in the installed files.
  ! planted debug-paths || planted_flags="-DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g"
  local build="cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=$prefix $* $planted_flags"
  build+=" >/dev/null && cmake --build build --parallel >/dev/null && DESTDIR=\$PWD/out cmake --install build >/dev/null"
  local status=0
  (cd "$work/source" && reprotest --verbosity 0 --store-dir "$store" --variations="$variations" \
    "$build" 'out/**') >"$work/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    grep -v '^WARNING' "$work/$name.log" | sed -n '1,150p'
    # reprotest: 1 when the builds differ, 125 when a build could not run.
    if [ "$status" -eq 1 ]; then
      # The files that differ: diffoscope's deepest paths of the tree.
      local differ
      differ=$(sed -n 's|^[│├└─ ]*--- .*/control/source-root/out/||p' "$work/$name.log" | sort -u |
        awk 'NR > 1 && index($0, last "/") != 1 { print last } { last = $0 } END { if (NR) print last }' | tr '\n' ' ')
      fail "$name: the installed files differ between the two builds: ${differ% }(reprotest, diffoscope above)"
    else
      fail "$name: reprotest could not build it (status $status, above)"
    fi
    return
  fi
  local tool
  tool=$(find "$store/control" -path "*$prefix/bin/boardid" -type f -print -quit)
  local files
  files=$(find "$store/control" -type f -path '*/out/*' | wc -l)
  local seen
  seen=$(readelf -d "$tool" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  [ "$seen" = "${runpath/none/}" ] || fail "$name: the installed tool's run path is [$seen], expected [${runpath/none/}]"
  echo "ok: $name: $files installed files the same whatever the build directory and environment;" \
    "the tool's run path: ${seen:-none}"
}

native_usr() { check native-usr /usr none; }
native_opt() { check native-opt /opt/boardid '$ORIGIN/../lib:/opt/boardid/lib'; }
aarch64() { check aarch64 /usr none -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake; }
armhf() { check armhf /usr none -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake; }
parts=(native-usr native-opt aarch64 armhf)
twins=("native-usr debug-paths FAIL: native-usr: the installed files differ between the two builds: .*libboardid.so")
run_parts "$@"

if [ $failures -gt 0 ]; then
  echo "reproducible-check: $failures check(s) failed"
  exit 1
fi
