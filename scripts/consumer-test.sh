#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What an installed tree gives its users, wherever it goes, in four parts,
# each a test of its own (scripts/CMakeLists.txt):
#   installed: the build BUILD_DIR installed into a temporary prefix, which
#     is then moved (neither the CMake package nor the tool may care; pkg-config
#     is given the new prefix, as the README says); a strict C99 consumer
#     built and run against it through find_package and through pkg-config,
#     and a host that loads it by name, as the README builds them;
#   elsewhere: a tree configured for /usr, installed to another prefix,
#     then moved: its tool runs;
#   no-proc: a tree installed where it was configured, its tool run with no
#     /proc mounted (the README's way);
#   absolute-libdir: a tree with an absolute library directory: its tool
#     runs, its package files are right, both consumers run;
#   readme: the README's shell snippets from its install on, in order, as a
#     user runs them (the apt lines left out), in a copy of the tree with a
#     home of its own: each command succeeds, boardid --version answers
#     and man finds the installed pages, and nothing is left in the tree
#     outside build/.
# Usage: scripts/consumer-test.sh BUILD_DIR [PART...]   (default: all, in turn)
#        scripts/consumer-test.sh --list
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/check-common.sh
build=${1:?the build directory to install, or --list or --twins}
[ "$build" = --list ] || [ "$build" = --twins ] || shift
source scripts/capabilities.sh

installed() {
  cmake --install "$build" --prefix "$work/staging" >/dev/null
  mv "$work/staging" "$work/prefix"
  prefix=$work/prefix
  # The twin's fault: a CMake package that names the prefix it was
  # installed to, as one that cannot be moved does.
  ! planted fixed-package ||
    sed -i "/^if(_IMPORT_PREFIX STREQUAL/i set(_IMPORT_PREFIX \"$work/staging\")" \
      "$prefix/lib/cmake/boardid/boardidTargets.cmake"
  echo "-- the moved tree's tool"
  "$prefix/bin/boardid" --version || fail "the moved tree's tool does not run"

  echo "-- consumer through find_package(boardid CONFIG)"
  { cmake -S tests/consumer -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" && cmake --build "$work/cmake-build" &&
    "$work/cmake-build/consumer"; } >"$work/cmake-build.log" 2>&1 || {
    tail -n 5 "$work/cmake-build.log"
    fail "the consumer through find_package does not build and run against the moved tree"
  }

  echo "-- consumer through pkg-config"
  # boardid.pc names the prefix installed to; a moved tree is found by
  # giving pkg-config the prefix where it now lies.
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  libdir=$(pkg-config --variable=libdir boardid)
  [ "$libdir" = "$work/staging/lib" ] ||
    fail "pkg-config's libdir [$libdir] is not the one of the prefix installed to, $work/staging/lib"
  pkg_config=(pkg-config --define-variable=prefix="$prefix")
  libdir=$("${pkg_config[@]}" --variable=libdir boardid)
  [ "$libdir" = "$prefix/lib" ] ||
    fail "with --define-variable=prefix=..., pkg-config's libdir [$libdir] is not in the moved prefix"
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $("${pkg_config[@]}" --cflags --libs boardid) \
    -Wl,-rpath,"$libdir" -o "$work/pkg-config-consumer" && "$work/pkg-config-consumer" ||
    fail "the consumer through pkg-config does not build and run against the moved tree"

  echo "-- a host that loads the library by name"
  # Not -pedantic: ISO C has no conversion of dlsym's answer to a function
  # pointer, which POSIX defines.
  cc -std=c99 -Wall -Wextra -Werror tests/consumer/dlopen_host.c -ldl -Wl,-rpath,"$libdir" \
    -o "$work/dlopen-host" && "$work/dlopen-host" || fail "the host that loads the library by name does not run"
  [ "$failures" -ne 0 ] ||
    echo "ok: the moved tree: its tool runs; consumers through find_package and pkg-config and a host by name run"
}

# ---- trees installed elsewhere than configured, and without /proc ----------

# DIR ARGS...: the library and the tool alone, configured with ARGS.
build_tool() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBOARDID_BUILD_TESTS=OFF -DBOARDID_BUILD_BENCHMARKS=OFF "$@" \
    >"$dir.log" 2>&1 && cmake --build "$dir" --parallel "${BOARDID_CHECK_JOBS:-$(nproc)}" >>"$dir.log" 2>&1 || {
    cat "$dir.log"
    return 1
  }
}

# WHAT TOOL: the tool's version, or the failure to start.
tool_runs() {
  local said
  if said=$("$2" --version 2>&1) && [ "$said" = "boardid $(sed -n 's/^Version: //p' "$build/boardid.pc")" ]; then
    echo "ok: $1: the tool runs"
  else
    fail "$1: the tool does not run: $said"
  fi
}

elsewhere() {
  echo "-- a tree configured for /usr, installed elsewhere, then moved"
  build_tool "$work/for-usr" -DCMAKE_INSTALL_PREFIX=/usr
  cmake --install "$work/for-usr" --prefix "$work/elsewhere" >/dev/null
  tool_runs "configured for /usr, installed to another prefix" "$work/elsewhere/bin/boardid"
  mv "$work/elsewhere" "$work/moved"
  # The twin's fault: a run path of the directory installed to, which does
  # not move with the tree.
  if planted fixed-run-path; then
    echo "file(RPATH_SET FILE \"$work/moved/bin/boardid\" NEW_RPATH \"$work/elsewhere/lib\")" >"$work/fixed.cmake"
    cmake -P "$work/fixed.cmake"
  fi
  tool_runs "then moved" "$work/moved/bin/boardid"
}

# TOOL ARGS...: runs TOOL with ARGS where /proc is an empty tmpfs, in a
# mount namespace of its own; its status and output in $status and $said.
without_proc() {
  local namespace=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount)
  status=0
  said=$("${namespace[@]}" sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@" 2>&1) || status=$?
}

# The loader resolves $ORIGIN through /proc/self/exe: with no /proc the
# tool finds its library only through the run path's absolute entry, which
# it keeps when installed to the prefix it was configured for, as the
# README installs it.
no_proc() {
  echo "-- trees installed where configured and elsewhere, their tools run with no /proc mounted"
  local why
  if ! why=$(can_mount_namespace); then
    skip_part "the tool with no /proc mounted" "no mount namespace can be made here ($why)"
    return
  fi
  build_tool "$work/here" -DCMAKE_INSTALL_PREFIX="$work/installed-here"
  cmake --install "$work/here" >/dev/null
  without_proc "$work/installed-here/bin/boardid" uid
  if [ "$status" -eq 1 ] && [[ $said =~ ^getUUID\ -\ 3,\ \[[0-9a-f]{16}\]$'\n'uid:\ [0-9a-f]{16}\ \(generated:\ /proc/cmdline\ could\ not\ be\ opened\)$ ]]; then
    echo "ok: installed where configured, with no /proc the tool runs and answers open_failed"
  else
    fail "installed where configured, with no /proc boardid uid exits $status: $said"
  fi
  build_tool "$work/there" -DCMAKE_INSTALL_PREFIX=/usr
  cmake --install "$work/there" --prefix "$work/installed-there" >/dev/null
  without_proc "$work/installed-there/bin/boardid" --version
  if [ "$status" -eq 127 ] && [[ $said == *"libboardid.so: cannot open shared object file"* ]]; then
    echo "ok: installed to another prefix than configured, with no /proc the tool cannot find its library, as boardid(1) says"
  else
    fail "installed to another prefix, with no /proc boardid --version exits $status, where boardid(1) says it" \
      "cannot find its library: $said"
  fi
}

absolute_libdir() {
  echo "-- a tree with an absolute library directory"
  build_tool "$work/absolute" -DCMAKE_INSTALL_PREFIX="$work/abs" -DCMAKE_INSTALL_LIBDIR="$work/abs/lib64"
  cmake --install "$work/absolute" >/dev/null
  # The twin's fault: a boardid.pc whose libdir is under its prefix
  # whatever the directory the library was installed to.
  ! planted relative-libdir || sed -i 's|^libdir=.*|libdir=${prefix}/lib|' "$work/abs/lib64/pkgconfig/boardid.pc"
  before=$failures
  flags=$(PKG_CONFIG_PATH=$work/abs/lib64/pkgconfig pkg-config --cflags --libs boardid | xargs)
  [ "$flags" = "-I$work/abs/include -L$work/abs/lib64 -lboardid" ] || fail "pkg-config with an absolute libdir: [$flags]"
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $flags -Wl,-rpath,"$work/abs/lib64" \
    -o "$work/absolute-pkg-config-consumer" && "$work/absolute-pkg-config-consumer" >/dev/null ||
    fail "the consumer through pkg-config with an absolute libdir"
  cmake -S tests/consumer -B "$work/absolute-consumer" -Dboardid_DIR="$work/abs/lib64/cmake/boardid" >/dev/null &&
    cmake --build "$work/absolute-consumer" >/dev/null && "$work/absolute-consumer/consumer" >/dev/null ||
    fail "the consumer through find_package with an absolute libdir"
  tool_runs "an absolute libdir" "$work/abs/bin/boardid"
  [ "$failures" -ne "$before" ] || echo "ok: an absolute libdir: pkg-config gives [$flags]; both consumers run"
}

readme() {
  echo "-- the README's snippets, from its install on"
  local tree=$work/readme-tree home=$work/readme-home
  mkdir -p "$tree" "$home"
  git ls-files -z | tar --null -T - -cf - | tar -C "$tree" -xf -
  # The sh blocks from the install to the guides, the apt lines left out.
  awk '/^## Installing and consuming/ { on = 1 } /^## Guides/ { on = 0 }
       on && /^```sh$/ { block = 1; next } block && /^```$/ { block = 0; next }
       block && !/^sudo apt-get / { print }' README.md >"$work/readme.sh"
  # The twin's fault: a snippet the tree does not carry out.
  ! planted failing-snippet || sed -i 's/--preset tool$/--preset no-such-preset/' "$work/readme.sh"
  [ "$(grep -c . "$work/readme.sh")" -ge 10 ] || { fail "README: the snippets were not found"; return; }
  local lines
  lines=$(grep -c . "$work/readme.sh")
  # Then, in the environment the snippets left: what the README promises.
  printf '%s\n' 'echo "version: $(boardid --version)"' 'echo "manual: $(man -w boardid)"' >>"$work/readme.sh"
  touch "$work/readme.start"
  local said
  if ! said=$(cd "$tree" && env -u PKG_CONFIG_PATH -u MANPATH HOME="$home" bash -ex "$work/readme.sh" 2>&1); then
    # The command that failed is the last bash traced.
    fail "README: a snippet failed: $(grep '^+ ' <<<"$said" | tail -n 1 | cut -c 3-)"$'\n'"$(tail -n 15 <<<"$said")"
    return
  fi
  local version manual left
  version=$(sed -n 's/^version: //p' <<<"$said")
  [ "$version" = "boardid $(sed -n 's/^Version: //p' "$build/boardid.pc")" ] ||
    fail "README: after its install, boardid --version gives [$version]"
  manual=$(sed -n 's/^manual: //p' <<<"$said")
  [ "$manual" = "$home/boardid/share/man/man1/boardid.1" ] ||
    fail "README: after its install, man -w boardid gives [$manual], not the installed page"
  left=$(cd "$tree" && find . -path ./build -prune -o -newer "$work/readme.start" -type f -print)
  [ -z "$left" ] || fail "README: its snippets leave in the tree: $(echo $left)"
  [ "$failures" -ne 0 ] || echo "ok: the README's $lines snippet lines run; boardid --version" \
    "and man boardid work after its install; nothing left outside build/"
}

parts=(installed elsewhere no-proc absolute-libdir readme)
# no-proc holds its own twin: the tree installed elsewhere must not start.
twins=(
  "installed fixed-package FAIL: the consumer through find_package does not build and run against the moved tree"
  "elsewhere fixed-run-path FAIL: then moved: the tool does not run"
  "absolute-libdir relative-libdir FAIL: pkg-config with an absolute libdir"
  "readme failing-snippet FAIL: README: a snippet failed: cmake --build --preset no-such-preset"
)
run_parts "$@"

[ "$failures" -eq 0 ]
