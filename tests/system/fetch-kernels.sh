#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches Debian's current kernels for 32-bit ARM (armmp) and 64-bit ARM
# (cloud-arm64) into DIR/armhf and DIR/arm64: vmlinuz, its config and the
# package it came from. Debian 12's and 13's image packages hold them in
# /boot; unstable's are empty and depend on linux-binary-VERSION (the
# kernel) and linux-base-VERSION (its config), which hold them in
# /usr/lib/modules/VERSION. And busybox-static's busybox for each, as
# DIR/<arch>/busybox. What is already there is kept; remove DIR to fetch
# anew. apt runs with a state of its own in DIR/apt, removed afterwards, and
# the two architectures given for that run alone: the machine's package
# configuration is left as it was (no foreign architecture added to dpkg),
# nothing is installed, and neither root nor sudo is needed. About 25 MB of
# package lists and 65 MB of kernel packages (and 1 MB of busybox) are
# downloaded.
# Usage: tests/system/fetch-kernels.sh [DIR]   (default: build/kernels)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/kernels}

source tests/support/own-apt.sh

mkdir -p "$dir"
state=$(cd "$dir" && pwd)/apt  # apt takes a relative path as one under /var/lib/apt
updated=false
# The package lists and caches serve this fetch alone (a few hundred MB),
# and go on every exit, a failed one too, with the unpacked packages.
work=
trap 'rm -rf "$state" ${work:+"$work"}' EXIT

# apt's state for this fetch, made at the first package it needs.
apt_ready() {
  [ "$updated" = true ] && return
  own_apt_init "$state"
  updated=true
}

fetch() {
  local arch=$1 meta=$2
  [ -s "$dir/$arch/vmlinuz" ] && return
  apt_ready
  # The metapackage names the current kernel package.
  local package
  package=$(own_apt_cache depends "$meta:$arch" |
    sed -n 's/^ *Depends: \(linux-image-[^ :<>]*\).*/\1/p' | sed -n 1p)
  [ -n "$package" ] || {
    echo "fetch-kernels: no kernel package behind $meta:$arch" >&2
    return 1
  }
  work=$(mktemp -d)
  (cd "$work" && own_apt download "$package:$arch")
  local deb
  deb=$(ls "$work"/*.deb)
  mkdir -p "$work/files"
  dpkg-deb -x "$deb" "$work/files"
  local kernel config
  kernel=$(find "$work/files/boot" -name 'vmlinuz-*' 2>/dev/null || true)
  config=$(find "$work/files/boot" -name 'config-*' 2>/dev/null || true)
  if [ -z "$kernel" ]; then
    local version=${package#linux-image-} part
    for part in binary base; do
      (cd "$work" && own_apt download "linux-$part-$version:$arch")
      dpkg-deb -x "$work/linux-$part-${version}_"*.deb "$work/files"
    done
    kernel=$work/files/usr/lib/modules/$version/vmlinuz
    config=$work/files/usr/lib/modules/$version/config
  fi
  [ -f "$kernel" ] && [ -f "$config" ] || {
    echo "fetch-kernels: no kernel and config in $package:$arch or the packages it depends on" >&2
    return 1
  }
  mkdir -p "$dir/$arch"
  cp "$config" "$dir/$arch/config"
  echo "$package $(dpkg-deb -f "$deb" Version)" >"$dir/$arch/package"
  cp "$kernel" "$dir/$arch/vmlinuz.new"
  mv "$dir/$arch/vmlinuz.new" "$dir/$arch/vmlinuz"
  rm -rf "$work"
  echo "fetch-kernels: $arch: $(cat "$dir/$arch/package")" >&2
}

# ARCH: a static busybox, DIR/ARCH/busybox, for the guests whose jobs
# need a shell (a ptest's run-ptest).
fetch_busybox() {
  local arch=$1
  [ -s "$dir/$arch/busybox" ] && return
  apt_ready
  work=$(mktemp -d)
  (cd "$work" && own_apt download "busybox-static:$arch")
  mkdir -p "$work/files" "$dir/$arch"
  dpkg-deb -x "$work"/busybox-static_*.deb "$work/files"
  local busybox=$work/files/bin/busybox
  [ -f "$busybox" ] || busybox=$work/files/usr/bin/busybox
  [ -f "$busybox" ] || {
    echo "fetch-kernels: no busybox in busybox-static:$arch" >&2
    return 1
  }
  cp "$busybox" "$dir/$arch/busybox.new"
  mv "$dir/$arch/busybox.new" "$dir/$arch/busybox"
  echo "fetch-kernels: $arch: busybox-static $(dpkg-deb -f "$work"/busybox-static_*.deb Version)" >&2
  rm -rf "$work"
}

fetch armhf linux-image-armmp
fetch arm64 linux-image-cloud-arm64
fetch_busybox armhf
fetch_busybox arm64
