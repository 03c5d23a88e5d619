#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches the oldest CMake the project declares it builds with, Debian 11's
# (bullseye) 3.18, into DIR: its packages unpacked (cmake, cmake-data, and
# the libraries of its that later releases have no more: libjsoncpp24,
# which Debian 12 lacks, and librhash0, which Debian 13 lacks) and
# DIR/bin/cmake and DIR/bin/ctest, which run them on this machine. CMake
# finds its modules beside its program. What was fetched must run here, or
# it is not kept. Kept when there already; remove DIR to fetch anew. apt
# runs with a state of its own (tests/support/own-apt.sh): about 10 MB of
# package lists and 10 MB of packages are downloaded, and neither root nor
# sudo is needed.
# Usage: tests/support/fetch-cmake.sh [DIR]   (default: build/cmake-floor)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/cmake-floor}
source tests/support/own-apt.sh

[ -x "$dir/bin/cmake" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)  # apt takes a relative path as one under /var/lib/apt
state=$dir/apt
work=$(mktemp -d)
trap 'rm -rf "$state" "$work"' EXIT
own_apt_init "$state" bullseye
(cd "$work" && own_apt download cmake:amd64 cmake-data libjsoncpp24:amd64 librhash0:amd64)
rm -rf "$dir/root"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
mkdir -p "$dir/bin"
for program in cmake ctest; do
  cat >"$dir/bin/$program" <<WRAPPER
#!/bin/sh
LD_LIBRARY_PATH=$dir/root/usr/lib/x86_64-linux-gnu\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH} exec $dir/root/usr/bin/$program "\$@"
WRAPPER
  chmod +x "$dir/bin/$program"
done
for program in ctest cmake; do
  if ! version=$("$dir/bin/$program" --version 2>&1); then
    rm -rf "$dir/bin" "$dir/root"
    echo "fetch-cmake: Debian 11's $program does not run here: $version" >&2
    exit 1
  fi
done
echo "fetch-cmake: $(sed -n 1p <<<"$version"), Debian 11's $(dpkg-deb -f "$work"/cmake_*.deb Version)" >&2
