#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the library into a temporary prefix, moves the prefix elsewhere
# (the package files must not care), then builds and runs a strict C99
# consumer against it twice: through find_package and through pkg-config,
# and a host that loads it by name, as the README builds it.
# Usage: scripts/consumer-test.sh [BUILD_DIR]   (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/prefix"
prefix=$work/prefix

echo "-- consumer through find_package(boardid CONFIG)"
cmake -S tests/consumer -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "-- consumer through pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir boardid)
[ "$(cd "$libdir" && pwd -P)" = "$(cd "$prefix/lib" && pwd -P)" ] || {
  echo "FAIL: pkg-config's libdir [$libdir] is not in the moved prefix"
  exit 1
}
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/consumer.c $(pkg-config --cflags --libs boardid) \
  -Wl,-rpath,"$libdir" -o "$work/pkg-config-consumer"
"$work/pkg-config-consumer"

echo "-- a host that loads the library by name"
# Not -pedantic: ISO C has no conversion of dlsym's answer to a function
# pointer, which POSIX defines.
cc -std=c99 -Wall -Wextra -Werror tests/consumer/dlopen_host.c -ldl -Wl,-rpath,"$libdir" \
  -o "$work/dlopen-host"
"$work/dlopen-host"
