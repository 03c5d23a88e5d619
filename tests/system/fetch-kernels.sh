#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches Debian's current kernels for 32-bit ARM (armmp) and 64-bit ARM
# (cloud-arm64) into DIR/armhf and DIR/arm64: vmlinuz, its config and the
# package it came from. A kernel already there is kept; remove DIR to fetch
# anew. Adds the two foreign architectures to dpkg to find them (needs root,
# or sudo), installs nothing.
# Usage: tests/system/fetch-kernels.sh [DIR]   (default: build/kernels)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/kernels}

sudo=() download=(apt-get download -qq)
if [ "$(id -u)" -eq 0 ]; then
  download+=(-o APT::Sandbox::User=root)  # into a directory only root may write
else
  sudo=(sudo)
fi
updated=false

fetch() {
  local arch=$1 meta=$2
  [ -s "$dir/$arch/vmlinuz" ] && return
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${sudo[@]}" dpkg --add-architecture "$arch"
    updated=false
  fi
  if [ "$updated" = false ]; then
    "${sudo[@]}" apt-get update -qq
    updated=true
  fi
  # The metapackage names the current kernel package.
  local package
  package=$(apt-cache depends "$meta:$arch" | sed -n 's/^ *Depends: \(linux-image-[^ :<>]*\).*/\1/p' | head -n 1)
  [ -n "$package" ] || {
    echo "fetch-kernels: no kernel package behind $meta:$arch" >&2
    return 1
  }
  local work
  work=$(mktemp -d)
  (cd "$work" && "${download[@]}" "$package:$arch")
  local deb
  deb=$(ls "$work"/*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./boot
  mkdir -p "$dir/$arch"
  cp "$work"/boot/config-* "$dir/$arch/config"
  echo "$package $(dpkg-deb -f "$deb" Version)" >"$dir/$arch/package"
  cp "$work"/boot/vmlinuz-* "$dir/$arch/vmlinuz.new"
  mv "$dir/$arch/vmlinuz.new" "$dir/$arch/vmlinuz"
  rm -rf "$work"
  echo "fetch-kernels: $arch: $(cat "$dir/$arch/package")" >&2
}

fetch armhf linux-image-armmp
fetch arm64 linux-image-cloud-arm64
