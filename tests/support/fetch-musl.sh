#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches Debian's musl (the C library and its development files) for 64-bit
# and 32-bit ARM and lays each out as a sysroot, DIR/arm64 and DIR/armhf:
# /lib merged into /usr/lib, as on Debian; the loader's search path of
# musl's own default (/lib, /usr/local/lib, /usr/lib) before Debian's
# directories, as on a board image; and a specs file for Debian's
# cross compilers, DIR/<arch>/musl-gcc.specs, which is the package's own
# with its paths moved into the sysroot (the dynamic loader's stays
# /lib/ld-musl-<arch>.so.1, as on a device). A sysroot already there is
# kept; remove DIR to fetch anew. apt runs with a state of its own (see
# tests/support/own-apt.sh): about 25 MB of package lists and 2 MB of
# packages are downloaded, and neither root nor sudo is needed.
# Usage: tests/support/fetch-musl.sh [DIR]   (default: build/musl)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/musl}
source tests/support/own-apt.sh

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)  # apt takes a relative path as one under /var/lib/apt
state=$dir/apt
work=
trap 'rm -rf "$state" ${work:+"$work"}' EXIT
updated=false

fetch() {
  local arch=$1 triple=$2 loader=$3
  [ -s "$dir/$arch/musl-gcc.specs" ] && return
  if [ "$updated" = false ]; then
    own_apt_init "$state"
    updated=true
  fi
  work=$(mktemp -d)
  (cd "$work" && own_apt download "musl:$arch" "musl-dev:$arch")
  rm -rf "$dir/$arch.new"
  mkdir -p "$dir/$arch.new/usr/lib"
  local deb
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$dir/$arch.new"; done
  # A merged /usr: the specs file looks for libc.so in /usr/lib/<triple>.
  # Debian 12's packages put the loader in /lib, Debian 13's in /usr/lib.
  if [ -d "$dir/$arch.new/lib" ]; then
    cp -a "$dir/$arch.new/lib/." "$dir/$arch.new/usr/lib/"
    rm -rf "$dir/$arch.new/lib"
  fi
  ln -s usr/lib "$dir/$arch.new/lib"
  [ -e "$dir/$arch.new/lib/$loader" ] || {
    echo "fetch-musl: no $loader in musl:$arch" >&2
    return 1
  }
  # The loader's search path: musl's own default, which a board image's
  # musl has (no path file), then Debian's directories.
  local path
  path=$(ls "$dir/$arch.new/etc"/ld-musl-*.path)
  printf '/lib\n/usr/local/lib\n/usr/lib\n/lib/%s\n/usr/lib/%s\n' "$triple" "$triple" >"$path"
  # Paths stand after a space, an option (-L) or a colon (Debian 13's
  # "%{shared:;...:/usr/lib/<triple>/Scrt1.o}").
  sed -E "s#(^| |-L|:)/usr/#\1$dir/$arch/usr/#g" \
    "$dir/$arch.new/usr/lib/$triple/musl-gcc.specs" >"$dir/$arch.new/musl-gcc.specs"
  if grep -qE '(^| |-L|:)/usr/' "$dir/$arch.new/musl-gcc.specs"; then
    echo "fetch-musl: musl:$arch's specs file names paths of the build host still" >&2
    return 1
  fi
  dpkg-deb -f "$work/$(cd "$work" && ls musl_*.deb)" Version >"$dir/$arch.new/version"
  rm -rf "$dir/$arch"
  mv "$dir/$arch.new" "$dir/$arch"
  rm -rf "$work"
  work=
  echo "fetch-musl: $arch: musl $(cat "$dir/$arch/version")" >&2
}

fetch arm64 aarch64-linux-musl ld-musl-aarch64.so.1
fetch armhf arm-linux-musleabihf ld-musl-armhf.so.1
